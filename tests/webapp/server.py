#!/usr/bin/env python3
"""Loopback stand-in for the hosted web app, used by the integration tests.

Listens on several 127.0.0.1 ports at once (each port is its own origin), serves the same static
pages on every port and a few JSON endpoints; see README.md beside this file for the endpoints and
the run-time controls. Prints "ready" on stdout once every port listens; exits 0 on SIGTERM/SIGINT.
Standard library only, so it runs wherever the tests run.
"""

import argparse
import ctypes
import json
import os
import re
import signal
import socket
import sys
import threading
import time
import urllib.parse
from http import HTTPStatus
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

DEFAULT_PORTS = (47801, 47802, 47803)
STATIC_DIR = Path(__file__).resolve().parent / "static"
# The program's built-in start page, served under /loader/ so test pages can run its script.
LOADER_DIR = Path(__file__).resolve().parent.parent.parent / "loader"
DEFAULT_ROOT = "app.html"
ROOT_NAME = re.compile(r"[A-Za-z0-9_-]+\.html")
MAX_BODY = 1 << 20
# The program's update endpoint: /api/desktop/update/{{target}}/{{arch}}/{{current_version}}.
UPDATE_PATH = re.compile(r"/api/desktop/update/[^/]+/[^/]+/[^/]+")
UPDATE_FILE = re.compile(r"/updates/([A-Za-z0-9._-]+)")
ATTACHMENTS = "/demo/attachments/"
FILE_NAME = re.compile(r"[A-Za-z0-9_-][A-Za-z0-9._-]*")
# Made-up attachments of any size and name, for the download tests (see README.md).
MADE_ATTACHMENTS = "/att/"
MAX_ATTACHMENT = 1 << 30


class State:
    """Everything the tests can observe or change, shared by every port."""

    def __init__(self):
        self.lock = threading.Lock()
        # Held health answers wait on this until the hold is lifted.
        self.health_released = threading.Condition(self.lock)
        self.reports = []
        # Every request but those for /__requests itself, in arrival order (see log_request).
        self.requests = []
        with self.lock:
            self.reset_health()
        # The page served for "/" at start and after a reset (--root).
        self.default_root = DEFAULT_ROOT
        self.root = DEFAULT_ROOT
        self.reset_update()

    def reset_update(self):
        # No update on offer: a background check of any test's program finds nothing.
        self.update = {"status": 204}

    def reset_health(self):
        """Called with the lock held."""
        self.health_status = 200
        self.health_delay_ms = 0
        self.health_down = False
        self.set_health_hold(False)

    def set_health_hold(self, hold):
        """Called with the lock held."""
        self.health_hold = hold
        if not hold:
            self.health_released.notify_all()

    def health_snapshot(self):
        return {"status": self.health_status, "delay_ms": self.health_delay_ms,
                "down": self.health_down, "hold": self.health_hold}


class Server(ThreadingHTTPServer):
    # Handler threads must never keep the process (or a port close) waiting.
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that hangs up early (a page navigated away, a test that read only the status
        # line) is normal here; anything else is a fault in this server and keeps its traceback.
        if isinstance(sys.exc_info()[1], ConnectionError):
            sys.stderr.write(f"[webapp] {self.server_address[1]} client hung up\n")
        else:
            super().handle_error(request, client_address)


class Listeners:
    """One HTTP server per port; a port can be closed (refused) and reopened at run time."""

    def __init__(self, state, ports):
        self.state = state
        self.ports = list(ports)
        self.lock = threading.Lock()
        self.servers = {}

    def open(self, port):
        try:
            server = Server(("127.0.0.1", port), Handler)
        except OSError as e:
            raise OSError(e.errno, f"port {port}: {e.strerror}") from None
        server.webapp = self
        # The poll interval bounds how long closing a port (and so stopping) takes.
        threading.Thread(target=server.serve_forever, args=(0.05,), name=f"port-{port}",
                         daemon=True).start()
        self.servers[port] = server

    def close(self, port):
        server = self.servers.pop(port)
        server.shutdown()
        server.server_close()

    def open_all(self):
        for port in self.ports:
            self.open(port)

    def close_all(self):
        with self.lock:
            closers = [threading.Thread(target=self.close, args=(port,))
                       for port in list(self.servers)]
            for closer in closers:
                closer.start()
            for closer in closers:
                closer.join()

    def set_refused(self, refused):
        """Closes the listening socket of every port in `refused` and reopens the others."""
        unknown = [p for p in refused if p not in self.ports]
        if unknown:
            raise ValueError(f"not a port of this server: {unknown}")
        with self.lock:
            for port in self.ports:
                if port in refused and port in self.servers:
                    # shutdown() waits for serve_forever to return, which runs on another
                    # thread; the request being handled here is on its own thread.
                    self.close(port)
                elif port not in refused and port not in self.servers:
                    self.open(port)

    def refused(self):
        return [p for p in self.ports if p not in self.servers]


class Handler(SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "GlintmereTestWebApp/1"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=str(STATIC_DIR), **kwargs)

    @property
    def webapp(self):
        return self.server.webapp

    @property
    def state(self):
        return self.server.webapp.state

    def path_only(self):
        return self.path.split("?", 1)[0].split("#", 1)[0]

    def log_message(self, format, *args):
        pass

    def parse_request(self):
        # Noted as soon as the request line and headers are in, before any delay of the answer
        # and before a route rewrites the path; log_request adds the status and when it was sent.
        arrived = time.monotonic()
        self.request_entry = None
        self.report_about = ()
        if not super().parse_request():
            return False
        path = self.path_only()
        if path != "/__requests":
            self.request_entry = {"port": self.server.server_address[1], "method": self.command,
                                  "path": path, "arrived": arrived, "status": None,
                                  "answered": None}
            with self.state.lock:
                self.state.requests.append(self.request_entry)
        return True

    def log_request(self, code="-", size="-"):
        code = getattr(code, "value", code)
        port = self.server.server_address[1]
        # What a report is about, so the log alone shows what a page did (scripts/run's web app runs
        # where no test can ask it for its reports).
        about = "".join(f" {key}={value}" for key, value in getattr(self, "report_about", ())
                        if isinstance(value, str) and value.isprintable() and len(value) <= 40)
        sys.stderr.write(f"[webapp] {port} {self.command} {self.path_only()} {code}{about}\n")
        entry = getattr(self, "request_entry", None)
        if entry is not None:
            with self.state.lock:
                entry["status"] = code
                entry["answered"] = time.monotonic()

    def end_headers(self):
        # Tests reload the same pages many times; a cached copy would hide a changed file.
        self.send_header("Cache-Control", "no-store")
        # The demo's attachments are downloads, as a mail service sends them.
        name = self.path_only()[len(ATTACHMENTS):]
        if self.path_only().startswith(ATTACHMENTS) and FILE_NAME.fullmatch(name):
            self.send_header("Content-Disposition", f'attachment; filename="{name}"')
        super().end_headers()

    def send_json(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_json(self):
        """The request's JSON body, or None after an error reply has been sent."""
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            self.send_json(HTTPStatus.BAD_REQUEST, {"error": "bad Content-Length"})
            return None
        if length == 0:
            self.send_json(HTTPStatus.BAD_REQUEST, {"error": "a JSON body is required"})
            return None
        try:
            return json.loads(self.rfile.read(length))
        except (ValueError, UnicodeDecodeError) as e:
            self.send_json(HTTPStatus.BAD_REQUEST, {"error": f"body is not JSON: {e}"})
            return None

    def drop_connection(self):
        """Ends the connection without any reply, as a server that went away mid-request."""
        self.close_connection = True
        self.log_request("dropped")
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    # -- routes ---------------------------------------------------------------------------------

    def do_GET(self):
        path = self.path_only()
        if path == "/api/health":
            self.health()
        elif path == "/api/reports":
            with self.state.lock:
                reports = list(self.state.reports)
            self.send_json(HTTPStatus.OK, reports)
        elif path == "/__control":
            self.send_json(HTTPStatus.OK, self.control_snapshot())
        elif path == "/__requests":
            with self.state.lock:
                requests = [dict(entry) for entry in self.state.requests]
            self.send_json(HTTPStatus.OK, requests)
        elif path.startswith("/loader/"):
            self.serve_loader_file(path[len("/loader/"):])
        elif UPDATE_PATH.fullmatch(path):
            self.update_description()
        elif UPDATE_FILE.fullmatch(path):
            self.serve_update_file(UPDATE_FILE.fullmatch(path).group(1))
        elif path.startswith(MADE_ATTACHMENTS):
            self.serve_made_attachment()
        elif path.startswith("/api/") or path.startswith("/__"):
            self.send_json(HTTPStatus.NOT_FOUND, {"error": "no such endpoint"})
        else:
            if path == "/":
                # The program opens the hosted web app at its root; a test chooses which page plays it.
                with self.state.lock:
                    root = self.state.root
                query = self.path[len(path):]
                self.path = "/" + root + query
            super().do_GET()

    def do_HEAD(self):
        if self.path_only().startswith(("/api/", "/__")):
            self.send_json(HTTPStatus.METHOD_NOT_ALLOWED, {"error": "HEAD not allowed here"})
        else:
            super().do_HEAD()

    def do_POST(self):
        path = self.path_only()
        if path == "/api/report":
            body = self.read_json()
            if body is None:
                return
            if isinstance(body, dict):
                self.report_about = [(key, body.get(key)) for key in ("page", "kind")]
            with self.state.lock:
                self.state.reports.append(body)
                count = len(self.state.reports)
            self.send_json(HTTPStatus.OK, {"ok": True, "count": count})
        elif path == "/__control":
            body = self.read_json()
            if body is not None:
                self.control(body)
        else:
            self.send_json(HTTPStatus.NOT_FOUND, {"error": "no such endpoint"})

    def do_DELETE(self):
        if self.path_only() == "/api/reports":
            with self.state.lock:
                self.state.reports.clear()
            self.send_json(HTTPStatus.OK, {"ok": True})
        elif self.path_only() == "/__requests":
            with self.state.lock:
                self.state.requests.clear()
            self.send_json(HTTPStatus.OK, {"ok": True})
        else:
            self.send_json(HTTPStatus.NOT_FOUND, {"error": "no such endpoint"})

    def serve_made_attachment(self):
        """/att/<anything>?size=N&name=T&drop=K: N bytes (default 1000) of attachment_bytes, sent as
        `Content-Disposition: attachment` named T when `name` is given (as filename*, UTF-8), else as a
        bare application/octet-stream; with `drop`, the connection is dropped after K bytes."""
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        try:
            size = int(query.get("size", ["1000"])[0])
            drop = int(query["drop"][0]) if "drop" in query else None
        except ValueError:
            size = -1
        if not 0 <= size <= MAX_ATTACHMENT:
            self.send_json(HTTPStatus.BAD_REQUEST, {"error": "bad size"})
            return
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        if "name" in query:
            quoted = urllib.parse.quote(query["name"][0], safe="")
            self.send_header("Content-Disposition", f"attachment; filename*=UTF-8''{quoted}")
        self.end_headers()
        if self.command == "HEAD":
            return
        chunk = attachment_bytes(251 * 4096)  # a whole number of periods, so the pattern runs on
        sent = 0
        limit = size if drop is None else min(size, drop)
        try:
            while sent < limit:
                part = chunk[:min(len(chunk), limit - sent)]
                self.wfile.write(part)
                sent += len(part)
            self.wfile.flush()
        except OSError:
            return
        if drop is not None:
            self.drop_connection()

    def serve_loader_file(self, name):
        if name not in ("index.html", "loader.js", "loader.css"):
            self.send_json(HTTPStatus.NOT_FOUND, {"error": "not a start page file"})
            return
        # The handler serves every request of a kept-alive connection, so the folder goes back.
        static = self.directory
        self.directory, self.path = str(LOADER_DIR), "/" + name
        try:
            super().do_GET()
        finally:
            self.directory = static

    def update_description(self):
        with self.state.lock:
            update = dict(self.state.update)
        if update.get("delay_ms"):
            time.sleep(update["delay_ms"] / 1000)
        status = update["status"]
        body = update.get("body")
        if body is None:
            self.send_response(status)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif isinstance(body, str):
            raw = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(raw)))
            self.end_headers()
            self.wfile.write(raw)
        else:
            self.send_json(status, body)

    def serve_update_file(self, name):
        """A file of the updates folder (GLINTMERE_UPDATES_DIR, else $GLINTMERE_TEST_TMP/updates),
        sent with sendfile so that the server is no slower than the program it serves."""
        folder = os.environ.get("GLINTMERE_UPDATES_DIR") or os.path.join(
            os.environ.get("GLINTMERE_TEST_TMP", "/nonexistent"), "updates")
        try:
            handle = open(os.path.join(folder, name), "rb")
        except OSError:
            self.send_json(HTTPStatus.NOT_FOUND, {"error": "no such update file"})
            return
        with handle:
            size = os.fstat(handle.fileno()).st_size
            self.send_response(HTTPStatus.OK)
            self.send_header("Content-Type", "application/gzip")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.flush()
                self.connection.sendfile(handle)

    def health(self):
        with self.state.lock:
            # A held answer goes out, as the health is then, once the hold is lifted.
            self.state.health_released.wait_for(lambda: not self.state.health_hold, timeout=600)
            status, delay_ms, down = (self.state.health_status, self.state.health_delay_ms,
                                      self.state.health_down)
        if delay_ms:
            time.sleep(delay_ms / 1000)
        if down:
            self.drop_connection()
        elif status == 200:
            self.send_json(status, {"ok": True})
        else:
            self.send_json(status, {"ok": False})

    def control_snapshot(self):
        with self.state.lock:
            return {"health": self.state.health_snapshot(), "refused": self.webapp.refused(),
                    "reports": len(self.state.reports), "root": self.state.root,
                    "update": self.state.update}

    def control(self, body):
        try:
            apply_control(self.webapp, body)
        except ValueError as e:
            self.send_json(HTTPStatus.BAD_REQUEST, {"error": str(e)})
            return
        except OSError as e:
            # A port to reopen was taken by another program meanwhile.
            self.send_json(HTTPStatus.INTERNAL_SERVER_ERROR, {"error": str(e)})
            return
        self.send_json(HTTPStatus.OK, self.control_snapshot())


def attachment_bytes(size):
    """The first `size` bytes of every made attachment: 0, 1, ... 250, 0, 1, ... (251 is prime, so a
    shifted or cut copy shows)."""
    return (bytes(range(251)) * (size // 251 + 1))[:size]


def is_int(value):
    # JSON true/false arrive as Python bools, which are ints too.
    return isinstance(value, int) and not isinstance(value, bool)


def apply_control(webapp, body):
    """Checks the whole request first, so a bad one changes nothing."""
    if not isinstance(body, dict):
        raise ValueError("control body must be a JSON object")
    unknown = set(body) - {"reset", "health", "refused", "root", "update"}
    if unknown:
        raise ValueError(f"unknown control keys: {sorted(unknown)}")
    if not isinstance(body.get("reset", False), bool):
        raise ValueError("reset must be true or false")
    health = body.get("health", {})
    if not isinstance(health, dict) or set(health) - {"status", "delay_ms", "down", "hold"}:
        raise ValueError("health takes an object with status, delay_ms, down, hold")
    if "status" in health and not (is_int(health["status"]) and 100 <= health["status"] <= 599):
        raise ValueError("health.status must be an HTTP status code")
    if "delay_ms" in health and not (is_int(health["delay_ms"])
                                     and 0 <= health["delay_ms"] <= 600_000):
        raise ValueError("health.delay_ms must be an integer from 0 to 600000")
    for flag in ("down", "hold"):
        if flag in health and not isinstance(health[flag], bool):
            raise ValueError(f"health.{flag} must be true or false")
    root = body.get("root")
    if root is not None and not (isinstance(root, str) and ROOT_NAME.fullmatch(root)
                                 and (STATIC_DIR / root).is_file()):
        raise ValueError("root must name a page in static/")
    update = body.get("update")
    if update is not None and not (isinstance(update, dict) and set(update) <= {"status", "body", "delay_ms"}
                                   and is_int(update.get("status")) and 100 <= update["status"] <= 599
                                   and is_int(update.get("delay_ms", 0))
                                   and 0 <= update.get("delay_ms", 0) <= 600_000):
        raise ValueError("update takes an object with status, and optionally body and delay_ms")
    refused = body.get("refused")
    if refused is not None and not (isinstance(refused, list) and all(map(is_int, refused))):
        raise ValueError("refused must be a list of port numbers")
    if refused is not None:
        webapp.set_refused(refused)

    state = webapp.state
    with state.lock:
        if body.get("reset"):
            state.reset_health()
            state.reports.clear()
            state.requests.clear()
            state.root = state.default_root
            state.reset_update()
        if update is not None:
            state.update = update
        if root is not None:
            state.root = root
        if "status" in health:
            state.health_status = health["status"]
        if "delay_ms" in health:
            state.health_delay_ms = health["delay_ms"]
        if "down" in health:
            state.health_down = health["down"]
        if "hold" in health:
            state.set_health_hold(health["hold"])
    if body.get("reset") and refused is None:
        webapp.set_refused([])


def exit_with_parent(parent_pid):
    """Asks the kernel to send SIGTERM when the starting process dies, so a killed test run never
    leaves the fixed ports taken."""
    PR_SET_PDEATHSIG = 1
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG)")
    if os.getppid() != parent_pid:
        sys.exit("webapp: parent already gone")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ports", nargs="*", type=int, default=list(DEFAULT_PORTS),
                        help="ports to listen on (default: %(default)s)")
    parser.add_argument("--parent-pid", type=int,
                        help="exit when this process (our parent) dies")
    parser.add_argument("--root", default=DEFAULT_ROOT,
                        help="the page in static/ served for / (default: %(default)s)")
    args = parser.parse_args()
    if len(set(args.ports)) != len(args.ports):
        parser.error("a port is given twice")
    if not (ROOT_NAME.fullmatch(args.root) and (STATIC_DIR / args.root).is_file()):
        parser.error(f"--root: no page {args.root} in {STATIC_DIR}")

    # Every thread inherits this mask, so only sigwait below sees the stop signals.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    if args.parent_pid is not None:
        exit_with_parent(args.parent_pid)

    state = State()
    state.default_root = state.root = args.root
    listeners = Listeners(state, args.ports)
    try:
        listeners.open_all()
    except OSError as e:
        listeners.close_all()
        sys.exit(f"webapp: cannot listen on 127.0.0.1 ({e}); is another test web app running?")

    print("ready", flush=True)
    signal.sigwait(stop_signals)
    listeners.close_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
