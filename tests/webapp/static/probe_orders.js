// Orders for probe pages: a test posts reports {page: <orderPage>, instance, seq, ...} and the page
// carries out each one addressed to its own instance once, one after another, in seq order, polling
// every `interval` ms. `carryOut(order)` does the work and returns what to report back
// (`report({seq, ...answer})`); a failure while polling is reported as {kind: "probe-error", error}.
window.followProbeOrders = (orderPage, instance, carryOut, report, interval) => {
  const done = new Set();
  const poll = async () => {
    try {
      const reports = await (await fetch("/api/reports")).json();
      const orders = reports
        .filter((r) => r.page === orderPage && r.instance === instance && !done.has(r.seq))
        .sort((a, b) => a.seq - b.seq);
      for (const order of orders) {
        done.add(order.seq);
        await report({ seq: order.seq, ...(await carryOut(order)) });
      }
    } catch (e) {
      await report({ kind: "probe-error", error: String(e) });
    }
    setTimeout(poll, interval);
  };
  poll();
};
