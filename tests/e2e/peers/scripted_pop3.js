// scripted_pop3.js OUT_DIR: a POP3 server on 127.0.0.1 whose replies no real server sends. It
// takes USER/PASS, offers one message and refuses RETR with a reply that carries a bare CR and
// a text after it. Writes OUT_DIR/port once it listens and logs each command to OUT_DIR/commands.
'use strict';
const fs = require('fs');
const net = require('net');
const path = require('path');

const out = process.argv[2];
const replies = {
  USER: '+OK\r\n',
  PASS: '+OK logged on\r\n',
  STAT: '+OK 1 120\r\n',
  RETR: '-ERR in use\rX-Injected: yes\r\n',
  QUIT: '+OK bye\r\n',
};

const server = net.createServer((socket) => {
  socket.write('+OK scripted server ready\r\n');
  let pending = '';
  socket.on('data', (chunk) => {
    pending += chunk.toString('latin1');
    let end;
    while ((end = pending.indexOf('\r\n')) >= 0) {
      const line = pending.slice(0, end);
      pending = pending.slice(end + 2);
      fs.appendFileSync(path.join(out, 'commands'), line + '\n');
      const verb = line.split(' ')[0].toUpperCase();
      socket.write(replies[verb] || '-ERR unknown command\r\n');
      if (verb === 'QUIT') socket.end();
    }
  });
  socket.on('error', () => {});
});
// The port file appears whole, once the server listens on the port it names.
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(path.join(out, 'port.tmp'), String(server.address().port));
  fs.renameSync(path.join(out, 'port.tmp'), path.join(out, 'port'));
});
