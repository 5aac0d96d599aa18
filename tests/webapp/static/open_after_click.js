// A page whose whole window is a link to another site (open_after_click.html). Once a person has
// clicked it, a test orders the page to open windows by script, after the click's own event:
//   {page: "open_after_click_order", instance, seq}
// The page calls window.open for its own popup.html?tag=opened and for the other site's
// frame.html?tag=opened-outside, then clicks, by script, links with target "_blank" to
// popup.html?tag=clicked and frame.html?tag=clicked-outside.
// Reports {page: "open_after_click", instance, href, kind: "loaded"} once, and for each order
// {kind: "answer", seq, active, sticky, opened}: the page's user activation when it acted (transient
// and sticky) and what each window.open gave back ("null" or "window").
(() => {
  const instance = Math.random().toString(36).slice(2);
  const other = "http://127.0.0.1:47803";
  const report = (body) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "open_after_click", instance, href: location.href, ...body }) });
  const urls = (tag) => ["/popup.html?tag=" + tag, other + "/frame.html?tag=" + tag + "-outside"];
  let count = 0;

  const carryOut = async () => {
    document.getElementById("orders").textContent = String(++count);
    const activation = navigator.userActivation;
    const answer = { kind: "answer", active: activation ? activation.isActive : null,
                     sticky: activation ? activation.hasBeenActive : null, opened: [] };
    for (const url of urls("opened")) answer.opened.push(window.open(url) === null ? "null" : "window");
    for (const url of urls("clicked")) {
      const link = document.createElement("a");
      link.href = url;
      link.target = "_blank";
      document.body.append(link);
      link.click();
      link.remove();
    }
    return answer;
  };

  report({ kind: "loaded" })
    .then(() => window.followProbeOrders("open_after_click_order", instance, carryOut, report, 100));
})();
