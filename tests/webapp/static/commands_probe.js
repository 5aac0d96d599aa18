// Calls every one of the program's sixteen commands with arguments it accepts and reports each
// answer. Where it runs is named by ?tag= (default "hosted"). As the hosted web app's top page it also
// reports argument errors, unknown names and raw-bytes payloads, then opens itself in a frame of
// another origin (tag "cross-frame") and, once that frame has reported, moves window "main" on to the
// accounts site (tag "accounts").
//
// Reports {page: "commands", tag, href, top, results: {name: {ok: value} | {error: text}}, ...}.
(async () => {
  const tag = new URLSearchParams(location.search).get("tag") || "hosted";
  const ipc = window.__GLINTMERE_IPC__;
  const call = async (name, args) => {
    try {
      const value = await ipc.invoke(name, args);
      return { ok: value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value };
    } catch (e) {
      return { error: String(e) };
    }
  };
  const post = (report) =>
    fetch("/api/report", { method: "POST", headers: { "Content-Type": "application/json" },
                           body: JSON.stringify(report) });

  const valid = [
    ["notify_new_mail", { title: "New mail", body: "From Ada", target: { accountId: "a", path: "/x", uid: 7 },
                          sound: "new-mail", code: "123456" }],
    ["notification_sounds"],
    ["set_unread_count", { count: 3 }],
    ["set_download_mode", { mode: "ask" }],
    ["begin_download_batch", { files: [{ url: "https://x.example/1", filename: "a.pdf" }, ["https://x.example/2", "b.pdf"]] }],
    ["choose_save_path", { url: "https://x.example/1", filename: "a.pdf" }],
    ["ready_to_quit"],
    ["desktop_preferences"],
    ["set_app_icon", { icon: "moss", style: "clear" }],
    ["set_window_transparency", { level: "subtle" }],
    ["set_launch_at_login", { enabled: false }],
    ["set_window_theme", { theme: "dark", extra: 1 }],
    ["take_mail_requests"],
    ["read_mail_file", { id: "f1" }],
    ["default_mail_app"],
    ["make_default_mail_app"],
  ];

  const report = { page: "commands", tag, href: location.href, top: window.top === window, results: {} };
  if (!ipc) {
    report.error = "no invoke function";
  } else {
    for (const [name, args] of valid) report.results[name] = await call(name, args);
  }

  if (tag === "hosted" && ipc) {
    report.errors = {
      no_title: await call("notify_new_mail", { body: "b" }),
      bad_uid: await call("notify_new_mail", { title: "t", body: "b", target: { accountId: "a", path: "/x", uid: 0 } }),
      short_target: await call("notify_new_mail", { title: "t", body: "b", target: ["a", "/x"] }),
      bad_sound: await call("notify_new_mail", { title: "t", body: "b", sound: "chime" }),
      negative_count: await call("set_unread_count", { count: -1 }),
      fractional_count: await call("set_unread_count", { count: 1.5 }),
      huge_count: await call("set_unread_count", { count: 4294967296 }),
      zero_count: await call("set_unread_count", { count: 0 }),
      short_batch_file: await call("begin_download_batch", { files: [["https://x.example/1"]] }),
      no_theme: await call("set_window_theme", {}),
      string_enabled: await call("set_launch_at_login", { enabled: "yes" }),
    };
    report.unknown = {};
    for (const name of ["Set_App_Icon", "set_app_icon ", "set_app_ico", "set_window_transparency_", "nothing"])
      report.unknown[name] = await call(name, {});
    report.bytes = {
      set_unread_count: await call("set_unread_count", new Uint8Array([1, 2, 3])),
      notification_sounds: await call("notification_sounds", new Uint8Array([1])),
      ready_to_quit: await call("ready_to_quit", new Uint8Array([1])),
    };
    // Two task commands at once: each settles its own promise.
    report.together = await Promise.all([call("default_mail_app"), call("set_window_theme", {})]);
  }
  await post(report);
  document.getElementById("state").textContent = "done";

  if (tag === "cross-frame") {
    parent.postMessage("commands-reported", "*");
  } else if (tag === "hosted") {
    window.addEventListener("message", (event) => {
      if (event.data === "commands-reported")
        location.href = "http://127.0.0.1:47802/commands_probe.html?tag=accounts";
    });
    const frame = document.createElement("iframe");
    frame.src = "http://127.0.0.1:47803/commands_probe.html?tag=cross-frame";
    document.body.appendChild(frame);
  }
})();
