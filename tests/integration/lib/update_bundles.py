"""Application bundles for the update tests and the update benchmark (standard library only).

API:
    synthetic_bundle(folder, version, files, file_bytes)   folder/Glintmere.app, whose program (a
        shell script) prints `version`, with `files` files of random bytes and a link inside
"""

import os


def synthetic_bundle(folder, version, files, file_bytes):
    """A bundle quick to start and with many files to unpack and to remove; returns its path."""
    contents = folder / "Glintmere.app" / "Contents"
    (contents / "MacOS").mkdir(parents=True)
    (contents / "Info.plist").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
        "  <key>CFBundleIdentifier</key>\n  <string>com.glintmere.desktop</string>\n"
        "  <key>CFBundleExecutable</key>\n  <string>glintmere-desktop</string>\n"
        f"  <key>CFBundleShortVersionString</key>\n  <string>{version}</string>\n</dict>\n</plist>\n")
    program = contents / "MacOS" / "glintmere-desktop"
    program.write_text(f"#!/bin/sh\necho {version}\n")
    program.chmod(0o755)
    for n in range(files):
        part = contents / "Resources" / f"part{n // 50}"
        part.mkdir(parents=True, exist_ok=True)
        (part / f"file{n}.bin").write_bytes(os.urandom(file_bytes))
    (contents / "Current").symlink_to("MacOS")
    return folder / "Glintmere.app"
