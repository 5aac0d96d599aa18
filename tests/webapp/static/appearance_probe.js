// Plays the web app's appearance settings, driven from outside.
//
// Reports (POST /api/report) {page: "appearance", instance, kind, ...}:
//   kind "loaded"  once per load, with prefs: the answer of desktop_preferences ({ok} or {error})
//   kind "called"  for each order: seq, name and result ({ok: value} or {error: text}), and the page's
//                  clock (ms since the epoch) when it called and when the answer came (calledAt, answeredAt)
//   kind "scheme"  when the colour scheme the page is shown in changes
// Every report carries dark: whether the page is shown in the dark colour scheme.
// Orders are reports a test posts: {page: "appearance_order", instance, seq, name, args}; the page
// polls for those addressed to its instance ("*" reaches every instance) and calls each command once,
// in seq order. A page may answer some orders itself instead: window.appearancePageOrders maps such a
// name to a function of the args, whose value is the result's ok. The page styles itself by the transparency: its background is see-through unless the
// level is "off", so the window's material shows, and its colours follow the theme it was told.
//
// With <body data-mode="churn"> (appearance_churn.html) it instead changes the look and the level
// without pause, for ever, and reports {kind: "churning", calls} after its first 20 calls.
(() => {
  const instance = Math.random().toString(36).slice(2);
  const ipc = window.__GLINTMERE_IPC__;
  const darkScheme = matchMedia("(prefers-color-scheme: dark)");
  // Every report says which colour scheme the page is shown in now.
  const report = (body) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "appearance", instance, dark: darkScheme.matches, ...body }) });
  const call = async (name, args) => {
    if (!ipc) return { error: "no invoke function" };
    try {
      return { ok: await ipc.invoke(name, args) };
    } catch (e) {
      return { error: String(e) };
    }
  };
  const show = (prefs) => {
    if (!prefs) return;
    document.documentElement.dataset.level = prefs.transparency;
    document.getElementById("state").textContent =
      `${prefs.icon} ${prefs.iconStyle}, transparency ${prefs.transparency}, launch at login ${prefs.launchAtLogin}`;
  };
  const refresh = async () => {
    const prefs = await call("desktop_preferences");
    show(prefs.ok);
    return prefs;
  };

  const churn = async () => {
    const icons = ["glintmere", "midnight", "slate", "paper", "moss"];
    const styles = ["solid", "frosted", "clear"];
    const levels = ["off", "subtle", "frosted"];
    const pick = (list) => list[Math.floor(Math.random() * list.length)];
    for (let calls = 1; ; calls++) {
      if (calls % 2) await call("set_app_icon", { icon: pick(icons), style: pick(styles) });
      else await call("set_window_transparency", { level: pick(levels) });
      if (calls === 20) report({ kind: "churning", calls });
    }
  };

  const done = new Set();
  const poll = async () => {
    try {
      const reports = await (await fetch("/api/reports")).json();
      const orders = reports
        .filter((r) => r.page === "appearance_order" && (r.instance === instance || r.instance === "*") &&
                       !done.has(r.seq))
        .sort((a, b) => a.seq - b.seq);
      for (const order of orders) {
        done.add(order.seq);
        if (order.name === "set_window_theme" && order.args && order.args.theme !== undefined)
          document.documentElement.dataset.theme = order.args.theme;
        const calledAt = Date.now();
        const own = (window.appearancePageOrders || {})[order.name];
        const result = own ? { ok: own(order.args) } : await call(order.name, order.args);
        const answeredAt = Date.now();
        await refresh();
        await report({ kind: "called", seq: order.seq, name: order.name, result, calledAt, answeredAt });
      }
    } catch (e) {
      // The next round tries again.
    }
    setTimeout(poll, 50);
  };

  darkScheme.addEventListener("change", () => report({ kind: "scheme" }));

  (async () => {
    if (document.body.dataset.mode === "churn") {
      churn();
      return;
    }
    const prefs = await refresh();
    await report({ kind: "loaded", href: location.href, prefs });
    poll();
  })();
})();
