// The reference side of the URL parsing comparison: URL.canParse of the Node.js running this
// script, which calls straight into the WHATWG URL parser compiled into Node (ada) without making
// a URL object. Run by compare.py, which hands it the corpora printed by url_parse_bench.
//
//   node reference.js <corpora.json>
//
// After warming up it prints "ready", then answers every "round" line on stdin with one JSON line:
// per corpus, nanoseconds per URL of the real calls ("real") and of the same calls on inputs the
// parser rejects at their first character ("crossing"), and the nanoseconds per call of parsing
// the base alone and of its rejected twin (the relative corpus pays a parse of its base on every
// call, which a caller of the parser with a parsed base would not).
'use strict';

const fs = require('fs');
const readline = require('readline');

const { base, corpora } = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

// An input ada rejects at its first character: no scheme can start with a digit, and without a
// (valid) base that is the end of it. It keeps the length and the string's width (one or two bytes
// per character), so Node's conversion of the string for the call costs what it costs for the real
// input.
const rejectedTwin = (text) => asCalled('1' + text.slice(1));
const badBase = rejectedTwin(base);

// Node 20's fast call into C++ hands the parser a one-byte string's bytes as they are, which for
// a string with Latin-1 letters ("münchen") is not UTF-8: once V8 optimises the call, such inputs
// are refused (timeCalls' check catches it). Every input that is not ASCII is therefore handed
// over as a two-byte string (a slice of one), which always takes the ordinary call path and is
// converted to UTF-8 first; its rejected twin goes the same way, so the crossing figure includes
// that conversion.
function asCalled(text) {
  if (/^[\x00-\x7f]*$/.test(text)) return text;
  const twoByte = ('\u0100' + text).slice(1);
  if (twoByte !== text) throw new Error('slicing changed the text');
  return twoByte;
}

// One measurement: every input of the list, `iterations` times over. Returns nanoseconds per call.
// The count of accepted inputs is checked so that no call can be dropped and no result is wrong.
function timeCalls(inputs, bases, iterations, expectAccepted) {
  const n = inputs.length;
  let accepted = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < iterations; i++) {
    for (let j = 0; j < n; j++) {
      if (URL.canParse(inputs[j], bases[j])) accepted++;
    }
  }
  const elapsed = Number(process.hrtime.bigint() - start);
  if (accepted !== (expectAccepted ? n * iterations : 0))
    throw new Error(`URL.canParse accepted ${accepted} of ${n * iterations} calls, expected ${expectAccepted ? 'all' : 'none'}`);
  return elapsed / (n * iterations);
}

// Each measured pair: the real calls and their rejected twins, with the same arguments.
const pairs = corpora.map((corpus) => ({
  name: corpus.name,
  real: [corpus.cases.map((c) => asCalled(c.input)), corpus.cases.map((c) => (c.relative ? base : undefined)), true],
  crossing: [corpus.cases.map((c) => rejectedTwin(c.input)), corpus.cases.map((c) => (c.relative ? badBase : undefined)), false],
}));
pairs.push({ name: '(base)', real: [[base], [undefined], true], crossing: [[badBase], [undefined], false] });

const SLICE_NS = 4e6;  // one timed slice: about 4 ms
const SLICES = 4;      // real and crossing alternate this many times per corpus and round

// Iterations per slice, grown until a slice takes about SLICE_NS.
function calibrate([inputs, bases, expectAccepted]) {
  let iterations = 16;
  for (;;) {
    const ns = timeCalls(inputs, bases, iterations, expectAccepted) * inputs.length * iterations;
    if (ns >= SLICE_NS / 4) return Math.max(1, Math.round(iterations * SLICE_NS / ns));
    iterations *= 4;
  }
}

function round() {
  const result = {};
  for (const pair of pairs) {
    let real = 0;
    let crossing = 0;
    for (let s = 0; s < SLICES; s++) {
      real += timeCalls(...pair.realArgs);
      crossing += timeCalls(...pair.crossingArgs);
    }
    result[pair.name] = { real: real / SLICES, crossing: crossing / SLICES };
  }
  return result;
}

// Warm-up: long enough for V8 to optimise the loop and take the fast call into C++ where it has
// one (well under a second here), then the slice sizes.
const warmUntil = process.hrtime.bigint() + 2_000_000_000n;
while (process.hrtime.bigint() < warmUntil) {
  for (const pair of pairs) {
    for (const [inputs, bases, expectAccepted] of [pair.real, pair.crossing]) timeCalls(inputs, bases, 200, expectAccepted);
  }
}
for (const pair of pairs) {
  pair.realArgs = [pair.real[0], pair.real[1], calibrate(pair.real), pair.real[2]];
  pair.crossingArgs = [pair.crossing[0], pair.crossing[1], calibrate(pair.crossing), pair.crossing[2]];
}

process.stdout.write('ready\n');
const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (line.trim() !== 'round') return;
  process.stdout.write(JSON.stringify(round()) + '\n');
});
