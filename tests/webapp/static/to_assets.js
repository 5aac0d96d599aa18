// First visit: sends window "main" to a path under the program's asset scheme that no built-in page
// has. The start page answers it and, the web app being up, comes back here: the second visit reports.
(async () => {
  const visits = Number(sessionStorage.getItem("visits") || 0) + 1;
  sessionStorage.setItem("visits", String(visits));
  if (visits === 1) {
    location.href = "glintmere://localhost/settings";
    return;
  }
  await fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                               body: JSON.stringify({ page: "to_assets", visits, referrer: document.referrer,
                                                      historyLength: history.length }) });
  document.getElementById("state").textContent = "done";
})();
