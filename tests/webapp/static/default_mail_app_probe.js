// Asks whether the program is the email app, makes it so, and asks again; then makes it so once
// more, now that its desktop entry is in place.
//
// Reports {page: "default_mail_app", href, steps: [[name, {ok: value} | {error: text}], ...]}.
(async () => {
  const ipc = window.__GLINTMERE_IPC__;
  const call = async (name) => {
    try {
      return { ok: await ipc.invoke(name, {}) };
    } catch (e) {
      return { error: String(e) };
    }
  };
  const report = { page: "default_mail_app", href: location.href, steps: [] };
  if (!ipc) {
    report.error = "no invoke function";
  } else {
    for (const name of ["default_mail_app", "make_default_mail_app", "default_mail_app",
                        "make_default_mail_app", "default_mail_app"])
      report.steps.push([name, await call(name)]);
  }
  await fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                               body: JSON.stringify(report) });
  document.getElementById("state").textContent = "done";
})();
