// Listens for the program's "glintmere:quit" event. The script element's data-mode says what the
// listener does with it:
//   observe   reports it and lets it go on (the page then tells the program it is ready at once)
//   cancel    reports it and cancels it; the page never says it is ready
//   later     reports it, cancels it, and tells the program it is ready once a test has posted the
//             order {page: "quit_order", action: "ready"} (the page looks for it every 100 ms)
// Reports {page: "quit_listener", mode, event}: "loaded" once the listener is in place, "quit" for
// each event (with cancelable), "ready" just before ready_to_quit is called. Reports about the quit go
// out synchronously: the program may end as soon as the listener returns.
(() => {
  const me = document.currentScript;
  const mode = me.dataset.mode;
  const report = (fields) => {
    const request = new XMLHttpRequest();
    request.open("POST", "/api/report", false);
    request.setRequestHeader("Content-Type", "application/json");
    request.send(JSON.stringify({ page: "quit_listener", mode, ...fields }));
  };
  window.addEventListener("glintmere:quit", (event) => {
    report({ event: "quit", cancelable: event.cancelable });
    if (mode === "observe") return;
    event.preventDefault();
    if (mode === "later") {
      const ordered = async () => {
        const reports = await (await fetch("/api/reports", { cache: "no-store" })).json();
        return reports.some((r) => r.page === "quit_order" && r.action === "ready");
      };
      const look = async () => {
        if (!(await ordered().catch(() => false))) {
          setTimeout(look, 100);
          return;
        }
        report({ event: "ready" });
        window.__GLINTMERE_IPC__.invoke("ready_to_quit");
      };
      look();
    }
  });
  report({ event: "loaded", href: location.href });
  document.getElementById("state").textContent = "listening (" + mode + ")";
})();
