// Reports what the program gave this page: its globals, its user agent and whether it may call the
// program. The page named by data-page; extra fields come from the query (?tag=…).
(async () => {
  const me = document.currentScript;
  const report = {
    page: me.dataset.page,
    href: location.href,
    tag: new URLSearchParams(location.search).get("tag"),
    origin: window.__GLINTMERE_ORIGIN__ ?? null,
    titlebar: window.__GLINTMERE_TITLEBAR__ ?? null,
    ua: navigator.userAgent,
    top: window.top === window,
  };
  const ipc = window.__GLINTMERE_IPC__;
  if (!ipc) {
    report.version = { error: "no invoke function" };
  } else {
    try {
      report.version = await ipc.invoke("core:app|version");
    } catch (e) {
      report.version = { error: String(e) };
    }
  }
  await fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                               body: JSON.stringify(report) });
  document.getElementById("state").textContent = "done";
  document.documentElement.dataset.state = "done";
})();
