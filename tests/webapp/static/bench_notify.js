// The new-mail notification benchmark's page (bench/notify_mail/): `warm` untimed notify_new_mail
// calls, then, once told to go, `n` timed ones (n from the order), strictly one after another (each
// awaited).
// Each timed call starts right after Date.now() has stepped to a new millisecond, so the time it was
// invoked is known to well under a millisecond on the wall clock, which the notification server
// (another process) reads too; the server notes when each Notify arrives, by its title "bench <i>".
//
// Posts {"page":"bench_notify", "phase":"warm"} after the warm-up, then waits for a report
// {"page":"bench_notify_order", "action":"go", "n"}; posts {"page":"bench_notify", "phase":"done",
// "n", "warm", "invoked": [ms since the epoch, per call], "errors": [{"i", "error"}], "answer"} at the
// end. ?warm= changes the warm-up (50).
(async () => {
  const query = new URLSearchParams(location.search);
  const warm = Number(query.get("warm") || 50);
  const state = document.getElementById("state");
  const ipc = window.__GLINTMERE_IPC__;
  const report = (body) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "bench_notify", ...body }) });

  const nextMillisecond = () => {
    const start = Date.now();
    let now = start;
    while (now === start) now = Date.now();
    return now;
  };
  const send = async (title) => {
    const invoked = nextMillisecond();
    const result = await ipc.invoke("notify_new_mail", { title, body: "Lunch on Friday?" }).then(
      (value) => ({ ok: value === undefined ? null : value }), (error) => ({ error: String(error) }));
    return [invoked, result];
  };
  const ordered = async () => {
    for (;;) {
      const reports = await (await fetch("/api/reports")).json();
      const go = reports.find((r) => r.page === "bench_notify_order" && r.action === "go");
      if (go) return Number(go.n);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };

  if (!ipc) {
    await report({ phase: "done", error: "no invoke function" });
    return;
  }
  state.textContent = "warming up";
  let answer = null;
  for (let i = 0; i < warm; i++) [, answer] = await send(`warm ${i}`);
  await report({ phase: "warm", answer });
  state.textContent = "waiting";
  const n = await ordered();
  state.textContent = "measuring";
  const invoked = [];
  const errors = [];
  for (let i = 0; i < n; i++) {
    const [at, result] = await send(`bench ${i}`);
    invoked.push(at);
    if ("error" in result) errors.push({ i, error: result.error });
    answer = result;
  }
  await report({ phase: "done", n, warm, invoked, errors, answer });
  state.textContent = "done";
})();
