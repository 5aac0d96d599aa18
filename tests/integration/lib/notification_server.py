"""A recording notification server on the test's private session bus (run-isolated gives each test
one), playing the desktop's org.freedesktop.Notifications, and a recorder of the Unity launcher-entry
signals that docks read badges from. Python 3 with GLib's introspection bindings (python3-gi).

    server = NotificationServer(capabilities=("actions", "body", "sound"))
    note = server.wait_for_notifications(1)[0]     # a dict: id, app_name, summary, body, actions, hints,
                                                   # hint_types, sender, arrived (monotonic), arrived_wall
    server.emit_token(note["id"], "token"); server.emit_action(note["id"], "default")
    server.emit_closed(note["id"], 2)
    server.launcher_updates()                      # [{"sender", "uri", "properties", "types"}]
    server.forget()                                # drops what was recorded
    server.stop()

With own_name=False it records launcher-entry signals only, and no notification server is on the bus.
Everything runs on a thread of the server's own, with its own bus connection.
"""

import os
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"

INTROSPECTION = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>"""


class NotificationServer:
    def __init__(self, capabilities=("actions", "body", "sound"), own_name=True, close_after_notify=False):
        """`close_after_notify`: report each notification closed (expired) right after answering it, as
        a server whose bubbles time out at once would."""
        self.capabilities = list(capabilities)
        self.close_after_notify = close_after_notify
        self._lock = threading.Condition()
        self._notifications = []
        self._updates = []
        self._calls = []
        self._next_id = 0
        self._ready = False
        self._error = None
        self._context = GLib.MainContext()
        self._loop = GLib.MainLoop(self._context)
        self._thread = threading.Thread(target=self._run, args=(own_name,), daemon=True)
        self._thread.start()
        with self._lock:
            if not self._lock.wait_for(lambda: self._ready or self._error, 30):
                raise TimeoutError("the notification server did not start")
        if self._error:
            raise RuntimeError(self._error)

    # -- what arrived -----------------------------------------------------------------------------

    def notifications(self):
        with self._lock:
            return list(self._notifications)

    def calls(self):
        """Every method called, by name, in order."""
        with self._lock:
            return list(self._calls)

    def wait_for_notifications(self, count, timeout=30):
        with self._lock:
            if not self._lock.wait_for(lambda: len(self._notifications) >= count, timeout):
                raise TimeoutError(f"{len(self._notifications)} of {count} notifications arrived: {self._notifications}")
            return list(self._notifications)

    def launcher_updates(self):
        with self._lock:
            return list(self._updates)

    def wait_for_launcher_updates(self, count, timeout=30):
        with self._lock:
            if not self._lock.wait_for(lambda: len(self._updates) >= count, timeout):
                raise TimeoutError(f"{len(self._updates)} of {count} launcher updates arrived: {self._updates}")
            return list(self._updates)

    # -- what a person's clicks make a server send ------------------------------------------------

    def emit_action(self, notification_id, action):
        self._emit("ActionInvoked", GLib.Variant("(us)", (notification_id, action)))

    def emit_token(self, notification_id, token):
        self._emit("ActivationToken", GLib.Variant("(us)", (notification_id, token)))

    def emit_closed(self, notification_id, reason):
        self._emit("NotificationClosed", GLib.Variant("(uu)", (notification_id, reason)))

    def stop(self):
        self._invoke(self._loop.quit)
        self._thread.join(10)

    # -- the server's thread ----------------------------------------------------------------------

    def _invoke(self, function):
        done = threading.Event()

        def call():
            function()
            done.set()
            return GLib.SOURCE_REMOVE

        self._context.invoke_full(GLib.PRIORITY_DEFAULT, call)
        if threading.current_thread() is not self._thread:
            done.wait(10)

    def _emit(self, member, parameters):
        self._invoke(lambda: self._connection.emit_signal(None, PATH, NAME, member, parameters))
        self._invoke(lambda: self._connection.flush_sync(None))

    def _run(self, own_name):
        self._context.push_thread_default()
        try:
            self._connection = Gio.DBusConnection.new_for_address_sync(
                os.environ["DBUS_SESSION_BUS_ADDRESS"],
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            self._connection.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                                              Gio.DBusSignalFlags.NONE, self._on_update)
            if own_name:
                node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
                self._connection.register_object(PATH, node.interfaces[0], self._on_call, None, None)
                reply = self._connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "RequestName",
                                                   GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"),
                                                   Gio.DBusCallFlags.NONE, -1, None)
                if reply.unpack()[0] != 1:
                    raise RuntimeError(f"could not own {NAME}: {reply.unpack()}")
            # Once the subscription's match rule is in place on the bus (a round trip after it).
            self._connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetId", None, None, Gio.DBusCallFlags.NONE, -1, None)
            with self._lock:
                self._ready = True
                self._lock.notify_all()
        except Exception as error:  # reported to the thread that made the server
            with self._lock:
                self._error = f"notification server: {error}"
                self._lock.notify_all()
            return
        self._loop.run()
        self._connection.close_sync(None)
        self._context.pop_thread_default()

    def _on_update(self, connection, sender, path, interface, member, parameters):
        uri, properties = parameters.unpack()
        with self._lock:
            self._updates.append({"sender": sender, "path": path, "uri": uri, "properties": properties,
                                  "types": {k: parameters.get_child_value(1).lookup_value(k, None).get_type_string()
                                            for k in properties},
                                  "arrived": time.monotonic()})
            self._lock.notify_all()

    def forget(self):
        """Drops what was recorded so far."""
        with self._lock:
            self._notifications.clear()
            self._updates.clear()
            self._calls.clear()

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        arrived, arrived_wall = time.monotonic(), time.time()
        with self._lock:
            self._calls.append(method)
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, timeout = parameters.unpack()
            with self._lock:
                self._next_id += 1
                hint_values = parameters.get_child_value(6)
                note = {"id": self._next_id, "app_name": app_name, "replaces_id": replaces_id, "app_icon": app_icon,
                        "summary": summary, "body": body, "actions": actions, "hints": hints,
                        "hint_types": {k: hint_values.lookup_value(k, None).get_type_string() for k in hints},
                        "expire_timeout": timeout, "sender": sender, "arrived": arrived,
                        "arrived_wall": arrived_wall}
                self._notifications.append(note)
                self._lock.notify_all()
            invocation.return_value(GLib.Variant("(u)", (note["id"],)))
            if self.close_after_notify:
                connection.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (note["id"], 1)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recording server", "glintmere tests", "1", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
            connection.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (parameters[0], 3)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def name_owner(name):
    """The unique name that owns `name` on the session bus, or None."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    try:
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetNameOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(s)"),
                              Gio.DBusCallFlags.NONE, -1, None)
    except GLib.Error:
        return None
    return reply.unpack()[0]


def server_capabilities():
    """What the notification server on the session bus says it can do."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync(NAME, PATH, NAME, "GetCapabilities", None, GLib.VariantType("(as)"),
                          Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]
