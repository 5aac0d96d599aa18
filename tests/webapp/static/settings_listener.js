// Reports "glintmere:open-settings" as the page receives it; with data-cancel="yes" it keeps the page
// where it is (preventDefault), as a web app that opens its settings in place would. Each load of the
// page has its own instance, so a reload shows as a new one.
(() => {
  const cancel = document.currentScript.dataset.cancel === "yes";
  const instance = Math.random().toString(36).slice(2);
  const report = (body) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "settings_listener", instance, href: location.href, ...body }) });
  window.addEventListener("glintmere:open-settings", (event) => {
    if (cancel) event.preventDefault();
    report({ event: event.type, cancelable: event.cancelable, detail: event.detail ?? null,
             prevented: event.defaultPrevented });
  });
  report({ event: "loaded" });
})();
