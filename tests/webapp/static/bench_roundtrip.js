// Times the command round trip from the page: one invoke after another, each awaited, for a
// main-thread command and two task commands (one answered with an error, one with a value). After
// `warm` untimed calls, `n` timed calls of each.
// performance.now() steps by a whole millisecond in WebKitGTK, coarser than one call, so the calls
// are timed in blocks of `block` and each block gives one per-call figure (its time / `block`).
// Posts {"page":"bench_roundtrip", "party", "n", "warm", "block", "clock_step_us", "results":
// {<command>: {"median_us", "p90_us", "mean_us", "blocks_us", "answer"}}} to /api/report: median
// and 90th percentile over the blocks, mean over all timed calls, and each block's figure in the
// order they ran. Defaults fit the program, which loads this page as the web app's root and so
// passes no query; ?n=&warm=&block= change them.
//
// When the web app has been told to expect it (its turn-taking, see tests/webapp/turns.py), the page
// runs each block, warm-up blocks too, only in its turn, so that the pages of several programs
// running side by side take turns block by block and meet the same machine; "party" is the name
// the web app gave it. Otherwise it runs on its own ("party" null).
(async () => {
  const query = new URLSearchParams(location.search);
  const n = Number(query.get("n") || 2000);
  const warm = Number(query.get("warm") || 200);
  const block = Number(query.get("block") || 50);
  const commands = ["ready_to_quit", "notification_sounds", "desktop_preferences"];
  const state = document.getElementById("state");

  // An error answer is as much a round trip as a value: both are timed, and the first one is kept.
  const call = (command) => window.__GLINTMERE_IPC__.invoke(command).then(
    (value) => ({ ok: value === undefined ? null : value }),
    (error) => ({ error: String(error) }));

  const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

  // Turn-taking: null until the web app names this page; false when it expects no page.
  let party = null;
  let taking = false;
  let holding = false;
  async function askTurn(request) {
    for (;;) {
      const response = await fetch("/api/turn", { method: "POST", headers: { "Content-Type": "application/json" },
                                                  body: JSON.stringify({ party, ...request }) });
      if (response.status === 409) return null;
      if (!response.ok) throw new Error("turn: HTTP " + response.status);
      const answer = await response.json();
      party = answer.party;
      if (answer.turn || answer.left) return answer;
      request = {};  // the wait ran out: ask again, the turn already passed on
    }
  }
  // Waits for this page's next turn, giving up the one it holds.
  async function nextTurn() {
    if (!taking) return;
    if (holding) {
      holding = false;  // the first turn came with the page's arrival
      return;
    }
    await askTurn({ done: true });
  }

  // One block of calls in its own turn; its time per call in milliseconds.
  async function runBlock(command, count) {
    await nextTurn();
    const start = performance.now();
    let answer = null;
    for (let i = 0; i < count; i++) answer = await call(command);
    return { perCall: (performance.now() - start) / count, answer };
  }

  async function measure(command) {
    let answer = null;
    for (let done = 0; done < warm; done += block) answer = (await runBlock(command, Math.min(block, warm - done))).answer;
    const blocks = Math.floor(n / block);
    const times = new Float64Array(blocks);
    let total = 0;
    for (let b = 0; b < blocks; b++) {
      const took = (await runBlock(command, block)).perCall;
      total += took * block;
      times[b] = took;
    }
    const us = (ms) => Math.round(ms * 1000);
    const inOrder = Array.from(times, (ms) => Math.round(ms * 10000) / 10);
    times.sort();
    return { median_us: us(percentile(times, 0.5)), p90_us: us(percentile(times, 0.9)),
             mean_us: us(total / (blocks * block)), blocks_us: inOrder, answer };
  }

  // The smallest step performance.now() takes here, so that a reader can tell whether the per-call
  // figures are finer than the clock.
  function clockStep() {
    let step = Infinity;
    for (let i = 0; i < 50; i++) {
      const a = performance.now();
      let b = a;
      while (b === a) b = performance.now();
      step = Math.min(step, b - a);
    }
    return Math.round(step * 1000);
  }

  const report = { page: "bench_roundtrip", party: null, href: location.href, n, warm, block,
                   clock_step_us: clockStep(), results: {} };
  try {
    if (!window.__GLINTMERE_IPC__) throw new Error("no invoke function");
    taking = holding = (await askTurn({})) !== null;
    report.party = party;
    for (const command of commands) {
      state.textContent = "measuring " + command;
      report.results[command] = await measure(command);
    }
  } catch (e) {
    report.error = String(e);
  }
  // Out of the turns, so that the other pages go on; a page that failed leaves too.
  if (taking) await askTurn({ leave: true }).catch(() => {});
  await fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                               body: JSON.stringify(report) });
  state.textContent = "done";
  document.documentElement.dataset.state = "done";
})();
