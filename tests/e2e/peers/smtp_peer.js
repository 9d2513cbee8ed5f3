// Real SMTP servers (npm smtp-server) on loopback for the end-to-end tests. Each server records
// every transaction it accepts: one JSON line in OUT/NAME.log (helo, sender, recipients, the
// authenticated user or none) and the message bytes as received in OUT/NAME-N.eml.
// Usage: node smtp_peer.js PEERS_DIR OUT_DIR SPEC...
//   SPEC = HOST:PORT:NAME:MODE (PORT 0: one the server gets from the system), MODE one of
//     accept     take every message; AUTH LOGIN and CRAM-MD5 offered, not required
//     auth       take messages only after AUTH as $PEER_USER / $PEER_PASS
//     tempfail   answer MAIL FROM with 451
//     permfail   answer MAIL FROM with 550
//     datafail   take the whole message, then answer it with 451
//     slow       take every message, answering its end of data after $PEER_DELAY_MS ms (6000)
//     limitN     take at most N recipients a transaction, refuse the next with 452 4.5.3
//     rcptrules  refuse perm-* recipients with 550 5.1.1, and temp-* ones with 451 4.3.0 the
//                first time each is seen (taken from then on); take the others
//     gate       refuse perm-* recipients with 550 5.1.1, and temp-* ones with 452 4.2.2 until
//                the file OUT/NAME.open exists; take the others
// OUT/ready is written once every server listens, one line "NAME PORT" a server with the port it
// holds; a server that cannot listen ends the peer with exit code 1.
'use strict';
const path = require('path');
const fs = require('fs');
const { SMTPServer } = require(path.join(process.argv[2], 'node_modules', 'smtp-server'));

const out = process.argv[3];
const specs = process.argv.slice(4);
const user = process.env.PEER_USER || '';
const pass = process.env.PEER_PASS || '';
const delayMs = Number(process.env.PEER_DELAY_MS || 6000);

function record(name, entry) {
  fs.appendFileSync(path.join(out, `${name}.log`), JSON.stringify(entry) + '\n');
}

function refusal(code, text) {
  const err = new Error(text);
  err.responseCode = code;
  return err;
}

const ports = [];
for (const spec of specs) {
  const [host, port, name, mode] = spec.split(':');
  let counter = 0;
  const seenOnce = new Set();
  const server = new SMTPServer({
    name,
    banner: 'test peer',
    authMethods: ['LOGIN', 'CRAM-MD5'],
    authOptional: mode !== 'auth',
    allowInsecureAuth: true,
    disabledCommands: ['STARTTLS'],
    logger: false,
    onAuth(auth, session, callback) {
      const ok = auth.username === user &&
        (auth.method === 'CRAM-MD5' ? auth.validatePassword(pass) : auth.password === pass);
      record(name, { event: 'auth', method: auth.method, user: auth.username, ok });
      if (!ok) return callback(refusal(535, 'Authentication failed'));
      callback(null, { user: auth.username });
    },
    onMailFrom(address, session, callback) {
      if (mode === 'tempfail') return callback(refusal(451, 'Try again later'));
      if (mode === 'permfail') return callback(refusal(550, 'Sender refused'));
      callback();
    },
    onRcptTo(address, session, callback) {
      const to = address.address;
      const limit = /^limit(\d+)$/.exec(mode);
      if (limit && session.envelope.rcptTo.length >= Number(limit[1]))
        return callback(refusal(452, '4.5.3 Too many recipients'));
      if (mode === 'gate' && to.startsWith('temp-') && !fs.existsSync(path.join(out, `${name}.open`))) {
        record(name, { event: 'refused-rcpt', to, code: 452 });
        return callback(refusal(452, '4.2.2 mailbox full'));
      }
      if ((mode === 'rcptrules' || mode === 'gate') && to.startsWith('perm-')) {
        record(name, { event: 'refused-rcpt', to, code: 550 });
        return callback(refusal(550, '5.1.1 no such user here'));
      }
      if (mode === 'rcptrules' && to.startsWith('temp-') && !seenOnce.has(to)) {
        seenOnce.add(to);
        record(name, { event: 'refused-rcpt', to, code: 451 });
        return callback(refusal(451, '4.3.0 try again later'));
      }
      callback();
    },
    onData(stream, session, callback) {
      const chunks = [];
      stream.on('data', (chunk) => chunks.push(chunk));
      stream.on('end', () => {
        if (mode === 'datafail') {
          record(name, { event: 'refused-data', bytes: Buffer.concat(chunks).length });
          return callback(refusal(451, 'Message not stored, try again'));
        }
        const file = `${name}-${++counter}.eml`;
        fs.writeFileSync(path.join(out, file), Buffer.concat(chunks));
        record(name, {
          event: 'message',
          helo: session.hostNameAppearsAs,
          from: session.envelope.mailFrom ? session.envelope.mailFrom.address : null,
          to: session.envelope.rcptTo.map((r) => r.address),
          user: session.user || null,
          file,
        });
        const reply = () => callback(null, 'Message queued as ' + file);
        if (mode === 'slow') setTimeout(reply, delayMs); else reply();
      });
    },
  });
  server.on('error', (err) => {
    console.error(`${name} ${host}:${port}: ${err.message}`);
    process.exit(1);
  });
  server.listen(Number(port), host, () => {
    ports.push(`${name} ${server.server.address().port}\n`);
    if (ports.length < specs.length) return;
    fs.writeFileSync(path.join(out, 'ready.tmp'), ports.join(''));
    fs.renameSync(path.join(out, 'ready.tmp'), path.join(out, 'ready'));
  });
}
// Never outlive the test that started it (PEER_LIFETIME_MS, for a test that runs longer).
setTimeout(() => process.exit(0), Number(process.env.PEER_LIFETIME_MS || 170000)).unref();
process.on('SIGTERM', () => process.exit(0));
