"""Helpers for integration tests written in Python (standard library only).

Tests run under tests/integration/run-isolated, which provides the X server, the private bus, the
temporary HOME and, with --webapp, the test web app. Everything here reads what run-isolated and
the test's CMake registration export:

    GLINTMERE_WEBAPP_URL, GLINTMERE_ACCOUNTS_URL, GLINTMERE_OTHER_URL   the test web app's origins
    GLINTMERE_SCREENSHOT_DIR    where screenshot() writes (default: ./screenshots)
    GLINTMERE_LOG_DIR           where start_program() captures output (default: ./logs)

API:
    webapp_url(which="hosted")                  base URL: "hosted", "accounts" or "other"
    http_json(method, url, body=None)           (status, parsed JSON or None)
    get_reports() / clear_reports()             the web app's stored reports
    wait_for_reports(predicate, count=1, timeout=30)   reports matching predicate, in order
    control(**settings)                         POST /__control (see tests/webapp/README.md)
    screenshot(name)                            whole X screen to <screenshot dir>/<name>.png
    screen_pixel(x, y)                          the (r, g, b) of one pixel of the X screen
    screen_pixels(x, y, width, height)          the RGB bytes of a rectangle of the X screen
    window_origin(window_id)                    (x, y) of an X window's top-left corner on the screen
    xdotool(*args)                              runs xdotool, returns its stdout
    start_program(argv, name)                   a Program with output captured to files
    Program.wait(timeout) / Program.stop(timeout) / Program.output()
    mount_namespace_works()                     whether home_from_password_database can be used
    home_from_password_database(argv)           argv run where the password database names $HOME
"""

import json
import os
import pwd
import shutil
import signal
import subprocess
import time
import urllib.error
import urllib.request
from dataclasses import dataclass
from pathlib import Path

_WEBAPP_ENV = {
    "hosted": "GLINTMERE_WEBAPP_URL",
    "accounts": "GLINTMERE_ACCOUNTS_URL",
    "other": "GLINTMERE_OTHER_URL",
}


def webapp_url(which="hosted"):
    """Base URL (no trailing slash) of one of the web app's origins."""
    name = _WEBAPP_ENV[which]
    url = os.environ.get(name)
    if not url:
        raise RuntimeError(f"{name} is not set; run the test through run-isolated --webapp")
    return url


def http_json(method, url, body=None, timeout=10):
    """One request with an optional JSON body. Returns (status, parsed JSON body or None); HTTP
    error statuses are returned, not raised. Connection failures raise OSError (a dropped
    connection: http.client.RemoteDisconnected; a refused one: urllib.error.URLError)."""
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, method=method)
    if data is not None:
        request.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            status, raw = response.status, response.read()
    except urllib.error.HTTPError as e:
        status, raw = e.code, e.read()
    try:
        return status, json.loads(raw) if raw else None
    except ValueError:
        return status, None


def _expect_ok(method, url, body=None):
    status, value = http_json(method, url, body)
    if status != 200:
        raise RuntimeError(f"{method} {url} answered {status}: {value}")
    return value


def get_reports(base=None):
    return _expect_ok("GET", (base or webapp_url()) + "/api/reports")


def clear_reports(base=None):
    _expect_ok("DELETE", (base or webapp_url()) + "/api/reports")


def control(base=None, **settings):
    """Changes the web app's behaviour, e.g. control(health={"status": 503}), control(reset=True).
    Returns the web app's state after the change."""
    return _expect_ok("POST", (base or webapp_url()) + "/__control", settings)


def wait_for_reports(predicate, count=1, timeout=30.0, interval=0.1, base=None):
    """Polls the stored reports until at least `count` satisfy `predicate`; returns those, in
    arrival order. Raises TimeoutError listing every report seen."""
    deadline = time.monotonic() + timeout
    while True:
        reports = get_reports(base)
        matching = [r for r in reports if predicate(r)]
        if len(matching) >= count:
            return matching
        if time.monotonic() >= deadline:
            raise TimeoutError(f"{len(matching)} of {count} matching reports after {timeout} s; "
                               f"all reports: {json.dumps(reports)}")
        time.sleep(interval)


def wait_until(condition, timeout, what, interval=0.1):
    """Polls condition() until it holds. Raises AssertionError naming `what` after `timeout` s."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            raise AssertionError(f"not {what} after {timeout} s")
        time.sleep(interval)


def _folder(env_name, default):
    folder = Path(os.environ.get(env_name) or default)
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def private_bundle(bundle):
    """A copy of the application bundle at `bundle` in this test's own Applications folder, for a
    program that changes its bundle (the custom icon "Icon\\r"): run from the build's bundle, it would
    change what every other test runs and copies. The copy is the bundle as the build made it: an
    "Icon\\r" left in the build's bundle is not taken."""
    bundle = Path(bundle)
    target = Path(os.environ["GLINTMERE_TEST_TMP"]) / "Applications" / bundle.name
    shutil.copytree(bundle, target, symlinks=True,
                    ignore=lambda folder, names: ["Icon\r"] if Path(folder) == bundle else [])
    return target


def private_program(program):
    """The program at `program` (Contents/MacOS/<name> in a bundle) in a private_bundle copy."""
    program = Path(program)
    bundle = program.parents[2]
    return str(private_bundle(bundle) / program.relative_to(bundle))


def screenshot(name, timeout=30):
    """Captures the whole X screen (ImageMagick's import) to <screenshot dir>/<name>.png."""
    path = _folder("GLINTMERE_SCREENSHOT_DIR", "screenshots") / f"{name}.png"
    subprocess.run(["import", "-window", "root", str(path)], check=True, timeout=timeout)
    return path


def screen_pixel(x, y, timeout=30):
    """The colour of one pixel of the X screen, as (r, g, b)."""
    return tuple(screen_pixels(x, y, 1, 1, timeout)[:3])


def screen_pixels(x, y, width, height, timeout=30):
    """The pixels of a rectangle of the X screen, row after row, three bytes (r, g, b) each."""
    return subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8", "rgb:-"],
                          check=True, capture_output=True, timeout=timeout).stdout


def window_origin(window_id):
    """Where an X window's top-left corner is on the screen, as (x, y)."""
    fields = dict(line.split("=", 1) for line in
                  xdotool("getwindowgeometry", "--shell", window_id).splitlines())
    return int(fields["X"]), int(fields["Y"])


def xdotool(*args, timeout=30):
    """Runs xdotool with the given arguments; returns its stdout without the final newline.
    Raises subprocess.CalledProcessError when it fails (e.g. a search that finds nothing)."""
    done = subprocess.run(["xdotool", *map(str, args)], check=True, timeout=timeout,
                          capture_output=True, text=True)
    return done.stdout.rstrip("\n")


def mount_namespace_works():
    return subprocess.run(["unshare", "--mount", "true"], capture_output=True, timeout=30).returncode == 0


def home_from_password_database(argv):
    """argv wrapped to run in a mount namespace of its own whose /etc/passwd gives this user the test's
    HOME, for a program that takes the home from the password database rather than from HOME (the
    Dock-tile plug-in). Needs mount_namespace_works()."""
    entry = pwd.getpwuid(os.getuid())
    passwd = Path(os.environ["GLINTMERE_TEST_TMP"]) / "passwd"
    passwd.write_text(f"{entry.pw_name}:x:{entry.pw_uid}:{entry.pw_gid}::{os.environ['HOME']}:/bin/sh\n")
    script = 'mount --bind "$1" /etc/passwd && shift && exec "$@"'
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", str(passwd),
            *[str(a) for a in argv]]


@dataclass
class Program:
    name: str
    process: subprocess.Popen
    stdout_path: Path
    stderr_path: Path

    @property
    def pid(self):
        return self.process.pid

    def wait(self, timeout=30):
        """The exit status (negative: killed by that signal). Raises subprocess.TimeoutExpired."""
        return self.process.wait(timeout=timeout)

    def stop(self, timeout=10, sig=signal.SIGTERM):
        """Sends `sig`, waits up to `timeout` s, then kills. Returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode

    def output(self):
        """(stdout, stderr) captured so far."""
        return (self.stdout_path.read_text(errors="replace"),
                self.stderr_path.read_text(errors="replace"))


def start_program(argv, name=None, env=None, cwd=None):
    """Starts argv with stdout and stderr going to <log dir>/<name>.stdout and .stderr.
    `env` entries are added to (not replacing) the inherited environment."""
    name = name or Path(str(argv[0])).name
    folder = _folder("GLINTMERE_LOG_DIR", "logs")
    stdout_path, stderr_path = folder / f"{name}.stdout", folder / f"{name}.stderr"
    full_env = dict(os.environ, **(env or {}))
    with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
        process = subprocess.Popen([str(a) for a in argv], stdout=out, stderr=err,
                                   stdin=subprocess.DEVNULL, env=full_env, cwd=cwd)
    return Program(name, process, stdout_path, stderr_path)
