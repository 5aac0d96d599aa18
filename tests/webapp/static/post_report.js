// postReport(body): posts one report to the test web app. A navigation that the page starts may cancel
// the page's requests in flight; a report it cancels is sent again (up to five times, 200 ms apart), so
// a page that stays still tells what it saw.
window.postReport = async (body) => {
  const text = JSON.stringify(body);
  for (let attempt = 1; ; attempt++) {
    try {
      return await fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" }, body: text });
    } catch (error) {
      if (attempt === 5) throw error;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
};
