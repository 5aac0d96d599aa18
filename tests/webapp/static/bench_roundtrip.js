// Times the command round trip from the page: one invoke after another, each awaited, for a
// main-thread command and two task commands (one answered with an error, one with a value). After
// `warm` untimed calls, `n` timed calls of each.
// performance.now() steps by a whole millisecond in WebKitGTK, coarser than one call, so the calls
// are timed in blocks of `block` and each block gives one per-call figure (its time / `block`).
// Posts {"page":"bench_roundtrip", "n", "warm", "block", "clock_step_us", "results": {<command>:
// {"median_us", "p90_us", "mean_us", "answer"}}} to /api/report: median and 90th percentile over
// the blocks, mean over all timed calls. Defaults fit the program, which loads this page as the web
// app's root and so passes no query; ?n=&warm=&block= change them.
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

  async function measure(command) {
    let answer = null;
    for (let i = 0; i < warm; i++) answer = await call(command);
    const blocks = Math.floor(n / block);
    const times = new Float64Array(blocks);
    let total = 0;
    for (let b = 0; b < blocks; b++) {
      const start = performance.now();
      for (let i = 0; i < block; i++) await call(command);
      const took = performance.now() - start;
      total += took;
      times[b] = took / block;
    }
    times.sort();
    const us = (ms) => Math.round(ms * 1000);
    return { median_us: us(percentile(times, 0.5)), p90_us: us(percentile(times, 0.9)),
             mean_us: us(total / (blocks * block)), answer };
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

  const report = { page: "bench_roundtrip", href: location.href, n, warm, block, clock_step_us: clockStep(), results: {} };
  try {
    if (!window.__GLINTMERE_IPC__) throw new Error("no invoke function");
    for (const command of commands) {
      state.textContent = "measuring " + command;
      report.results[command] = await measure(command);
    }
  } catch (e) {
    report.error = String(e);
  }
  await fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                               body: JSON.stringify(report) });
  state.textContent = "done";
  document.documentElement.dataset.state = "done";
})();
