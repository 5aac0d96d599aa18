// Calls the program with large payloads when the test orders it, from the hosted page itself ("top")
// or from the frame of another origin inside it ("frame"). The test posts orders {"page":"ipc_body_order",
// "seq", "where", "command", "mib"}; the page they name answers each with {"page":"ipc_body", "step":
// "answered", "seq", "where", "command", "mib", "answer": {"ok"}|{"error"}, "ms"}.
(async () => {
  const where = window.top === window ? "top" : "frame";
  const post = (body) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "ipc_body", where, ...body }) });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const done = new Set();
  await post({ step: "ready" });
  for (;;) {
    const reports = await (await fetch("/api/reports", { cache: "no-store" })).json();
    const order = reports.find((r) => r.page === "ipc_body_order" && r.where === where && !done.has(r.seq));
    if (!order) {
      await pause(100);
      continue;
    }
    done.add(order.seq);
    const payload = new Uint8Array(order.mib * 1024 * 1024).fill(0x61);
    const started = performance.now();
    let answer;
    try {
      answer = { ok: await window.__GLINTMERE_IPC__.invoke(order.command, payload) };
    } catch (error) {
      answer = { error: String(error) };
    }
    const ms = Math.round(performance.now() - started);
    document.getElementById("state").textContent = order.command + ": " + JSON.stringify(answer);
    await post({ step: "answered", seq: order.seq, command: order.command, mib: order.mib, answer, ms });
  }
})();
