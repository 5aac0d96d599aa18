// Times handing a shared file's bytes to the page: read_mail_file({id}) from the invoke until the
// ArrayBuffer is in hand, for one file after another. For each: take_mail_requests is asked
// every 10 ms until a request with a file arrives (untimed), then the file is read (timed), then its
// bytes are checked against the pattern the harness writes (byte i is i % 251; untimed), and
// {"page":"bench_mail_file", "transfer": i, "ms", "bytes", "content_ok", "clock_step_us"} is posted
// to /api/report, or {"page":"bench_mail_file", "transfer": i, "error"} when something failed. The
// harness answers each report by handing over the next file, and ends the program when it has enough.
(async () => {
  const state = document.getElementById("state");
  const invoke = (command, args) => window.__GLINTMERE_IPC__.invoke(command, args);
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const report = (body) => fetch("/api/report", {
    method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ page: "bench_mail_file", ...body }) });

  // The smallest step performance.now() takes here, so that a reader knows the figures' grain.
  function clockStep() {
    let step = Infinity;
    for (let i = 0; i < 20; i++) {
      const a = performance.now();
      let b = a;
      while (b === a) b = performance.now();
      step = Math.min(step, b - a);
    }
    return Math.round(step * 1000);
  }

  async function nextFile() {
    for (;;) {
      const requests = await invoke("take_mail_requests");
      for (const request of requests) {
        if (request.files && request.files.length) return request.files[0];
      }
      await pause(10);
    }
  }

  function contentOk(buffer) {
    const bytes = new Uint8Array(buffer);
    for (let i = 0; i < bytes.length; i++) {
      if (bytes[i] !== i % 251) return false;
    }
    return true;
  }

  const clock_step_us = clockStep();
  for (let transfer = 1; ; transfer++) {
    try {
      if (!window.__GLINTMERE_IPC__) throw new Error("no invoke function");
      state.textContent = "waiting for file " + transfer;
      const file = await nextFile();
      state.textContent = "reading file " + transfer;
      const start = performance.now();
      const buffer = await invoke("read_mail_file", { id: file.id });
      const ms = performance.now() - start;
      if (!(buffer instanceof ArrayBuffer)) throw new Error("the answer is not an ArrayBuffer");
      await report({ transfer, ms, bytes: buffer.byteLength, listed_size: file.size,
                     content_ok: contentOk(buffer), clock_step_us });
    } catch (e) {
      await report({ transfer, error: String(e) });
    }
  }
})();
