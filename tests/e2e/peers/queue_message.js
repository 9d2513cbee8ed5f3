// Prints the message of a queue file as a server receives it: the bytes after the DATA line up
// to the end-of-data line, with the doubled dots at line starts made single again.
// Usage: node queue_message.js QUEUE_FILE
'use strict';
const fs = require('fs');

const text = fs.readFileSync(process.argv[2]).toString('latin1');
const start = text.search(/^DATA\r?\n/im);
if (start < 0) process.exit(1);
const body = text.slice(text.indexOf('\n', start) + 1);
const end = body.indexOf('\r\n.\r\n');
if (end < 0) process.exit(1);
const message = body.slice(0, end + 2).replace(/(^|\r\n)\.\./g, '$1.');
process.stdout.write(Buffer.from(message, 'latin1'));
