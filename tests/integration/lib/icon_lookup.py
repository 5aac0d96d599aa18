"""icon_lookup.py NAME REFERENCE SIZE... (run with Debian's python3, which has GTK's bindings)

Looks the icon NAME up with GTK's own icon theme, as GTK-based docks and launchers do, at each SIZE,
under the XDG folders of the environment. Prints one JSON object per size: the file GTK chose, the
loaded image's width and height, and how far its pixels are from the image REFERENCE scaled to the
same size (the mean absolute difference of the RGBA channels, 0 to 255), or null when nothing was
found."""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gtk  # noqa: E402


def rgba(pixbuf):
    """The pixels as RGBA rows without padding."""
    if not pixbuf.get_has_alpha():
        pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    return b"".join(data[y * stride:y * stride + width * 4] for y in range(height))


def distance(pixbuf, reference):
    scaled = reference.scale_simple(pixbuf.get_width(), pixbuf.get_height(), GdkPixbuf.InterpType.BILINEAR)
    a, b = rgba(pixbuf), rgba(scaled)
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def main():
    name, reference_path, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
    reference = GdkPixbuf.Pixbuf.new_from_file(reference_path)
    # A theme object of its own reads the environment's XDG folders now, with no display needed.
    theme = Gtk.IconTheme()
    for size in sizes:
        info = theme.lookup_icon(name, size, 0)
        if info is None:
            print(json.dumps({"size": size, "file": None}))
            continue
        pixbuf = info.load_icon()
        print(json.dumps({"size": size, "file": info.get_filename(), "width": pixbuf.get_width(),
                          "height": pixbuf.get_height(), "distance": distance(pixbuf, reference)}))


if __name__ == "__main__":
    main()
