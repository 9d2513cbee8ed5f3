// A name server that never answers: it takes every datagram on HOST:53 and drops it.
// Usage: node blackhole_dns.js HOST READY_FILE
'use strict';
const fs = require('fs');
const socket = require('dgram').createSocket('udp4');
socket.on('message', () => {});
socket.on('error', (err) => {
  console.error(err.message);
  process.exit(1);
});
socket.bind(53, process.argv[2], () => fs.writeFileSync(process.argv[3], 'ready\n'));
setTimeout(() => process.exit(0), 170000).unref();
process.on('SIGTERM', () => process.exit(0));
