// Drops N queue files into a running agent's queue folder and times them.
// Usage: node queue_bench.js QUEUE_DIR N SINK_HOST:PORT TIMEOUT_SECONDS
// Prints one JSON line: delivered count, messages per second from the first claim (a file
// turning .pqf-busy) to the last delivery (a file arriving in Sent), and the drop-to-delivery
// latency (median, p95) in milliseconds.
'use strict';
const fs = require('fs');
const path = require('path');

const [queue, countText, sink, timeoutText] = process.argv.slice(2);
const count = Number(countText);
const sent = path.join(queue, 'Sent');
const staging = path.join(queue, '..', 'staging');
fs.mkdirSync(staging, { recursive: true });

const message = [
  'From: "Bench" <bench@example.test>',
  'To: <sink@example.test>',
  'Subject: benchmark message',
  '',
  'A short message, as most queued mail is.',
  '..a line that begins with a dot',
  '.',
].join('\r\n') + '\r\n';
function queueFile(i) {
  return ['HOST ' + sink, 'EHLO bench.example', 'MAIL FROM:<bench@example.test>',
    `RCPT TO:<sink${i}@example.test>`, 'DATA'].join('\r\n') + '\r\n' + message + 'QUIT\r\n';
}

const dropped = new Map();
const delivered = new Map();
let firstClaim = null;
const now = () => Number(process.hrtime.bigint() / 1000n) / 1000;   // ms

fs.watch(queue, (event, name) => {
  if (firstClaim === null && name && name.endsWith('.pqf-busy')) firstClaim = now();
});
fs.watch(sent, (event, name) => {
  if (!name || !name.endsWith('.pqf-new')) return;
  const base = name.slice(0, -'.pqf-new'.length);
  if (dropped.has(base) && !delivered.has(base) && fs.existsSync(path.join(sent, name)))
    delivered.set(base, now());
});

for (let i = 0; i < count; i++) fs.writeFileSync(path.join(staging, `m${i}`), queueFile(i));
for (let i = 0; i < count; i++) {
  const base = `m${i}`;
  dropped.set(base, now());
  fs.renameSync(path.join(staging, base), path.join(queue, base + '.pqf-new'));
}

const deadline = Date.now() + Number(timeoutText) * 1000;
const timer = setInterval(() => {
  if (delivered.size < count && Date.now() < deadline) return;
  clearInterval(timer);
  const latencies = [...delivered].map(([base, t]) => t - dropped.get(base)).sort((a, b) => a - b);
  const pick = (q) => latencies.length ? latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))] : null;
  const last = Math.max(...delivered.values());
  const span = firstClaim === null ? null : (last - firstClaim) / 1000;
  console.log(JSON.stringify({
    delivered: delivered.size,
    seconds: span,
    perSecond: span ? delivered.size / span : null,
    medianMs: pick(0.5),
    p95Ms: pick(0.95),
  }));
  process.exit(0);
}, 100);
