// A page that a person clicks out of (outside_clicks.html). It reports where its targets are, and
// keeps one slow request to its own origin in flight at all times (the test slows /api/health down),
// reporting how each one ended: a click that went out must leave this page, and the request it had
// pending, alone.
(async () => {
  const instance = Math.random().toString(36).slice(2);
  const report = (body) => postReport({ page: "outside_clicks", instance, href: location.href, ...body });
  const centre = (element) => {
    const box = element.getBoundingClientRect();
    return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
  };
  const targets = {};
  for (const id of ["link", "form", "mail", "body"]) targets[id] = centre(document.getElementById(id));
  // The link inside the mail body: the frame's own box, near its top left, where the text is.
  const frame = document.getElementById("body").getBoundingClientRect();
  targets["in-body"] = [Math.round(frame.left + 40), Math.round(frame.top + 28)];
  await report({ step: "loaded", targets });
  console.log("outside_clicks: loaded " + instance);

  const shown = document.getElementById("pending");
  for (let n = 1; ; n++) {
    shown.textContent = String(n);
    try {
      const response = await fetch("/api/health?pending=" + n, { cache: "no-store" });
      await report({ step: "pending", n, ok: response.ok });
    } catch (error) {
      await report({ step: "pending", n, ok: false, error: String(error) });
    }
  }
})();
