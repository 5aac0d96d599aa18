// Plays the web app's attachments, driven from outside.
//
// Reports (POST /api/report) {page: "downloads", instance, kind, ...}:
//   kind "loaded"   once per load
//   kind "called"   for a "call" order once the command answers: seq, name, result ({ok} or {error})
//   kind "clicked"  for a "download" order once its link was clicked: seq, url
//   kind "navigating" for a "navigate" order, just before the page sets location.href to its url
// Orders are reports a test posts: {page: "downloads_order", instance, seq, action, ...}; the page
// polls for those addressed to its instance and starts each once, in seq order. A call is not
// awaited before the next order starts, so a test can act while a picker is open.
(() => {
  const instance = Math.random().toString(36).slice(2);
  const ipc = window.__GLINTMERE_IPC__;
  const state = document.getElementById("state");
  const report = (body) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "downloads", instance, ...body }) });
  const call = async (name, args) => {
    if (!ipc) return { error: "no invoke function" };
    try {
      return { ok: await ipc.invoke(name, args) };
    } catch (e) {
      return { error: String(e) };
    }
  };
  const start = (order) => {
    if (order.action === "call") {
      state.textContent = `calling ${order.name}`;
      call(order.name, order.args).then((result) => {
        state.textContent = `${order.name}: ${JSON.stringify(result)}`;
        report({ kind: "called", seq: order.seq, name: order.name, result });
      });
    } else if (order.action === "download") {
      const link = document.createElement("a");
      link.href = order.url;
      link.download = "";
      document.body.appendChild(link);
      link.click();
      link.remove();
      report({ kind: "clicked", seq: order.seq, url: order.url });
    } else if (order.action === "navigate") {
      report({ kind: "navigating", seq: order.seq, url: order.url }).then(() => { location.href = order.url; });
    }
  };

  const done = new Set();
  const poll = async () => {
    try {
      const reports = await (await fetch("/api/reports")).json();
      const orders = reports
        .filter((r) => r.page === "downloads_order" && r.instance === instance && !done.has(r.seq))
        .sort((a, b) => a.seq - b.seq);
      for (const order of orders) {
        done.add(order.seq);
        start(order);
      }
    } catch (e) {
      // The next round tries again.
    }
    setTimeout(poll, 50);
  };

  state.textContent = "ready";
  report({ kind: "loaded", href: location.href }).then(poll);
})();
