// Plays the web app's side of notifications, driven from outside: calls the program's commands when
// told to and reports every "glintmere:open-mail" the window receives.
//
// Reports (POST /api/report) {page: "notifications", instance, origin, kind, ...}:
//   kind "loaded"     once per load, with href
//   kind "answer"     for each order: name, and result {ok: value} or {error: text}
//   kind "open-mail"  for each "glintmere:open-mail": detail (as received), detailJson, cancelable, and
//                     received, its place among the events this page received (1, 2, …), so a test
//                     can tell when every earlier report is in although the reports race each other
// Orders are reports a test posts: {page: "notifications_order", instance, seq, name, args}: the
// page calls the command `name` with `args` and answers. The page polls for orders addressed to its
// own instance and carries out each once, in seq order. What happened is listed in the page.
(() => {
  const instance = Math.random().toString(36).slice(2);
  const ipc = window.__GLINTMERE_IPC__;
  const report = (body) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "notifications", instance, origin: location.origin, ...body }) });
  const log = (text) => {
    const item = document.createElement("li");
    item.textContent = text;
    document.getElementById("log").append(item);
  };

  const call = async (name, args) => {
    if (!ipc) return { error: "no invoke function" };
    try {
      return { ok: await ipc.invoke(name, args) };
    } catch (e) {
      return { error: String(e) };
    }
  };

  let received = 0;
  window.addEventListener("glintmere:open-mail", (event) => {
    received += 1;
    log(`open mail ${JSON.stringify(event.detail)}`);
    report({ kind: "open-mail", detail: event.detail, detailJson: JSON.stringify(event.detail),
             cancelable: event.cancelable, received });
  });

  const carryOut = async (order) => {
    const result = await call(order.name, order.args);
    log(`${order.name} ${JSON.stringify(order.args)}: ${JSON.stringify(result)}`);
    return { kind: "answer", name: order.name, result };
  };

  document.getElementById("state").textContent = "ready";
  report({ kind: "loaded", href: location.href })
    .then(() => window.followProbeOrders("notifications_order", instance, carryOut, report, 100));
})();
