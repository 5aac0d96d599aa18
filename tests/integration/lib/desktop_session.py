"""What a test sees of the desktop session that run-isolated gives it: the program's X windows and
the default handlers of its private XDG folders (standard library and X tools only).

API:
    install_url_recorder(schemes)   makes a recording program the default handler of those URL
                                    schemes; returns the log file it appends each URL to
    recorded_urls(log)              the URLs handed to it so far, in order
    wait_for_recorded(log, count)   waits until at least `count` are there; returns them
    windows(name="Glintmere")       the visible top-level windows with that exact title, as Window
    wait_for_windows(predicate)     waits until the list of windows (of a title) satisfies `predicate`
    main_window()                   the window whose role is "main"
    press(window, *keys)            focuses `window` and types the keys (xdotool key names)
    requests() / clear_requests()   the test web app's log of the requests it received
"""

import json
import os
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

import glintmere_test as gt

RECORDER_ID = "glintmere-test-url-recorder.desktop"


def _env_folder(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set; run the test through run-isolated")
    return Path(value)


def install_url_recorder(schemes=("http", "https", "mailto")):
    """A tiny program that appends its one argument to a log, installed in $XDG_DATA_HOME/applications
    and made the default for x-scheme-handler/<scheme> in $XDG_CONFIG_HOME/mimeapps.list. Checks
    that GIO itself now names it as the default, so a test never passes on a handler it did not
    install. Returns the log's path (it exists once the first URL arrives)."""
    tmp = _env_folder("GLINTMERE_TEST_TMP")
    log = tmp / "opened-urls.log"
    log.unlink(missing_ok=True)
    script = tmp / "bin" / "record-url"
    script.parent.mkdir(parents=True, exist_ok=True)
    script.write_text(f'#!/bin/sh\nprintf \'%s\\n\' "$1" >> "{log}"\n')
    script.chmod(0o755)

    applications = _env_folder("XDG_DATA_HOME") / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    mime_types = "".join(f"x-scheme-handler/{s};" for s in schemes)
    (applications / RECORDER_ID).write_text(
        "[Desktop Entry]\nType=Application\nName=URL recorder\n"
        f"Exec={script} %u\nMimeType={mime_types}\nNoDisplay=true\n")
    config = _env_folder("XDG_CONFIG_HOME")
    config.mkdir(parents=True, exist_ok=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"x-scheme-handler/{s}={RECORDER_ID}\n" for s in schemes))

    for scheme in schemes:
        said = subprocess.run(["gio", "mime", f"x-scheme-handler/{scheme}"], capture_output=True, text=True,
                              timeout=30).stdout
        first = said.splitlines()[0] if said else ""
        if RECORDER_ID not in first:
            raise RuntimeError(f"GIO does not take the recorder for {scheme}: {said!r}")
    return log


def recorded_urls(log):
    try:
        return log.read_text().splitlines()
    except FileNotFoundError:
        return []


def wait_for_recorded(log, count, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        urls = recorded_urls(log)
        if len(urls) >= count:
            return urls
        if time.monotonic() >= deadline:
            raise TimeoutError(f"{len(urls)} of {count} URLs reached the default handler: {urls}")
        time.sleep(0.1)


@dataclass(frozen=True)
class Window:
    id: str
    role: str
    name: str
    width: int
    height: int


def _role(window_id):
    done = subprocess.run(["xprop", "-id", window_id, "WM_WINDOW_ROLE"], capture_output=True, text=True,
                          timeout=30)
    # WM_WINDOW_ROLE(STRING) = "popup-1"
    text = done.stdout.strip()
    return text.split(" = ", 1)[1].strip('"') if " = " in text else ""


def _size(window_id):
    for line in gt.xdotool("getwindowgeometry", window_id).splitlines():
        line = line.strip()
        if line.startswith("Geometry:"):
            width, height = line.split(":", 1)[1].strip().split("x")
            return int(width), int(height)
    raise RuntimeError(f"no geometry for window {window_id}")


def windows(name="Glintmere"):
    try:
        ids = gt.xdotool("search", "--onlyvisible", "--name", f"^{name}$").split()
    except subprocess.CalledProcessError:
        return []  # xdotool fails when it finds nothing
    found = []
    for window_id in ids:
        try:
            found.append(Window(window_id, _role(window_id), gt.xdotool("getwindowname", window_id),
                                *_size(window_id)))
        except (subprocess.CalledProcessError, RuntimeError):
            pass  # gone while we looked
    return found


def wait_for_windows(predicate, timeout=20.0, name="Glintmere"):
    deadline = time.monotonic() + timeout
    while True:
        found = windows(name)
        if predicate(found):
            return found
        if time.monotonic() >= deadline:
            raise TimeoutError(f"windows now: {found}")
        time.sleep(0.2)


def main_window(timeout=20.0):
    found = wait_for_windows(lambda ws: any(w.role == "main" for w in ws), timeout)
    return next(w for w in found if w.role == "main")


def press(window, *keys):
    """Gives `window` the keyboard (there is no window manager to do it) and types the keys."""
    gt.xdotool("windowfocus", "--sync", window.id)
    for key in keys:
        gt.xdotool("key", "--clearmodifiers", key)


def requests(base=None):
    status, value = gt.http_json("GET", (base or gt.webapp_url()) + "/__requests")
    if status != 200:
        raise RuntimeError(f"/__requests answered {status}: {value}")
    return value


def clear_requests(base=None):
    gt.http_json("DELETE", (base or gt.webapp_url()) + "/__requests")


def dump(value):
    return json.dumps(value, indent=1)
