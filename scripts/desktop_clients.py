#!/usr/bin/python3
"""Asks the freedesktop thumbnail clients for thumbnails of raw files; run by desktop-check.sh.

  desktop_clients.py gnome DIR     GNOME's thumbnail factory (GnomeDesktop), in process
  desktop_clients.py tumbler DIR   tumbler over D-Bus (on the session bus of the caller)
  desktop_clients.py vantrel DIR   /usr/bin/vantrel thumbnail alone, as the reference
  desktop_clients.py table A B C   the table of the three runs' outputs

Each run prints one tab-separated line per file and size: file, client, size, made (yes/no),
width, height, seconds, note.
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import time

SIZES = [128, 256, 512, 1024]
GNOME_SIZES = {128: "NORMAL", 256: "LARGE", 512: "XLARGE", 1024: "XXLARGE"}
TUMBLER_FLAVORS = {128: "normal", 256: "large", 512: "x-large", 1024: "xx-large"}
TIMEOUT = 60


def raw_files(directory):
    names = sorted(n for n in os.listdir(directory) if not n.endswith(".md"))
    return [os.path.join(directory, n) for n in names if os.path.isfile(os.path.join(directory, n))]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def emit(path, client, size, made, width, height, seconds, note=""):
    note = " ".join(note.split())
    print("\t".join([os.path.basename(path), client, str(size), "yes" if made else "no",
                     str(width), str(height), "%.3f" % seconds, note]), flush=True)


def content_type(gio, path):
    info = gio.File.new_for_path(path).query_info("standard::content-type,time::modified",
                                                  gio.FileQueryInfoFlags.NONE, None)
    return info.get_content_type(), info.get_attribute_uint64("time::modified")


def run_gnome(directory):
    import gi
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import Gio, GLib, GnomeDesktop
    for size in SIZES:
        factory = GnomeDesktop.DesktopThumbnailFactory.new(
            getattr(GnomeDesktop.DesktopThumbnailSize, GNOME_SIZES[size]))
        for path in raw_files(directory):
            uri = Gio.File.new_for_path(path).get_uri()
            mime, mtime = content_type(Gio, path)
            if not factory.can_thumbnail(uri, mime, mtime):
                emit(path, "gnome", size, False, 0, 0, 0, "no thumbnailer for " + mime)
                continue
            note = mime
            start = time.monotonic()
            try:
                pixbuf = factory.generate_thumbnail(uri, mime, None)
            except GLib.Error as error:
                pixbuf, note = None, mime + ": " + error.message
            seconds = time.monotonic() - start
            if pixbuf is None:
                emit(path, "gnome", size, False, 0, 0, seconds, note)
            else:
                emit(path, "gnome", size, True, pixbuf.get_width(), pixbuf.get_height(), seconds,
                     note)


def run_tumbler(directory):
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    proxy = Gio.DBusProxy.new_sync(bus, Gio.DBusProxyFlags.NONE, None,
                                   "org.freedesktop.thumbnails.Thumbnailer1",
                                   "/org/freedesktop/thumbnails/Thumbnailer1",
                                   "org.freedesktop.thumbnails.Thumbnailer1", None)
    # Starts tumblerd (D-Bus activation) before anything is timed.
    schemes, supported = proxy.call_sync("GetSupported", None, Gio.DBusCallFlags.NONE,
                                         TIMEOUT * 1000, None).unpack()
    supported = set(supported)
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                         "thumbnails")
    loop = GLib.MainLoop()
    state = {}

    def on_signal(_proxy, _sender, signal, parameters):
        values = parameters.unpack()
        if values[0] != state.get("handle"):
            return
        if signal == "Ready":
            state["ready"] = True
        elif signal == "Error":
            state["error"] = values[3]
        elif signal == "Finished":
            state["finished"] = time.monotonic()
            loop.quit()

    proxy.connect("g-signal", on_signal)
    for size in SIZES:
        flavor = TUMBLER_FLAVORS[size]
        for path in raw_files(directory):
            uri = Gio.File.new_for_path(path).get_uri()
            mime, _ = content_type(Gio, path)
            if mime not in supported:
                emit(path, "tumbler", size, False, 0, 0, 0, "no thumbnailer for " + mime)
                continue
            state.clear()
            start = time.monotonic()
            handle = proxy.call_sync("Queue", GLib.Variant("(asasssu)",
                                                           ([uri], [mime], flavor, "foreground", 0)),
                                     Gio.DBusCallFlags.NONE, TIMEOUT * 1000, None).unpack()[0]
            state["handle"] = handle
            def on_timeout():
                state["timeout"] = True
                loop.quit()
                return False

            timer = GLib.timeout_add_seconds(TIMEOUT, on_timeout)
            loop.run()
            if "timeout" not in state:
                GLib.source_remove(timer)
            seconds = state.get("finished", time.monotonic()) - start
            out = os.path.join(cache, flavor, hashlib.md5(uri.encode()).hexdigest() + ".png")
            found = png_size(out) if state.get("ready") and os.path.exists(out) else None
            if found:
                emit(path, "tumbler", size, True, found[0], found[1], seconds, mime)
            else:
                note = state.get("error", "no answer" if "finished" not in state else "no picture")
                emit(path, "tumbler", size, False, 0, 0, seconds, mime + ": " + note)


def run_vantrel(directory):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "thumbnail.png")
        for size in SIZES:
            for path in raw_files(directory):
                if os.path.exists(out):
                    os.remove(out)
                start = time.monotonic()
                done = subprocess.run(["/usr/bin/vantrel", "thumbnail", "-s", str(size), path, out],
                                      capture_output=True, text=True, timeout=TIMEOUT)
                seconds = time.monotonic() - start
                found = png_size(out) if done.returncode == 0 and os.path.exists(out) else None
                if found:
                    emit(path, "vantrel", size, True, found[0], found[1], seconds)
                else:
                    emit(path, "vantrel", size, False, 0, 0, seconds, done.stderr)


def table(paths):
    rows = {}
    order = []
    for path in paths:
        with open(path) as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) < 8:
                    continue
                name, client, size = fields[0], fields[1], int(fields[2])
                if (name, size) not in rows:
                    rows[(name, size)] = {}
                    order.append((name, size))
                rows[(name, size)][client] = fields[3:]

    def cell(entry):
        if entry is None:
            return "-"
        made, width, height, seconds = entry[0], entry[1], entry[2], float(entry[3])
        if made != "yes":
            return "none %.3fs" % seconds
        return "%sx%s %.3fs" % (width, height, seconds)

    header = ("file", "size", "GNOME factory", "tumbler", "vantrel alone", "as vantrel")
    lines = []
    counts = {"gnome": 0, "tumbler": 0, "vantrel": 0}
    slowest = {"gnome": 0.0, "tumbler": 0.0}
    mismatches = 0
    for name, size in sorted(order, key=lambda k: (k[0], k[1])):
        entry = rows[(name, size)]
        reference = entry.get("vantrel")
        same = True
        for client in counts:
            e = entry.get(client)
            if e and e[0] == "yes":
                counts[client] += 1
                if client in slowest and size == 1024:
                    slowest[client] = max(slowest[client], float(e[3]))
            if client != "vantrel" and reference is not None:
                if (e is None or e[0] != reference[0] or
                        (e[0] == "yes" and e[1:3] != reference[1:3])):
                    same = False
        mismatches += 0 if same else 1
        lines.append((name, str(size), cell(entry.get("gnome")), cell(entry.get("tumbler")),
                      cell(reference), "yes" if same else "NO"))
    widths = [max(len(row[i]) for row in [header] + lines) for i in range(len(header))]
    for row in [header] + lines:
        print("  ".join(text.ljust(width) for text, width in zip(row, widths)).rstrip())
    print()
    print("thumbnails made: GNOME %d, tumbler %d, vantrel alone %d, of %d requests each"
          % (counts["gnome"], counts["tumbler"], counts["vantrel"], len(lines)))
    print("slowest 1024 px thumbnail: GNOME %.3f s, tumbler %.3f s"
          % (slowest["gnome"], slowest["tumbler"]))
    print("requests where a client differs from vantrel alone: %d" % mismatches)
    # Notes of failures, once per file and client.
    seen = set()
    for path in paths:
        with open(path) as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 8 and fields[3] != "yes" and (fields[0], fields[1]) not in seen:
                    seen.add((fields[0], fields[1]))
                    print("  %s, %s: %s" % (fields[0], fields[1], fields[7]))
    return 0 if mismatches == 0 else 1


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "gnome":
        run_gnome(sys.argv[2])
    elif mode == "tumbler":
        run_tumbler(sys.argv[2])
    elif mode == "vantrel":
        run_vantrel(sys.argv[2])
    elif mode == "table":
        return table(sys.argv[2:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
