// Plays the hosted web app's root to show where Back leads from it: reports how long the history
// is, goes back, and a moment later reports where it is. A report with "after-back" from the same
// load means this page stayed; arriving anywhere else ends the page before it can say so.
(async () => {
  const load = Math.random().toString(36).slice(2);
  const report = (fields) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "start_back", load, ...fields }) });
  await report({ phase: "loaded", href: location.href, historyLength: history.length });
  history.back();
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await report({ phase: "after-back", href: location.href, historyLength: history.length });
  document.getElementById("state").textContent = "done";
})();
