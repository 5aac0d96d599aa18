// Follows one link after another by script (click() with no person behind it, so each is decided at
// the main frame's response or failed load), and reports after each whether this very page (same
// instance) is still the one shown. None of the links may replace it: outside links go to the
// system's default handler, file:, data: and tel: go nowhere. Last, it moves on to a blob: page
// of its own origin, which must load in place.
(async () => {
  const instance = Math.random().toString(36).slice(2);
  const other = "http://127.0.0.1:47803";
  const steps = [
    { tag: "http-outside", href: other + "/frame.html?tag=outside-http" },
    { tag: "https-outside", href: "https://example.invalid/outside?from=link" },
    { tag: "mailto", href: "mailto:ada@example.com?subject=From%20the%20page" },
    { tag: "file", href: "file:///etc/hostname" },
    { tag: "data", href: "data:text/html,<script>location.href='" + other + "/frame.html?tag=data-loaded'</script>" },
    { tag: "tel", href: "tel:+4930123456" },
    { tag: "new-window-outside", href: "https://example.invalid/new-window", target: "_blank" },
  ];
  const report = (body) => postReport({ page: "nav_links", instance, href: location.href, ...body });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  await report({ step: "loaded" });
  const list = document.getElementById("links");
  for (const step of steps) {
    const item = document.createElement("li");
    const link = document.createElement("a");
    link.href = step.href;
    link.textContent = step.tag;
    if (step.target) link.target = step.target;
    item.append(link);
    list.append(item);
    link.click();
    await pause(600);
    await report({ step: step.tag });
  }
  document.getElementById("state").textContent = "done";
  document.documentElement.dataset.state = "done";
  await pause(2000);  // time for a look at the page before it moves on

  // A page made by this page carries its origin and may replace it.
  const html = "<!doctype html><title>blob</title><script>fetch('" + location.origin + "/api/report', " +
               "{ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(" +
               "{ page: 'blob', href: location.href, origin: location.origin }) });</script>";
  location.href = URL.createObjectURL(new Blob([html], { type: "text/html" }));
})();
