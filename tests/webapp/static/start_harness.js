// Runs the program's start page inside this page, so that a test can watch it: the start page's
// own document and style sheet (served under /loader/) replace this page's body, then its script
// runs unchanged. Every change of the body's data-state and of the #detail text is reported.
//
// Set on this script element:
//   data-origin   the origin given to the start page (default: this page's own origin)
//   data-ua       the user agent the start page sees (default: the web view's own)
//   data-clock    "manual": the start page's timers (setTimeout, setInterval and their clear
//                 functions) run on a clock of this page's own, which stands still until a test
//                 moves it on; everything else (fetches, drawing) runs in real time
//
// With the manual clock the page carries out orders, reports a test posts: {page:
// "start_harness_order", load, seq, action, ...} for this load, each once, in seq order:
//   "advance"   ms: moves the clock on by ms, running every timer that falls due on the way, in
//               order, each at its own time
//   "click"     id: clicks that element
// and reports {event: "done", order: <its seq>, now} after each (now: the clock's reading, in ms).
//
// Reports {page: "start_harness", load, seq, t, event, ...}: seq counts this load's reports from 0
// (they may arrive out of order), t is performance.now() in ms. Events:
//   "start"   before the script runs: state, detail and host as the document has them, ua, onLine
//   "change"  key "state" or "detail", old (before) and value (after)
//   "ran"     once the script has run: the host line it wrote
//   "again"   this page was loaded a second time in the same tab (the start page navigated to
//             it); it then reports only that, with href, and runs nothing.
(async () => {
  const me = document.currentScript;
  const { origin = location.origin, ua, clock } = me.dataset;
  const realSetTimeout = window.setTimeout.bind(window);
  const load = Math.random().toString(36).slice(2);
  let seq = 0;
  const report = (fields) => {
    const body = { page: "start_harness", load, seq: seq++, t: performance.now(), ...fields };
    return fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                                  body: JSON.stringify(body) });
  };

  if (sessionStorage.getItem("start-harness-ran")) {
    report({ event: "again", href: location.href });
    return;
  }
  sessionStorage.setItem("start-harness-ran", "1");

  const source = await (await fetch("/loader/index.html", { cache: "no-store" })).text();
  const parsed = new DOMParser().parseFromString(source, "text/html");
  for (const script of parsed.querySelectorAll("script")) script.remove();
  document.body.replaceWith(document.adoptNode(parsed.body));
  const style = document.createElement("link");
  style.rel = "stylesheet";
  style.href = "/loader/loader.css";
  const styled = new Promise((resolve) => { style.onload = style.onerror = resolve; });
  document.head.append(style);
  await styled;

  if (ua) Object.defineProperty(navigator, "userAgent", { get: () => ua, configurable: true });
  window.__GLINTMERE_ORIGIN__ = origin;
  if (clock === "manual") installManualClock();

  const body = document.body;
  const detail = document.getElementById("detail");
  const host = document.getElementById("host");
  // One observer for both, so that the records keep the order of the changes. Within one task
  // the script changes each at most once, so the value at the time of the callback is the one a
  // record led to; the test checks that the chain of old and new values has no gap.
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      const key = record.type === "attributes" ? "state" : "detail";
      const value = key === "state" ? body.dataset.state : detail.textContent;
      report({ event: "change", key, old: record.oldValue, value });
    }
  });
  observer.observe(body, { attributes: true, attributeFilter: ["data-state"],
                           attributeOldValue: true });
  observer.observe(detail, { characterData: true, characterDataOldValue: true, childList: true,
                             subtree: true });
  await report({ event: "start", state: body.dataset.state, detail: detail.textContent,
                 host: host.textContent, ua: navigator.userAgent, onLine: navigator.onLine });

  const script = document.createElement("script");
  script.src = "/loader/loader.js";
  if (clock === "manual") script.onerror = () => report({ event: "error", what: "loader.js" });
  script.onload = () => report({ event: "ran", host: host.textContent });
  body.append(script);

  function installManualClock() {
    const timers = new Map();
    let now = 0;
    let nextId = 1;
    const add = (fn, ms, args, every) => {
      const id = nextId++;
      timers.set(id, { id, at: now + Math.max(0, Number(ms) || 0), fn, args, every });
      return id;
    };
    window.setTimeout = (fn, ms, ...args) => add(fn, ms, args, 0);
    window.setInterval = (fn, ms, ...args) => add(fn, ms, args, Math.max(1, Number(ms) || 0));
    window.clearTimeout = window.clearInterval = (id) => { timers.delete(id); };

    // Promise jobs of a timer (an attempt that starts, say) run before the next timer does.
    const settle = () => new Promise((resolve) => realSetTimeout(resolve, 0));
    const advance = async (ms) => {
      const end = now + ms;
      for (;;) {
        let due = null;
        for (const timer of timers.values())
          if (timer.at <= end && (!due || timer.at < due.at || (timer.at === due.at && timer.id < due.id)))
            due = timer;
        if (!due) break;
        now = due.at;
        if (due.every) due.at += due.every;
        else timers.delete(due.id);
        due.fn(...due.args);
        await settle();
      }
      now = end;
    };

    const actions = {
      advance: (order) => advance(order.ms),
      click: (order) => document.getElementById(order.id).click(),
    };
    const done = new Set();
    const poll = async () => {
      try {
        const reports = await (await fetch("/api/reports", { cache: "no-store" })).json();
        const orders = reports
          .filter((r) => r.page === "start_harness_order" && r.load === load && !done.has(r.seq))
          .sort((a, b) => a.seq - b.seq);
        for (const order of orders) {
          done.add(order.seq);
          await actions[order.action](order);
          await settle();
          await report({ event: "done", order: order.seq, now });
        }
      } finally {
        realSetTimeout(poll, 50);
      }
    };
    poll();
  }
})();
