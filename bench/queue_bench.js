// Drops N queue files into a running agent's queue folder and times them.
// Usage: node queue_bench.js QUEUE_DIR N SINK_HOST:PORT TIMEOUT_SECONDS [WINEPREFIX]
// Prints one JSON line: delivered count, messages per second from the first claim (a file
// turning .pqf-busy) to the last delivery (a file arriving in Sent), and the drop-to-delivery
// latency (median, p95) in milliseconds. With WINEPREFIX also: the peak proportional set size
// (PSS, MB) of the agent alone and of the agent with every Wine process of that prefix, and the
// Wine server's requests per delivered message (its read calls between the first claim and
// the last delivery, from /proc/<pid>/io), and the agent's peak number of threads (each session
// thread holds about 1 MB of stack under Wine while it lives).
// Usage: node queue_bench.js --prepare DIR N SINK_HOST:PORT: only writes the N files
// DIR/m<i>.pqf-new (for the floor program).
'use strict';
const fs = require('fs');
const path = require('path');

// BENCH_BODY_BYTES (default 2000) pads the body with lines of text to about that size: a
// message that leaves the 1300-byte connection buffer in two blocks, as most mail does.
const padding = [];
for (let n = 0; n < Number(process.env.BENCH_BODY_BYTES ?? 2000); n += 78) padding.push('x'.repeat(76));
const message = [
  'From: "Bench" <bench@example.test>',
  'To: <sink@example.test>',
  'Subject: benchmark message',
  '',
  'A short message, as most queued mail is.',
  ...padding,
  '..a line that begins with a dot',
  '.',
].join('\r\n') + '\r\n';
function queueFile(sink, i) {
  return ['HOST ' + sink, 'EHLO bench.example', 'MAIL FROM:<bench@example.test>',
    `RCPT TO:<sink${i}@example.test>`, 'DATA'].join('\r\n') + '\r\n' + message + 'QUIT\r\n';
}

if (process.argv[2] === '--prepare') {
  const [dir, countText, sink] = process.argv.slice(3);
  for (let i = 0; i < Number(countText); i++)
    fs.writeFileSync(path.join(dir, `m${i}.pqf-new`), queueFile(sink, i));
  process.exit(0);
}

const [queue, countText, sink, timeoutText, prefix] = process.argv.slice(2);
const count = Number(countText);
const sent = path.join(queue, 'Sent');
const staging = path.join(queue, '..', 'staging');
fs.mkdirSync(staging, { recursive: true });

// The processes of one Wine prefix: the agent (its command line names Postrider.exe) and the
// rest (wineserver, services.exe, ...), found by the WINEPREFIX in their environment.
function wineProcesses(winePrefix) {
  const found = { agent: [], all: [], server: null };
  const needle = Buffer.from(`WINEPREFIX=${winePrefix}\0`);
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const env = fs.readFileSync(`/proc/${pid}/environ`);
      if (!env.includes(needle)) continue;
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      found.all.push(pid);
      if (/Postrider\.exe/i.test(cmd)) found.agent.push(pid);
      if (/wineserver/.test(cmd.split('\0')[0])) found.server = pid;
    } catch (e) { /* gone, or not ours */ }
  }
  return found;
}
function pssKb(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1'));
    return m ? Number(m[1]) : 0;
  } catch (e) { return 0; }
}
function serverReads(pid) {
  try {
    return Number(/^syscr: (\d+)/m.exec(fs.readFileSync(`/proc/${pid}/io`, 'latin1'))[1]);
  } catch (e) { return null; }
}

const procs = prefix ? wineProcesses(prefix) : null;
let peakOwn = 0, peakAll = 0, peakThreads = 0;
function threadCount(pid) {
  try {
    return Number(/^Threads:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'latin1'))[1]);
  } catch (e) { return 0; }
}
function samplePss() {
  if (!procs) return;
  peakThreads = Math.max(peakThreads, procs.agent.reduce((sum, pid) => sum + threadCount(pid), 0));
  const own = procs.agent.reduce((sum, pid) => sum + pssKb(pid), 0);
  const all = procs.all.reduce((sum, pid) => sum + pssKb(pid), 0);
  peakOwn = Math.max(peakOwn, own);
  peakAll = Math.max(peakAll, all);
}

const dropped = new Map();
const delivered = new Map();
let firstClaim = null;
let readsAtClaim = null;
const now = () => Number(process.hrtime.bigint() / 1000n) / 1000;   // ms

fs.watch(queue, (event, name) => {
  if (firstClaim === null && name && name.endsWith('.pqf-busy')) {
    firstClaim = now();
    if (procs && procs.server) readsAtClaim = serverReads(procs.server);
  }
});
let readsAtLast = null;
fs.watch(sent, (event, name) => {
  if (!name || !name.endsWith('.pqf-new')) return;
  const base = name.slice(0, -'.pqf-new'.length);
  if (dropped.has(base) && !delivered.has(base) && fs.existsSync(path.join(sent, name))) {
    delivered.set(base, now());
    if (delivered.size === count && procs && procs.server) readsAtLast = serverReads(procs.server);
  }
});

for (let i = 0; i < count; i++) fs.writeFileSync(path.join(staging, `m${i}`), queueFile(sink, i));
for (let i = 0; i < count; i++) {
  const base = `m${i}`;
  dropped.set(base, now());
  fs.renameSync(path.join(staging, base), path.join(queue, base + '.pqf-new'));
}

const deadline = Date.now() + Number(timeoutText) * 1000;
const sampler = setInterval(samplePss, 100);
const timer = setInterval(() => {
  if (delivered.size < count && Date.now() < deadline) return;
  clearInterval(timer);
  clearInterval(sampler);
  samplePss();
  const latencies = [...delivered].map(([base, t]) => t - dropped.get(base)).sort((a, b) => a - b);
  const pick = (q) => latencies.length ? latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))] : null;
  const last = Math.max(...delivered.values());
  const span = firstClaim === null ? null : (last - firstClaim) / 1000;
  const reads = readsAtClaim !== null && readsAtLast !== null && delivered.size
    ? (readsAtLast - readsAtClaim) / delivered.size : null;
  console.log(JSON.stringify({
    delivered: delivered.size,
    seconds: span,
    perSecond: span ? delivered.size / span : null,
    medianMs: pick(0.5),
    p95Ms: pick(0.95),
    pssOwnMb: procs && procs.agent.length ? peakOwn / 1024 : null,
    pssWineMb: procs && procs.agent.length ? peakAll / 1024 : null,
    requestsPerMessage: reads,
    peakThreads: procs && procs.agent.length ? peakThreads : null,
  }));
  process.exit(0);
}, 100);
