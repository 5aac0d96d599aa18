// Follows one link after another by script (click() with no person behind it, so each is decided at
// the main frame's response or failed load), and reports after each whether this very page (same
// instance) is still the one shown. After a link that must reach the system's default handler it waits
// for the test's go ({"page":"nav_links_go","tag"}), sent once the handler has it: a next click before
// then would cancel a navigation still waiting for its response. None of the links may replace it: outside links go to the
// system's default handler, file:, data: and tel: go nowhere. Last, it moves on to a blob: page
// of its own origin, which must load in place.
(async () => {
  const instance = Math.random().toString(36).slice(2);
  const other = "http://127.0.0.1:47803";
  const steps = [
    { tag: "http-outside", href: other + "/frame.html?tag=outside-http", outside: true },
    { tag: "https-outside", href: "https://example.invalid/outside?from=link", outside: true },
    { tag: "mailto", href: "mailto:ada@example.com?subject=From%20the%20page", outside: true },
    { tag: "file", href: "file:///etc/hostname" },
    { tag: "data", href: "data:text/html,<script>location.href='" + other + "/frame.html?tag=data-loaded'</script>" },
    { tag: "tel", href: "tel:+4930123456" },
    { tag: "new-window-outside", href: "https://example.invalid/new-window", target: "_blank", outside: true },
  ];
  const report = (body) => postReport({ page: "nav_links", instance, href: location.href, ...body });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const go = async (tag) => {
    for (;;) {
      try {
        const reports = await (await fetch("/api/reports", { cache: "no-store" })).json();
        if (reports.some((r) => r.page === "nav_links_go" && r.tag === tag)) return;
      } catch {
        // A navigation that ends in a refusal cancels the page's requests in flight: ask again.
      }
      await pause(100);
    }
  };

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
    await (step.outside ? go(step.tag) : pause(600));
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
