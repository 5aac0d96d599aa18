// A page whose whole window is a link to another site (open_after_click.html). Once a person has
// clicked it, a test orders the page to open windows by script, after the click's own event:
//   {page: "open_after_click_order", instance, seq}
// For each order the page
// - calls window.open for its own popup.html?tag=opened and for the other site's
//   frame.html?tag=opened-outside, then clicks, by script, links with target "_blank" to
//   popup.html?tag=clicked and frame.html?tag=clicked-outside;
// - calls window.open for its frame.html?tag=pane with the target "pane", the name of its own frame;
// - has its frame of another origin (frame_opens.html) call window.open, with no click, for that same
//   frame.html?tag=pane, for popup.html?tag=from-frame and for the other site's
//   frame.html?tag=from-frame-outside, under names that no frame has and as "_blank";
// - calls window.open for its own popup.html?tag=named and for the other site's
//   frame.html?tag=named-outside, under names that no frame has.
// Reports {page: "open_after_click", instance, href, kind: "loaded"} once, and for each order
// {kind: "answer", seq, active, sticky, opened, frame}: the page's user activation when it acted
// (transient and sticky), what each of its window.open calls gave back ("null" or "window") and what
// the frame's gave back.
(() => {
  const instance = Math.random().toString(36).slice(2);
  const hosted = location.origin;
  const other = "http://127.0.0.1:47803";
  const report = (body) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "open_after_click", instance, href: location.href, ...body }) });
  const urls = (tag) => ["/popup.html?tag=" + tag, other + "/frame.html?tag=" + tag + "-outside"];

  // The frame of another origin: ready once it says so; asked to open windows, it answers once.
  let frameReady;
  const ready = new Promise((resolve) => { frameReady = resolve; });
  let frameAnswer = null;
  window.addEventListener("message", (event) => {
    if (event.origin !== "http://127.0.0.1:47802") return;
    if (event.data?.ready) frameReady(event.source);
    if (event.data?.opened && frameAnswer) frameAnswer(event.data.opened);
  });
  const frameOpens = async (list) => {
    const frame = await ready;
    const answered = new Promise((resolve) => { frameAnswer = resolve; });
    frame.postMessage({ open: list }, "*");
    return answered;
  };

  let count = 0;
  const carryOut = async () => {
    document.getElementById("orders").textContent = String(++count);
    const activation = navigator.userActivation;
    const answer = { kind: "answer", active: activation ? activation.isActive : null,
                     sticky: activation ? activation.hasBeenActive : null, opened: [] };
    const open = (url, target) => answer.opened.push(window.open(url, target) === null ? "null" : "window");
    for (const url of urls("opened")) open(url);
    for (const url of urls("clicked")) {
      const link = document.createElement("a");
      link.href = url;
      link.target = "_blank";
      document.body.append(link);
      link.click();
      link.remove();
    }
    open("/frame.html?tag=pane", "pane");
    answer.frame = await frameOpens([[hosted + "/frame.html?tag=pane", "from-frame"],
                                     [hosted + "/popup.html?tag=from-frame", "from-frame"],
                                     [other + "/frame.html?tag=from-frame-outside", "from-frame-outside"],
                                     [hosted + "/popup.html?tag=from-frame", "_blank"]]);
    const [own, outside] = urls("named");
    open(own, "glintmere-named");
    open(outside, "elsewhere");
    return answer;
  };

  report({ kind: "loaded" })
    .then(() => window.followProbeOrders("open_after_click_order", instance, carryOut, report, 100));
})();
