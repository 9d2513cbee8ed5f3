// SMTP server on loopback that offers AUTH LOGIN and CRAM-MD5 (and PLAIN, which the client never
// uses) and accepts exactly one user name and password.
// Usage: node auth_smtp_peer.js PEERS_DIR PORT_FILE USER PASSWORD
'use strict';
const path = require('path');
const fs = require('fs');
const { SMTPServer } = require(path.join(process.argv[2], 'node_modules', 'smtp-server'));

const [portFile, user, password] = process.argv.slice(3);

const server = new SMTPServer({
  authMethods: ['PLAIN', 'LOGIN', 'CRAM-MD5'],
  allowInsecureAuth: true,
  disabledCommands: ['STARTTLS'],
  logger: false,
  onAuth(auth, session, callback) {
    const ok = auth.username === user &&
      (auth.method === 'CRAM-MD5' ? auth.validatePassword(password) : auth.password === password);
    // The password never appears here, right or wrong.
    console.log(`auth ${auth.method} user=${auth.username} ${ok ? 'accepted' : 'refused'}`);
    if (!ok) return callback(new Error('Invalid username or password'));
    callback(null, { user: auth.username });
  },
  onData(stream, session, callback) {
    stream.resume();
    stream.on('end', () => callback());
  },
});

// The port file appears whole, once the server listens on the port it names.
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(portFile + '.tmp', String(server.server.address().port));
  fs.renameSync(portFile + '.tmp', portFile);
});
// Never outlive the test that started it.
setTimeout(() => process.exit(0), 110000).unref();
process.on('SIGTERM', () => server.close(() => process.exit(0)));
