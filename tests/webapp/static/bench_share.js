// The share hand-over benchmark's page: takes mail requests as soon as the window is told of them
// (and every 50 ms, for one that came before the listener), and posts for each request it took
// {"page":"bench_share", "t": Date.now() when take_mail_requests answered, "subject", "files", "bytes"}.
(() => {
  const state = document.getElementById("state");
  const report = (body) => fetch("/api/report", {
    method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ page: "bench_share", ...body }) });

  let taking = false;
  let again = false;
  async function take() {
    if (taking) {
      again = true;
      return;
    }
    taking = true;
    do {
      again = false;
      try {
        const requests = await window.__GLINTMERE_IPC__.invoke("take_mail_requests");
        const t = Date.now();
        for (const request of requests) {
          const bytes = request.files.reduce((sum, file) => sum + file.size, 0);
          state.textContent = `took "${request.subject}": ${request.files.length} files, ${bytes} bytes`;
          await report({ t, subject: request.subject, files: request.files.length, bytes });
        }
      } catch (e) {
        await report({ error: String(e) });
      }
    } while (again);
    taking = false;
  }

  window.addEventListener("glintmere:mail-request", take);
  setInterval(take, 50);
  report({ kind: "loaded" });
})();
