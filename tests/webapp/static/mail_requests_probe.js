// Plays the part of the web app that writes new messages from mail requests, driven from outside.
//
// Reports (POST /api/report) {page: "mail_requests", instance, origin, kind, ...}:
//   kind "loaded"  once per load, with href
//   kind "event"   for each "glintmere:mail-request" the window receives, with type and cancelable
//   kind "taken"   the answer of take_mail_requests: result {ok: [request...]} or {error: text}; a
//                  link, subject or body longer than 65536 characters as {length, sha256} of its
//                  UTF-8 bytes, as reports take at most 1 MiB
//   kind "read"    the answer of read_mail_file for id: result {ok: {length, sha256}} or {error: text}
// Orders are reports a test posts: {page: "mail_requests_order", instance, seq, action, ...} with
// action "take", "read" (with id) or "go" (with url: the window moves there). The page polls for
// orders addressed to its own instance and carries out each once, one after another, in seq order.
// The requests it takes are shown in the page, so a screenshot shows what arrived.
(() => {
  const instance = Math.random().toString(36).slice(2);
  const ipc = window.__GLINTMERE_IPC__;
  const report = (body) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "mail_requests", instance, origin: location.origin, ...body }) });

  const call = async (name, args) => {
    if (!ipc) return { error: "no invoke function" };
    try {
      return { ok: await ipc.invoke(name, args) };
    } catch (e) {
      return { error: String(e) };
    }
  };

  const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");

  const reportable = async (text) => {
    if (typeof text !== "string" || text.length <= 65536) return text;
    const bytes = new TextEncoder().encode(text);
    return { length: bytes.byteLength, sha256: hex(await crypto.subtle.digest("SHA-256", bytes)) };
  };
  const reportableRequest = async (request) => ({
    ...request,
    link: await reportable(request.link),
    subject: await reportable(request.subject),
    body: await reportable(request.body),
  });

  const show = (requests) => {
    const list = document.getElementById("requests");
    for (const request of requests) {
      const item = document.createElement("li");
      const line = (cls, text) => {
        const element = document.createElement("div");
        element.className = cls;
        element.textContent = text;
        item.append(element);
      };
      if (request.link !== null) line("link", request.link);
      if (request.subject !== null) line("subject", request.subject);
      if (request.body !== null) line("body", request.body);
      for (const file of request.files) line("file", `attached: ${file.name} (${file.type}, ${file.size} bytes)`);
      list.append(item);
    }
    document.getElementById("state").textContent = `${list.children.length} request(s) taken`;
  };

  const actions = {
    take: async () => {
      const result = await call("take_mail_requests");
      if (!result.ok) return { kind: "taken", result };
      show(result.ok);
      return { kind: "taken", result: { ok: await Promise.all(result.ok.map(reportableRequest)) } };
    },
    read: async (order) => {
      const result = await call("read_mail_file", { id: order.id });
      if (!("ok" in result)) return { kind: "read", id: order.id, result };
      const value = result.ok;
      if (!(value instanceof ArrayBuffer)) return { kind: "read", id: order.id, result: { notBytes: value } };
      const digest = await crypto.subtle.digest("SHA-256", value);
      return { kind: "read", id: order.id, result: { ok: { length: value.byteLength, sha256: hex(digest) } } };
    },
    go: async (order) => {
      location.href = order.url;
      return { kind: "going", url: order.url };
    },
  };

  window.addEventListener("glintmere:mail-request", (event) => {
    report({ kind: "event", type: event.type, cancelable: event.cancelable });
  });

  const carryOut = async (order) => {
    const action = actions[order.action];
    return action ? await action(order) : { kind: "unknown-order", action: order.action };
  };

  report({ kind: "loaded", href: location.href })
    .then(() => window.followProbeOrders("mail_requests_order", instance, carryOut, report, 150));
})();
