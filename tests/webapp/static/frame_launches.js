// The parent of frame_launches.html: waits until both script frames have asked for their mail links,
// then asks for one itself, as the main frame's own script (no click), and for another in a new
// window, and reports where the frames and their links are.
(async () => {
  // The mail link this page navigates to is handed out and dropped, and WebKit may take a request in
  // flight with it: postReport sends a cancelled report again.
  const report = (body) => postReport({ page: "frame_launches", href: location.href, ...body });
  const finished = new Set();
  await new Promise((resolve) => {
    window.addEventListener("message", (event) => {
      if (event.data && event.data.finished) finished.add(event.data.finished);
      if (finished.size === 2) resolve();
    });
  });
  const box = (id) => {
    const frame = document.getElementById(id).getBoundingClientRect();
    return [Math.round(frame.left), Math.round(frame.top)];
  };
  location.href = "mailto:main-script@example.com";
  window.open("mailto:main-open@example.com");
  await new Promise((resolve) => setTimeout(resolve, 500));
  await report({ step: "asked", frames: { body: box("body"), cross: box("cross") } });
})();
