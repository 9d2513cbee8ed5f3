// A scripted DNS responder for what a real name server will not do: forged, stray, broken or
// missing replies. The first label of the name asked picks the behaviour; the rest of the name
// is the asking test's own tag, so every test keeps its own count of queries.
//
//   node fake_dns.js STATE_DIR
// listens on UDP port 53 of a random loopback address, writes that address to
// STATE_DIR/fake.address, and ends on SIGTERM (or by itself after a long idle time).
'use strict';
const dgram = require('dgram');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const stateDir = process.argv[2];
const IDLE_LIMIT_MS = 20 * 60 * 1000;

// ---- message building ----

function u16(n) {
  const b = Buffer.alloc(2);
  b.writeUInt16BE(n & 0xffff);
  return b;
}

function wire(name) {
  const parts = name.split('.').filter((l) => l.length > 0).map((l) => Buffer.concat([Buffer.from([l.length]), Buffer.from(l, 'latin1')]));
  return Buffer.concat([...parts, Buffer.from([0])]);
}

function header(id, flags, qd, an) {
  return Buffer.concat([u16(id), u16(flags), u16(qd), u16(an), u16(0), u16(0)]);
}

function record(owner, type, data) {
  return Buffer.concat([owner, u16(type), u16(1), u16(0), u16(300), u16(data.length), data]);
}

const QUESTION_NAME = Buffer.from([0xc0, 12]);

function mx(pref, exchange) {
  return record(QUESTION_NAME, 15, Buffer.concat([u16(pref), Buffer.isBuffer(exchange) ? exchange : wire(exchange)]));
}

// A reply to q: its identifier and question, flags QR RD RA plus extra, rcode, answers.
function reply(q, answers, { rcode = 0, count = answers.length, flags = 0, id = q.id } = {}) {
  return Buffer.concat([header(id, 0x8180 | flags | rcode, 1, count), q.question, ...answers]);
}

function good(q) {
  return reply(q, [mx(20, 'mx2.example.test'), mx(10, 'mx1.example.test')]);
}

function forged(q) {
  return reply(q, [mx(0, 'forged.invalid')]);
}

// ---- what each first label does: returns [datagram, ...]; {other: true} sends from another port ----

const scripts = {
  good: (q) => [good(q)],
  wrongid: (q) => [reply(q, [mx(0, 'forged.invalid')], { id: q.id ^ 0x0101 }), good(q)],
  noqr: (q) => {
    const d = forged(q);
    d[2] &= 0x7f;
    return [d, good(q)];
  },
  othername: (q) => [
    Buffer.concat([header(q.id, 0x8180, 1, 1), wire('other.' + q.name), u16(15), u16(1), mx(0, 'forged.invalid')]),
    good(q),
  ],
  othertype: (q) => {
    const d = forged(q);
    d.writeUInt16BE(1, q.question.length + 12 - 4);
    return [d, good(q)];
  },
  otherclass: (q) => {
    const d = forged(q);
    d.writeUInt16BE(3, q.question.length + 12 - 2);
    return [d, good(q)];
  },
  otherport: (q) => [{ other: true, data: forged(q) }, good(q)],
  tiny: (q) => [q.raw.subarray(0, 3), good(q)],
  huge: (q) => [Buffer.alloc(5000, 0xc0), good(q)],
  servfailotherid: (q) => [reply(q, [], { rcode: 2, id: q.id + 1 }), good(q)],
  silent: () => [],
  late: (q) => (q.seen < 2 ? [] : [good(q)]),
  stray: (q) => [reply(q, [mx(0, 'forged.invalid')], { id: q.id ^ 1 }), { other: true, data: forged(q) }],
  servfail: (q) => [reply(q, [], { rcode: 2 })],
  refused: (q) => [reply(q, [], { rcode: 5 })],
  nxdomain: (q) => [reply(q, [], { rcode: 3 })],
  arecord: (q) => [reply(q, [record(QUESTION_NAME, 1, Buffer.from([127, 0, 0, 1]))])],
  badpointer: (q) => [reply(q, [mx(1, Buffer.from([0xc7, 0xd0]))])],
  pointerloop: (q) => {
    const at = 12 + q.question.length + 12 + 2;  // the exchange's own offset
    return [reply(q, [mx(1, Buffer.from([0xc0 | (at >> 8), at & 0xff]))])];
  },
  cut: (q) => {
    const d = good(q);
    return [d.subarray(0, d.length - 4)];
  },
  many: (q) => {
    const answers = [];
    // Exchanges "mx<i>.<question name>", compressed, so that all 130 fit in 4096 bytes.
    for (let i = 0; i < 130; i++) {
      const label = Buffer.from(`mx${i}`, 'latin1');
      const exchange = Buffer.concat([Buffer.from([label.length]), label, QUESTION_NAME]);
      answers.push(mx(i < 128 ? 500 - i : i - 128, exchange));
    }
    return [reply(q, answers)];
  },
  root: (q) => [reply(q, [mx(0, Buffer.from([0]))])],
  truncated: (q) => [reply(q, [mx(20, 'a.test'), mx(10, 'b.test')], { count: 3, flags: 0x0200 })],
  // "stats.<name>": what was received for <name> and the names ending in ".<name>", as an
  // exchange name: q<queries>.ids<distinct identifiers>.same<1 when all were byte-identical>.stats.invalid
  stats: (q) => {
    const asked = q.name.slice('stats.'.length);
    const list = [];
    for (const [name, queries] of received)
      if (name === asked || name.endsWith('.' + asked)) list.push(...queries);
    const ids = new Set(list.map((b) => b.readUInt16BE(0)));
    const same = list.every((b) => b.equals(list[0])) ? 1 : 0;
    return [reply(q, [mx(0, `q${list.length}.ids${ids.size}.same${same}.stats.invalid`)])];
  },
};

// ---- the server ----

const received = new Map();  // lower-case name -> [query datagrams]

function parseQuery(raw) {
  if (raw.length < 17) return null;
  const labels = [];
  let p = 12;
  while (p < raw.length && raw[p] !== 0) {
    const n = raw[p];  // any length is taken, so that a wrongly sent name is still counted
    if (p + 1 + n > raw.length) return null;
    labels.push(raw.subarray(p + 1, p + 1 + n).toString('latin1'));
    p += 1 + n;
  }
  if (p + 5 > raw.length) return null;
  return {
    raw,
    id: raw.readUInt16BE(0),
    name: labels.join('.').toLowerCase(),
    question: raw.subarray(12, p + 5),
  };
}

function randomAddress() {
  const b = crypto.randomBytes(3);
  return `127.${200 + (b[0] % 55)}.${1 + (b[1] % 254)}.${1 + (b[2] % 254)}`;
}

function listen(attempt) {
  const address = randomAddress();
  const main = dgram.createSocket('udp4');
  const other = dgram.createSocket('udp4');
  main.once('error', (err) => {
    main.close();
    other.close();
    if (err.code === 'EADDRINUSE' && attempt < 20) listen(attempt + 1);
    else {
      console.error(`fake_dns: cannot listen: ${err.message}`);
      process.exit(1);
    }
  });
  main.bind(53, address, () => {
    other.bind(0, address, () => {
      fs.writeFileSync(path.join(stateDir, 'fake.address'), address + '\n');
      serve(main, other);
    });
  });
}

function serve(main, other) {
  let idle = setTimeout(() => process.exit(0), IDLE_LIMIT_MS);
  main.on('message', (raw, from) => {
    clearTimeout(idle);
    idle = setTimeout(() => process.exit(0), IDLE_LIMIT_MS);
    const q = parseQuery(raw);
    if (!q) return;
    const list = received.get(q.name) || [];
    q.seen = list.length;
    if (!q.name.startsWith('stats.')) {
      list.push(Buffer.from(raw));
      received.set(q.name, list);
    }
    const script = scripts[q.name.split('.')[0]];
    const out = script ? script(q) : [reply(q, [], { rcode: 5 })];
    // One after another, in order.
    out.reduce(
      (prev, d) =>
        prev.then(
          () =>
            new Promise((done) => {
              const datagram = Buffer.isBuffer(d) ? { data: d } : d;
              (datagram.other ? other : main).send(datagram.data, from.port, from.address, () => done());
            })
        ),
      Promise.resolve()
    );
  });
}

process.on('SIGTERM', () => process.exit(0));
listen(0);
