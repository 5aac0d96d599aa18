// The demo that scripts/run opens: a small fake inbox whose buttons call the desktop program's page
// commands, showing each call, its reply or its error, and every page event, as they come.
//
// Everything it does is also posted to /api/report as {page: "demo", kind, ...}, so a test can follow
// it: kind "loaded" (with version, the names of the commands it has a button for, and where the side
// panel's buttons are), "call" (name, args), "reply" (name, result: {ok: value} | {error: text}),
// "event" (type, detail), "draft" (a mail request it shows).
(() => {
  const ipc = window.__GLINTMERE_IPC__;
  const origin = location.origin;
  const $ = (id) => document.getElementById(id);

  // ---- The fake mailbox ----

  const attachmentUrl = (name) => `${origin}/demo/attachments/${name}`;
  const messages = [
    { id: 1, from: "Ada Lovelace", subject: "Notes for Thursday", unread: true,
      body: ["Here are the agenda, the budget and a sketch of the engine for Thursday.",
             "Download one, save one where you like, or put all three in one folder."],
      files: ["agenda.txt", "budget.csv", "engine.svg"] },
    { id: 2, from: "Glintmere", subject: "Welcome to the desktop program", unread: false,
      body: ["This page plays the hosted web app. Each button on the right calls one of the program’s " +
             "commands; the activity list below shows the call and what the program answered."],
      files: [] },
    { id: 3, from: "Glintmere Accounts", subject: "Your sign-in code", unread: true, code: "482913",
      body: ["Use 482913 to sign in. A notification about this message carries the code, to copy from it."],
      files: [] },
    { id: 4, from: "Alan Turing", subject: "Lunch on Friday?", unread: true,
      body: ["Shall we have lunch on Friday? I know a place that serves excellent tea."], files: [] },
  ];
  const targetOf = (message) => ({ accountId: "demo", path: `/inbox/${message.id}`, uid: message.id });
  const unreadCount = () => messages.filter((m) => m.unread).length;

  // ---- Activity ----

  const report = (fields) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify({ page: "demo", ...fields }), keepalive: true })
      .catch(() => {});

  const show = (value) => {
    if (value instanceof ArrayBuffer) return `${value.byteLength} bytes`;
    if (value === undefined) return "";
    return JSON.stringify(value);
  };

  const log = (kind, text) => {
    const item = document.createElement("li");
    item.className = kind;
    const time = document.createElement("time");
    time.textContent = new Date().toLocaleTimeString();
    const line = document.createElement("span");
    line.textContent = text;
    item.append(time, line);
    const list = $("log");
    list.prepend(item);
    while (list.children.length > 200) list.lastElementChild.remove();
  };

  // Calls one command; logs and reports the call and its answer; returns {ok} or {error}.
  const call = async (name, args) => {
    log("call", `→ ${name}(${args === undefined ? "" : show(args)})`);
    report({ kind: "call", name, args: args ?? null });
    let result;
    if (!ipc) {
      result = { error: "this page is not inside Glintmere Desktop: there is no program to call" };
    } else {
      try {
        result = { ok: await ipc.invoke(name, args) };
      } catch (e) {
        result = { error: String(e?.message ?? e) };
      }
    }
    if ("ok" in result) log("ok", `← ${name}: ${show(result.ok)}`);
    else log("error", `✗ ${name}: ${result.error}`);
    report({ kind: "reply", name,
             result: result.ok instanceof ArrayBuffer ? { ok: { bytes: result.ok.byteLength } } : result });
    return result;
  };

  // ---- Downloads ----

  // An attachment link, as a person would click it: the server sends it as an attachment, so the
  // web view hands it to the program's downloads.
  const startDownload = (name) => {
    const link = document.createElement("a");
    link.href = attachmentUrl(name);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    log("note", `download started: ${name}`);
  };

  const saveAs = async (name) => {
    const chosen = await call("choose_save_path", { url: attachmentUrl(name), filename: name });
    if (chosen.ok === true) {
      if ($("download-mode").value !== "ask")
        log("note", "the chosen path is used only while the program asks where to save (Downloads section)");
      startDownload(name);
    }
  };

  const downloadAll = async (names) => {
    const batch = await call("begin_download_batch",
                             { files: names.map((name) => ({ url: attachmentUrl(name), filename: name })) });
    if (batch.ok === true) names.forEach(startDownload);
  };

  // ---- The reader ----

  const element = (tag, props = {}, ...children) => {
    const made = Object.assign(document.createElement(tag), props);
    made.append(...children);
    return made;
  };
  const button = (text, action, props = {}) => {
    const made = element("button", { type: "button", textContent: text, ...props });
    made.addEventListener("click", action);
    return made;
  };

  const renderInbox = () => {
    const list = $("messages");
    list.replaceChildren();
    for (const message of messages) {
      const item = element("li", { className: message.unread ? "unread" : "" },
                           element("span", { className: "from", textContent: message.from }),
                           element("span", { className: "subject", textContent: message.subject }));
      item.tabIndex = 0;
      item.dataset.id = message.id;
      item.addEventListener("click", () => openMessage(message.id));
      list.append(item);
    }
    const unread = unreadCount();
    $("unread").textContent = unread ? String(unread) : "";
  };

  const openMessage = (id) => {
    const message = messages.find((m) => m.id === id);
    if (!message) return false;
    message.unread = false;
    renderInbox();
    for (const item of $("messages").children) item.classList.toggle("open", item.dataset.id === String(id));
    const reader = $("reader");
    reader.replaceChildren(
      element("h1", { textContent: message.subject }),
      element("p", { className: "from", textContent: `From ${message.from}` }),
      ...message.body.map((text) => element("p", { textContent: text })));
    if (message.files.length) {
      const files = element("ul", { className: "files" });
      for (const name of message.files) {
        const link = element("a", { href: attachmentUrl(name), textContent: name });
        link.download = name;
        link.addEventListener("click", () => log("note", `download started: ${name}`));
        files.append(element("li", {}, link, " ", button("Save as…", () => saveAs(name))));
      }
      reader.append(files, button("Download all to a folder…", () => downloadAll(message.files)));
    }
    reader.append(element("div", { className: "row" },
      button("Notify me about this", () => notify(message))));
    return true;
  };

  const notify = (message) =>
    call("notify_new_mail", { title: message.from, body: message.subject, target: targetOf(message),
                              sound: "new-mail", code: message.code ?? null });

  // ---- Mail requests: drafts ----

  const showDraft = (request) => {
    const draft = element("article", { className: "draft" }, element("h2", { textContent: "New message" }));
    const field = (label, value) => {
      if (value) draft.append(element("p", {}, element("b", { textContent: `${label} ` }), value));
    };
    let to = null;
    let subject = request.subject;
    let body = request.body;
    if (request.link) {
      try {
        const link = new URL(request.link);
        to = decodeURIComponent(link.pathname);
        subject ??= link.searchParams.get("subject");
        body ??= link.searchParams.get("body");
      } catch {
        to = request.link;
      }
    }
    field("To", to);
    field("Subject", subject);
    if (body) draft.append(element("pre", { textContent: body }));
    for (const file of request.files) {
      offerFile(file.id);
      const preview = element("div", { className: "preview" });
      draft.append(element("p", { className: "file" },
        `${file.name} (${file.type}, ${file.size} bytes) `,
        button("Read", async () => {
          const read = await call("read_mail_file", { id: file.id });
          if (read.ok instanceof ArrayBuffer) showFile(preview, file, read.ok);
        })), preview);
    }
    $("reader").prepend(draft);
    report({ kind: "draft", link: request.link, subject, files: request.files.length });
  };

  const showFile = (preview, file, bytes) => {
    if (file.type.startsWith("image/")) {
      const url = URL.createObjectURL(new Blob([bytes], { type: file.type }));
      preview.replaceChildren(element("img", { src: url, alt: file.name }));
    } else {
      const text = new TextDecoder().decode(bytes.slice(0, 400));
      preview.replaceChildren(element("pre", { textContent: text }));
    }
  };

  // ---- Preferences ----

  const applyPreferences = (prefs) => {
    if (!prefs || typeof prefs !== "object") return;
    if (prefs.icon) $("icon").value = prefs.icon;
    if (prefs.iconStyle) $("icon-style").value = prefs.iconStyle;
    if (prefs.transparency) {
      $("transparency").value = prefs.transparency;
      document.documentElement.dataset.transparency = prefs.transparency;
    }
    if (typeof prefs.launchAtLogin === "boolean") $("launch-at-login").checked = prefs.launchAtLogin;
  };

  const showMailApp = (value) => {
    $("email-app-status").textContent =
      value === true ? "Glintmere is the email app." :
      value === false ? "Another app is the email app." : "The desktop names no email app.";
  };

  // ---- Every command: its button in the side panel, and its row in the table ----

  // What each command is called with by default, and what the page does with the answer.
  const commands = {
    notify_new_mail: {
      args: (variant) => {
        const message = variant === "code" ? messages[2] : messages.find((m) => m.unread) ?? messages[0];
        return { title: message.from, body: message.subject, target: targetOf(message),
                 sound: "new-mail", code: variant === "code" ? message.code : null };
      },
    },
    notification_sounds: {},
    set_unread_count: { args: (variant) => ({ count: variant === "clear" ? 0 : unreadCount() }) },
    set_download_mode: { args: () => ({ mode: $("download-mode").value }) },
    begin_download_batch: {
      args: () => ({ files: messages[0].files.map((name) => ({ url: attachmentUrl(name), filename: name })) }),
      then: (ok, args) => ok === true && args.files.forEach((f) => startDownload(f.filename)),
    },
    choose_save_path: {
      args: () => ({ url: attachmentUrl("budget.csv"), filename: "budget.csv" }),
      then: (ok, args) => ok === true && startDownload(args.filename),
    },
    ready_to_quit: {},
    desktop_preferences: { then: applyPreferences },
    set_app_icon: { args: () => ({ icon: $("icon").value, style: $("icon-style").value }) },
    set_window_transparency: {
      args: () => ({ level: $("transparency").value }),
      then: (ok, args) => { if (ok === null) document.documentElement.dataset.transparency = args.level; },
    },
    set_launch_at_login: {
      args: () => ({ enabled: $("launch-at-login").checked }),
      then: (ok) => { if (typeof ok === "boolean") $("launch-at-login").checked = ok; },
    },
    set_window_theme: {
      args: () => ({ theme: $("theme").value }),
      then: (ok, args) => { if (ok === null) document.documentElement.dataset.theme = args.theme; },
    },
    take_mail_requests: { then: (ok) => Array.isArray(ok) && ok.forEach(showDraft) },
    read_mail_file: { args: () => ({ id: lastFileId ?? "no-such-file" }) },
    default_mail_app: { then: showMailApp },
    make_default_mail_app: { then: (ok) => { if (ok === "done" || ok === "kept") refreshMailApp(); } },
  };
  let lastFileId = null;
  const argInputs = {};
  // The table offers the newest shared file to read.
  const offerFile = (id) => {
    lastFileId = id;
    if (argInputs.read_mail_file) argInputs.read_mail_file.value = JSON.stringify({ id });
  };

  const run = async (name, args) => {
    const result = await call(name, args);
    if ("ok" in result) commands[name].then?.(result.ok, args);
    return result;
  };
  const refreshMailApp = () => run("default_mail_app");
  const takeRequests = () => run("take_mail_requests");

  for (const trigger of document.querySelectorAll("[data-call]")) {
    const name = trigger.dataset.call;
    trigger.type = "button";
    trigger.addEventListener("click", () => run(name, commands[name].args?.(trigger.dataset.variant)));
  }
  $("download-mode").addEventListener("change", () => run("set_download_mode", commands.set_download_mode.args()));
  const setIcon = () => run("set_app_icon", commands.set_app_icon.args());
  $("icon").addEventListener("change", setIcon);
  $("icon-style").addEventListener("change", setIcon);
  $("transparency").addEventListener("change",
    () => run("set_window_transparency", commands.set_window_transparency.args()));
  $("theme").addEventListener("change", () => run("set_window_theme", commands.set_window_theme.args()));
  $("launch-at-login").addEventListener("change",
    () => run("set_launch_at_login", commands.set_launch_at_login.args()));
  $("clear-log").addEventListener("click", () => $("log").replaceChildren());

  const table = $("commands");
  for (const name of Object.keys(commands)) {
    const args = commands[name].args?.();
    const input = element("textarea", { rows: 2, spellcheck: false,
                                        value: args === undefined ? "" : JSON.stringify(args) });
    input.placeholder = "no arguments";
    argInputs[name] = input;
    const answer = element("div", { className: "answer" });
    const go = button("Call", async () => {
      let given;
      try {
        given = input.value.trim() ? JSON.parse(input.value) : undefined;
      } catch (e) {
        answer.textContent = `not JSON: ${e.message}`;
        answer.className = "answer error";
        return;
      }
      answer.textContent = "…";
      const result = await run(name, given);
      answer.textContent = "ok" in result ? show(result.ok) || "(no value)" : result.error;
      answer.className = "ok" in result ? "answer ok" : "answer error";
    });
    go.dataset.command = name;
    table.append(element("div", { className: "command" },
                         element("div", { className: "row" }, element("code", { textContent: name }), go),
                         input, answer));
  }

  // ---- Page events ----

  window.addEventListener("glintmere:mail-request", () => {
    log("event", "glintmere:mail-request: mail requests are waiting");
    report({ kind: "event", type: "glintmere:mail-request", detail: null });
    takeRequests();
  });
  window.addEventListener("glintmere:open-mail", (event) => {
    log("event", `glintmere:open-mail ${show(event.detail)}`);
    report({ kind: "event", type: "glintmere:open-mail", detail: event.detail ?? null });
    const id = Number(String(event.detail?.path ?? "").split("/").pop());
    if (!openMessage(id)) log("note", "no message of the demo inbox has that path");
  });
  window.addEventListener("glintmere:open-settings", (event) => {
    // Settings open in place, so the page keeps what it shows.
    event.preventDefault();
    log("event", "glintmere:open-settings: the Looks section is the demo’s settings");
    report({ kind: "event", type: "glintmere:open-settings", detail: event.detail ?? null });
    const looks = $("looks");
    looks.scrollIntoView({ block: "center" });
    looks.classList.remove("flash");
    void looks.offsetWidth;
    looks.classList.add("flash");
  });
  window.addEventListener("glintmere:quit", (event) => {
    const hold = $("hold-quit").checked;
    log("event", `glintmere:quit${hold ? ": saving drafts for 3 s first" : ""}`);
    report({ kind: "event", type: "glintmere:quit", detail: null, held: hold });
    if (hold) {
      event.preventDefault();
      setTimeout(() => call("ready_to_quit"), 3000);
    }
  });

  // ---- Start ----

  renderInbox();
  openMessage(2);
  (async () => {
    let version = null;
    if (ipc) {
      try {
        version = await ipc.invoke("core:app|version");
        $("version").textContent = `Glintmere Desktop ${version}`;
      } catch (e) {
        log("error", `✗ core:app|version: ${e?.message ?? e}`);
      }
    } else {
      $("version").textContent = "not inside Glintmere Desktop";
    }
    // Where the side panel's buttons are (CSS pixels of the window), so a test can click them.
    const buttons = {};
    for (const trigger of document.querySelectorAll("[data-call]:not([data-variant])")) {
      const box = trigger.getBoundingClientRect();
      buttons[trigger.dataset.call] ??= [box.x, box.y, box.width, box.height].map(Math.round);
    }
    report({ kind: "loaded", version, buttons,
             commands: [...table.querySelectorAll("[data-command]")].map((b) => b.dataset.command) });
    // What waited for the page (a link the program was started with), and what the panels show.
    await takeRequests();
    await run("desktop_preferences");
    await run("default_mail_app");
  })();
})();
