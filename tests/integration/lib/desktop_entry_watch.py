"""desktop_entry_watch.py ENTRY SECONDS (run with Debian's python3, which has GIO's bindings)

Watches the desktop entry ENTRY with a GFileMonitor, as docks watch their launchers' entries, for at
most SECONDS. Prints one JSON object a line: {"watching": true, "entry": …} once the monitor is in
place, then {"event": …, "entry": …} for each event the monitor reports: the event's name and what
GIO reads from the entry at that moment (g_desktop_app_info_new_from_filename): null when it is no valid entry, else its name, icon
(a file icon as {"file": path}, a themed one as {"names": [...]}), MIME types, command line and
whether it is D-Bus activatable."""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def icon_of(icon):
    if isinstance(icon, Gio.FileIcon):
        return {"file": icon.get_file().get_path()}
    if isinstance(icon, Gio.ThemedIcon):
        return {"names": list(icon.get_names())}
    return None if icon is None else {"other": icon.to_string()}


def read_entry(path):
    info = Gio.DesktopAppInfo.new_from_filename(path)
    if info is None:
        return None
    return {"name": info.get_name(), "icon": icon_of(info.get_icon()),
            "types": list(info.get_supported_types() or []), "commandline": info.get_commandline(),
            "dbus": info.get_boolean("DBusActivatable")}


def main():
    path, seconds = sys.argv[1], float(sys.argv[2])
    loop = GLib.MainLoop()
    monitor = Gio.File.new_for_path(path).monitor_file(Gio.FileMonitorFlags.NONE, None)

    def changed(_monitor, _file, _other, event):
        print(json.dumps({"event": event.value_nick, "entry": read_entry(path)}), flush=True)

    monitor.connect("changed", changed)
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    print(json.dumps({"watching": True, "entry": read_entry(path)}), flush=True)
    loop.run()


if __name__ == "__main__":
    main()
