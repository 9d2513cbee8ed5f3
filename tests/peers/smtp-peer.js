// A real SMTP server (npm smtp-server) for end-to-end tests, on a loopback address.
// Every message received is saved byte for byte as DIR/<n>.eml (the data as the server
// delivers it, dot-unstuffed, without the terminator) with its envelope in DIR/<n>.env:
//   helo <name>
//   user <authenticated user, or ->
//   mail <address>[ KEY=VALUE...]
//   rcpt <address>[ KEY=VALUE...]      (one line per accepted recipient)
// Both files appear at once (written under a temporary name, then renamed).
//
// Usage: node smtp-peer.js --dir DIR [options]
//   --host ADDR           listen address, 127.0.0.x only (default 127.0.0.1)
//   --port N              port (default 0: a free one)
//   --port-file FILE      write the port there once listening
//   --pid-file FILE       write the process id there
//   --name NAME           the server's name in its greeting and EHLO reply
//   --user NAME:PASSWORD  an account for AUTH (repeatable)
//   --auth-methods LIST   comma list (default PLAIN,LOGIN,CRAM-MD5 when accounts are given)
//   --auth-required       MAIL needs authentication first
//   --size N              announce SIZE N and refuse a larger declared SIZE
//   --hide LIST           comma list of extensions not announced: PIPELINING, 8BITMIME,
//                         SMTPUTF8, ENHANCEDSTATUSCODES, DSN
//   --reject-rcpt ADDR=CODE   refuse that recipient with CODE (repeatable)
//   --reject-mail ADDR=CODE   refuse that sender with CODE (repeatable)
//   --lifetime SECONDS    exit by itself after that long (default 600)
//   --log FILE            one line per event (never a password)
'use strict';
const fs = require('fs');
const path = require('path');
const { SMTPServer } = require(path.join(__dirname, 'node_modules', 'smtp-server'));

function parseArgs(argv) {
  const options = { host: '127.0.0.1', port: 0, users: {}, hide: [], rejectRcpt: {}, rejectMail: {}, lifetime: 600 };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${key} needs a value`);
      return argv[++i];
    };
    switch (key) {
      case '--dir': options.dir = value(); break;
      case '--host': options.host = value(); break;
      case '--port': options.port = Number(value()); break;
      case '--port-file': options.portFile = value(); break;
      case '--pid-file': options.pidFile = value(); break;
      case '--name': options.name = value(); break;
      case '--user': {
        const text = value();
        const colon = text.indexOf(':');
        options.users[text.slice(0, colon)] = text.slice(colon + 1);
        break;
      }
      case '--auth-methods': options.authMethods = value().split(',').filter(Boolean); break;
      case '--auth-required': options.authRequired = true; break;
      case '--size': options.size = Number(value()); break;
      case '--hide': options.hide = value().split(',').filter(Boolean); break;
      case '--reject-rcpt': { const [a, c] = value().split('='); options.rejectRcpt[a.toLowerCase()] = Number(c); break; }
      case '--reject-mail': { const [a, c] = value().split('='); options.rejectMail[a.toLowerCase()] = Number(c); break; }
      case '--lifetime': options.lifetime = Number(value()); break;
      case '--log': options.log = value(); break;
      default: throw new Error(`unknown option ${key}`);
    }
  }
  if (!options.dir) throw new Error('--dir is required');
  if (!/^127\./.test(options.host)) throw new Error('loopback addresses only');
  return options;
}

const options = parseArgs(process.argv.slice(2));
fs.mkdirSync(options.dir, { recursive: true });
const log = (line) => { if (options.log) fs.appendFileSync(options.log, line + '\n'); };
const accounts = Object.keys(options.users);
let counter = 0;

function argsText(args) {
  if (!args) return '';
  return Object.entries(args).map(([k, v]) => (v === true ? ` ${k}` : ` ${k}=${v}`)).join('');
}

const serverOptions = {
  name: options.name || 'peer.example',
  logger: false,
  // Without accounts there is no AUTH at all (the package would offer its default mechanisms).
  disabledCommands: accounts.length ? ['STARTTLS'] : ['STARTTLS', 'AUTH'],
  allowInsecureAuth: true,
  authOptional: !options.authRequired,
  authMethods: options.authMethods || (accounts.length ? ['PLAIN', 'LOGIN', 'CRAM-MD5'] : []),
  onAuth(auth, session, callback) {
    const password = options.users[auth.username];
    const ok = password !== undefined &&
      (auth.method === 'CRAM-MD5' ? auth.validatePassword(password) : auth.password === password);
    log(`auth ${auth.method} ${auth.username} ${ok ? 'accepted' : 'refused'}`);
    if (!ok) {
      const err = new Error('Authentication credentials invalid');
      err.responseCode = 535;
      return callback(err);
    }
    callback(null, { user: auth.username });
  },
  onMailFrom(address, session, callback) {
    const code = options.rejectMail[(address.address || '').toLowerCase()];
    if (code) {
      const err = new Error('sender refused by test peer');
      err.responseCode = code;
      return callback(err);
    }
    callback();
  },
  onRcptTo(address, session, callback) {
    const code = options.rejectRcpt[(address.address || '').toLowerCase()];
    if (code) {
      const err = new Error('recipient refused by test peer');
      err.responseCode = code;
      return callback(err);
    }
    callback();
  },
  onData(stream, session, callback) {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('end', () => {
      const n = ++counter;
      const envelope = session.envelope;
      const lines = [
        `helo ${session.hostNameAppearsAs || ''}`,
        `user ${session.user || '-'}`,
        `mail ${envelope.mailFrom ? envelope.mailFrom.address : ''}${argsText(envelope.mailFrom && envelope.mailFrom.args)}`,
        ...envelope.rcptTo.map((r) => `rcpt ${r.address}${argsText(r.args)}`),
      ];
      const base = path.join(options.dir, String(n));
      fs.writeFileSync(base + '.eml.tmp', Buffer.concat(chunks));
      fs.writeFileSync(base + '.env.tmp', lines.join('\n') + '\n');
      fs.renameSync(base + '.eml.tmp', base + '.eml');
      fs.renameSync(base + '.env.tmp', base + '.env');
      log(`message ${n} from ${envelope.mailFrom && envelope.mailFrom.address} bytes ${stream.byteLength}`);
      callback(null, `Message queued as ${n}`);
    });
  },
};
// Every extension is announced unless hidden (some are hidden by the package's defaults).
for (const feature of ['PIPELINING', '8BITMIME', 'SMTPUTF8', 'ENHANCEDSTATUSCODES', 'DSN'])
  serverOptions['hide' + feature] = options.hide.includes(feature);
if (options.size) serverOptions.size = options.size;

const server = new SMTPServer(serverOptions);
server.on('error', (err) => log(`error ${err.message}`));
server.listen(options.port, options.host, () => {
  if (options.pidFile) fs.writeFileSync(options.pidFile, String(process.pid));
  if (options.portFile) {
    fs.writeFileSync(options.portFile + '.tmp', String(server.server.address().port));
    fs.renameSync(options.portFile + '.tmp', options.portFile);
  }
  log(`listening ${options.host}:${server.server.address().port}`);
});
// Never outlive the tests that started it.
setTimeout(() => process.exit(0), options.lifetime * 1000).unref();
process.on('SIGTERM', () => process.exit(0));
