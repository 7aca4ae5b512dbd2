#!/usr/bin/env python3
"""Times the same walk through one document in nimbrel and in less.

The walk: the first screen, the end of the file, ten pages back, the start of
the file. Nimbrel runs in the headless display with its script on a pipe;
each step is one script command followed by `dump`, and the step ends when
the dump arrives (the program runs a command only when it is idle, so the
dump comes after the key's layout and paint). less runs on a pseudo terminal
of the same number of rows; each step is one key, and it ends with the last
byte less writes for it (found once less has been quiet for a while after
showing what the step must show).

Prints one line per step with both times and their ratio, and the peak
memory (VmHWM) of each process at the end of the walk. Given --nimbrel more
than once (two builds, say), each program walks in turn in the same run and
gets its own columns, the ratio being that of the first against less.

  drive_viewers.py --nimbrel BUILD/app/nimbrel [--nimbrel OTHER/app/nimbrel]
                   --file LOG [--rows 30] [--less-options=-n]
                   [--page-down-bytes N] [--end-only] [--steps [--cold]]
                   [--first-screen RUNS [--display headless|sdl] [--baseline OTHER_BUILD/app/nimbrel]
                                        [--no-face-cache]]

--first-screen starts each program RUNS times, in turn (nimbrel, the baseline
if given, less), and reports the median time from the start to the first
screen of each and the ratio to less's. With --display sdl nimbrel shows its
real window on the X server of $DISPLAY (Xvfb); its first screen is the moment
the window's first text row equals that row of a headless screenshot (polled
through XGetImage), and at the end the whole window is compared with that
screenshot. Nimbrel's face cache lives in the run's folder and is warm after the
first start; --no-face-cache gives every start an empty one.
"""

import argparse
import ctypes
import ctypes.util
import fcntl
import json
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time


def vm_hwm_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def font_config_of(program):
    """The test fonts' configuration of the build tree that made the program."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(program)))
    config = os.path.join(build, "test-fonts", "fonts.conf")
    if not os.path.exists(config):
        raise RuntimeError(f"no {config}: configure that build with its tests or benchmarks")
    return config


class Nimbrel:
    """The program in the headless display, its script on standard input."""

    def __init__(self, program, document, rows, line_height, source_dir, workdir, extra_env=None):
        env = dict(os.environ)
        runtime = os.path.join(workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        # Rows of the font's height, the margins (1 + 1) and the menu bar (26).
        height = rows * line_height + 2 + 26
        env.update({
            "NIMBREL_DISPLAY": "headless",
            "NIMBREL_SCREEN": f"480x{height}",
            "NIMBREL_REGISTRY": os.path.join(workdir, "registry.sqlite3"),
            "XDG_RUNTIME_DIR": runtime,
            "HOME": workdir,
            "XDG_CACHE_HOME": os.path.join(workdir, "cache"),
            "FONTCONFIG_FILE": font_config_of(program),
        })
        env.update(extra_env or {})
        env.pop("NIMBREL_SCRIPT", None)
        self.started = time.perf_counter()
        self.proc = subprocess.Popen([program, document], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env, cwd=workdir, bufsize=0)
        self.buffer = b""

    def _next_dump(self, timeout=600):
        deadline = time.perf_counter() + timeout
        while True:
            newline = self.buffer.find(b"\n")
            while newline >= 0:
                line, self.buffer = self.buffer[:newline], self.buffer[newline + 1:]
                if line.startswith(b"{"):
                    arrived = time.perf_counter()
                    return json.loads(line), arrived
                newline = self.buffer.find(b"\n")
            left = deadline - time.perf_counter()
            if left <= 0:
                raise RuntimeError("nimbrel: no dump in time")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
                if not chunk:
                    raise RuntimeError("nimbrel ended early")
                self.buffer += chunk

    def first_screen(self):
        self.proc.stdin.write(b"dump\n")
        dump, at = self._next_dump()
        return at - self.started, dump

    def step(self, command):
        start = time.perf_counter()
        self.proc.stdin.write((command + "\ndump\n").encode() if command else b"dump\n")
        dump, at = self._next_dump()
        return at - start, dump

    def peak_kb(self):
        return vm_hwm_kb(self.proc.pid)

    def finish(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Less:
    """less on a pseudo terminal of rows x 80 that is its controlling terminal."""

    QUIET = 0.25  # seconds without output that end a step once its text is shown

    def __init__(self, document, rows, options):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        env = dict(os.environ, TERM="xterm", LESS="", LESSOPEN="", LESSHISTFILE="-")
        self.started = time.perf_counter()
        self.proc = subprocess.Popen(["less"] + options + [document], stdin=slave, stdout=slave, stderr=slave,
                                     env=env, preexec_fn=controlling_terminal, close_fds=True)
        os.close(slave)
        self.master = master
        self.name = document.encode()
        self.last_text = b""

    ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[A-Za-z]")

    # What less writes around a row that goes on past the terminal's last
    # column: the text may be cut there by a line end, or by " \b" (a space
    # that moves the cursor to the next row, taken back).
    WRAPS = re.compile(rb"\r|\n| \x08")

    def _done(self, text, shown):
        """The step's text is on screen and less shows its prompt again (its
        file name on the first screen, ":" or "(END)" after a command)."""
        if shown and self.WRAPS.sub(b"", shown) not in self.WRAPS.sub(b"", self.ESCAPES.sub(b"", text)):
            return False
        tail = self.ESCAPES.sub(b"", text[-400:]).rstrip()
        return tail.endswith(b":") or tail.endswith(b"(END)") or tail.endswith(self.name)

    def _until(self, shown, since, timeout=600):
        """Reads until `shown` is in the output, the prompt is back and less
        has then been quiet; the time of the last byte written, and the text."""
        text = b""
        last = since
        deadline = time.perf_counter() + timeout
        while True:
            done = self._done(text, shown)
            wait = self.QUIET if done else max(0.0, deadline - time.perf_counter())
            ready, _, _ = select.select([self.master], [], [], wait)
            if not ready:
                if done:
                    return last, text
                raise RuntimeError(f"less: {shown!r} not shown in time")
            try:
                chunk = os.read(self.master, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                raise RuntimeError("less ended early")
            text += chunk
            last = time.perf_counter()

    def first_screen(self, shown):
        at, _ = self._until(shown, self.started)
        return at - self.started

    def step(self, key, shown):
        start = time.perf_counter()
        os.write(self.master, key.encode())
        at, self.last_text = self._until(shown, start)
        return at - start

    def showed(self, text):
        """Whether the last step's output holds text."""
        return self.WRAPS.sub(b"", text) in self.WRAPS.sub(b"", self.ESCAPES.sub(b"", self.last_text))

    def peak_kb(self):
        return vm_hwm_kb(self.proc.pid)

    def finish(self):
        os.write(self.master, b"q")
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        os.close(self.master)


def first_and_last_lines(path):
    with open(path, "rb") as f:
        first = f.readline(65536).rstrip(b"\n")  # the start of a first text line of any length
        f.seek(max(0, os.path.getsize(path) - 4096))
        last = f.read().rstrip(b"\n").split(b"\n")[-1]
    return first, last


def row_texts(dump):
    return [row["text"] for row in dump.get("rows", [])]


def line_height_of(program, source_dir, workdir):
    """The font's row height, from a dump of a run without a document."""
    env = dict(os.environ, NIMBREL_DISPLAY="headless", NIMBREL_REGISTRY=os.path.join(workdir, "probe.sqlite3"),
               XDG_RUNTIME_DIR=os.path.join(workdir, "runtime"), HOME=workdir,
               XDG_CACHE_HOME=os.path.join(workdir, "cache"),
               FONTCONFIG_FILE=font_config_of(program))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    out = subprocess.run([program], input=b"dump\n", stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                         cwd=workdir, timeout=60).stdout
    for line in out.splitlines():
        if line.startswith(b"{"):
            return json.loads(line)["font"]["height"]
    raise RuntimeError("no dump from the probe run")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nimbrel", required=True, action="append",
                        help="the program; given again, another build walks the same way in the same run")
    parser.add_argument("--file", required=True)
    parser.add_argument("--rows", type=int, default=30)
    parser.add_argument("--less-options", default="")
    parser.add_argument("--source-dir", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--end-only", action="store_true",
                        help="nimbrel alone: the first screen, End, moves up and Home (for documents less cannot walk)")
    parser.add_argument("--steps", action="store_true",
                        help="nimbrel alone: the first screen and every kind of step, each timed "
                             "(for a document whose first text line is huge)")
    parser.add_argument("--cold", action="store_true",
                        help="drop the document's pages from the page cache before each program starts")
    parser.add_argument("--first-screen", type=int, default=0, metavar="RUNS",
                        help="instead of the walk: start each program RUNS times and compare the first screens")
    parser.add_argument("--display", choices=["headless", "sdl"], default="headless",
                        help="nimbrel's display for --first-screen (sdl needs an X server, e.g. xvfb-run)")
    parser.add_argument("--baseline", help="another build of nimbrel, started in turn with the first (--first-screen)")
    parser.add_argument("--no-face-cache", action="store_true",
                        help="--first-screen: each start of nimbrel with an empty face cache (a start after the "
                             "installed fonts changed)")
    parser.add_argument("--page-down-bytes", type=int, default=0,
                        help="instead of the walk: page down through this many bytes and report VmHWM")
    args = parser.parse_args()
    # Each program runs in the run's folder: a path relative to here must
    # still name it there.
    args.nimbrel = [os.path.abspath(program) for program in args.nimbrel]
    if args.baseline:
        args.baseline = os.path.abspath(args.baseline)
    args.file = os.path.abspath(args.file)
    source_dir = os.path.abspath(args.source_dir)

    with tempfile.TemporaryDirectory(prefix="nimbrel-drive-") as workdir:
        line_height = line_height_of(args.nimbrel[0], source_dir, workdir)
        first, last = first_and_last_lines(args.file)
        size = os.path.getsize(args.file)
        print(f"document {args.file}: {size} bytes; {args.rows} rows")

        if args.page_down_bytes:
            for program in args.nimbrel:
                page_down(program, args, source_dir, workdir, line_height)
            return
        if args.steps:
            for program in args.nimbrel:
                every_step(program, args, source_dir, workdir, line_height)
            return
        if args.first_screen:
            first_screens(args, source_dir, workdir, line_height)
            return
        if args.end_only:
            for program in args.nimbrel:
                end_only(program, args, source_dir, workdir, line_height)
            return

        runs = [walk(program, args, source_dir, workdir, line_height, first, last) for program in args.nimbrel]

        less = Less(args.file, args.rows, args.less_options.split())
        less_steps = [("first screen", less.first_screen(first[:40]))]
        less_steps.append(("End", less.step("G", last[-20:])))
        at_top = False
        for i in range(10):
            less_steps.append((f"Page Up {i + 1}", less.step("b", b"")))
            at_top = at_top or less.showed(first[:40])
        # Page Ups that reached the top leave Home nothing to redraw but the prompt.
        less_steps.append(("Home", less.step("g", b"" if at_top else first[:40])))
        less_peak = less.peak_kb()
        less.finish()

        label = "less " + args.less_options if args.less_options else "less"
        for i, (program, (steps, rows_shown, t_dump, peak)) in enumerate(zip(args.nimbrel, runs)):
            print(f"nimbrel {i + 1}: {program}: {rows_shown} rows of {line_height} px, 480 px wide; "
                  f"a bare dump costs {t_dump * 1e3:.2f} ms")
        heads = "".join(f"{'nimbrel ' + str(i + 1) + ' ms':>14}" for i in range(len(runs)))
        print(f"{'step':<14}{heads}{label + ' ms':>14}{'ratio':>8}")
        for k, (name, theirs) in enumerate(less_steps):
            ours = [run[0][k][1] for run in runs]
            cols = "".join(f"{t * 1e3:>14.2f}" for t in ours)
            print(f"{name:<14}{cols}{theirs * 1e3:>14.2f}{ours[0] / theirs:>8.3f}")
        totals = [sum(t for _, t in run[0]) for run in runs]
        total_theirs = sum(t for _, t in less_steps)
        cols = "".join(f"{t * 1e3:>14.2f}" for t in totals)
        print(f"{'whole walk':<14}{cols}{total_theirs * 1e3:>14.2f}{totals[0] / total_theirs:>8.3f}")
        peaks = ", ".join(f"nimbrel {i + 1} {run[3]} kB" for i, run in enumerate(runs))
        print(f"peak memory (VmHWM): {peaks}, {label} {less_peak} kB")


def walk(program, args, source_dir, workdir, line_height, first, last):
    """The walk in one nimbrel: its steps' times, the rows shown, a bare dump's time and VmHWM."""
    nimbrel = Nimbrel(program, args.file, args.rows, line_height, source_dir, workdir)
    steps = []
    t, dump = nimbrel.first_screen()
    rows_shown = len(row_texts(dump))
    assert row_texts(dump)[0] == first.decode("latin-1")[:len(row_texts(dump)[0])], "first screen"
    steps.append(("first screen", t))
    t_dump, _ = nimbrel.step("")
    t, dump = nimbrel.step("key End")
    assert any(last.decode("latin-1").endswith(r) for r in row_texts(dump) if r), "End shows the last line"
    steps.append(("End", t))
    for i in range(10):
        t, dump = nimbrel.step("key Prior")
        steps.append((f"Page Up {i + 1}", t))
    t, dump = nimbrel.step("key Home")
    assert row_texts(dump)[0] == first.decode("latin-1")[:len(row_texts(dump)[0])], "Home"
    steps.append(("Home", t))
    nimbrel_peak = nimbrel.peak_kb()
    nimbrel.finish()
    return steps, rows_shown, t_dump, nimbrel_peak


def read_png_rgb(path):
    """Width, height and the RGB bytes of an 8-bit RGB PNG without interlace
    (what the headless display's screenshot writes)."""
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and color == 2 and interlace == 0, "only 8-bit RGB PNGs"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    out = bytearray(stride * height)
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return width, height, bytes(out)


class XWatcher:
    """Finds a new top-level window of a given size on the X server and reads
    its pixels (Xlib through ctypes)."""

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self.handler)
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display (run under xvfb-run)")
        self.root = x.XDefaultRootWindow(self.display)

    def windows(self):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        return found

    def size(self, window):
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                   ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth)):
            return None
        return w.value, h.value

    def rgb(self, window, top, width, height):
        """RGB bytes of a strip of the window, or None while it is not viewable."""
        image = self.x.XGetImage(self.display, window, 0, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        data = ctypes.c_void_p.from_address(image + 16).value
        stride = ctypes.c_int.from_address(image + 44).value
        bpp = ctypes.c_int.from_address(image + 48).value
        raw = ctypes.string_at(data, stride * height)
        self.x.XFree(data)
        self.x.XFree(image)
        if bpp != 32:
            raise RuntimeError("needs a 24-bit X screen")
        out = bytearray(width * height * 3)
        for y in range(height):
            row = raw[y * stride:y * stride + width * 4]
            out[y * width * 3:(y + 1) * width * 3:3] = row[2::4]
            out[y * width * 3 + 1:(y + 1) * width * 3:3] = row[1::4]
            out[y * width * 3 + 2:(y + 1) * width * 3:3] = row[0::4]
        return bytes(out)


def first_screens(args, source_dir, workdir, line_height):
    """Each program started args.first_screen times, in turn; medians."""
    rows = args.rows
    first, _ = first_and_last_lines(args.file)
    programs = [("nimbrel", args.nimbrel[0])]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    height = rows * line_height + 2 + 26
    reference = None
    watcher = None
    if args.display == "sdl":
        watcher = XWatcher()
        # The headless screenshot of the same screen: what the window must show.
        shot = os.path.join(workdir, "reference.png")
        probe = Nimbrel(args.nimbrel[0], args.file, rows, line_height, source_dir, workdir)
        probe.proc.stdin.write(f"screenshot {shot}\ndump\n".encode())
        probe._next_dump()
        probe.finish()
        reference = read_png_rgb(shot)
        assert reference[:2] == (480, height), "screenshot size"
    times = {name: [] for name, _ in programs}
    times["less"] = []
    mismatches = []
    for run in range(args.first_screen):
        for name, program in programs:
            extra = {}
            if args.no_face_cache:
                extra["XDG_CACHE_HOME"] = os.path.join(workdir, f"empty-cache-{name}-{run}")
            if watcher is None:
                nimbrel = Nimbrel(program, args.file, rows, line_height, source_dir, workdir, extra_env=extra)
                t, dump = nimbrel.first_screen()
                assert row_texts(dump)[0] == first.decode("latin-1")[:len(row_texts(dump)[0])], "first screen"
                nimbrel.finish()
            else:
                t, same = sdl_first_screen(watcher, program, args.file, rows, line_height, height, source_dir,
                                           workdir, reference)
                if not same:
                    mismatches.append(name)
            times[name].append(t)
        less = Less(args.file, rows, args.less_options.split())
        times["less"].append(less.first_screen(first[:40]))
        less.finish()
    median = lambda values: sorted(values)[len(values) // 2]
    label = "less " + args.less_options if args.less_options else "less"
    print(f"first screen, {args.display} display, median of {args.first_screen} starts of each "
          f"(in turn; {rows} rows of {line_height} px, 480 px wide"
          f"{'; every start with an empty face cache' if args.no_face_cache else ''})")
    theirs = median(times["less"])
    for name, _ in programs:
        ours = median(times[name])
        print(f"{name:<10}{ours * 1e3:>9.2f} ms   {label} {theirs * 1e3:.2f} ms   ratio {ours / theirs:.3f}")
    print(f"{label:<10}{theirs * 1e3:>9.2f} ms   (min {min(times['less']) * 1e3:.2f}, "
          f"max {max(times['less']) * 1e3:.2f})")
    if watcher is not None:
        print("window pixels equal to the headless screenshot: " +
              ("yes, every start" if not mismatches else f"NO ({len(mismatches)} starts: {sorted(set(mismatches))})"))


def sdl_first_screen(watcher, program, document, rows, line_height, height, source_dir, workdir, reference):
    """Starts the program in an SDL window of the reference's size at scale 1;
    the time until the window's first text row equals the reference's, and
    whether the whole window then equals it."""
    width = reference[0]
    before = set(watcher.windows())
    env = {"NIMBREL_DISPLAY": "sdl", "NIMBREL_SCALE": "1"}
    nimbrel = Nimbrel(program, document, rows, line_height, source_dir, workdir, extra_env=env)
    top = 1
    expected = reference[2][top * width * 3:(top + line_height) * width * 3]
    deadline = nimbrel.started + 60
    window = None
    candidates = []
    try:
        while window is None:
            if time.perf_counter() > deadline:
                raise RuntimeError("the SDL window showed no first screen in time")
            # New top-level windows of the screen's size; SDL may make more
            # than one, and only the shown one gives pixels.
            if not candidates:
                candidates = [c for c in watcher.windows() if c not in before and watcher.size(c) == (width, height)]
                continue
            for candidate in candidates:
                if watcher.rgb(candidate, top, width, line_height) == expected:
                    at = time.perf_counter()
                    window = candidate
                    break
            else:
                candidates = []
        time.sleep(0.05)
        whole = watcher.rgb(window, 0, width, height)
        return at - nimbrel.started, whole == reference[2]
    finally:
        nimbrel.proc.send_signal(signal.SIGTERM)
        try:
            nimbrel.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            nimbrel.proc.kill()
            nimbrel.proc.wait()


def end_only(program, args, source_dir, workdir, line_height):
    """The first screen, End, End again, three Page Ups, three lines up (the
    wheel), Home: the moves inside a long last text line."""
    nimbrel = Nimbrel(program, args.file, args.rows, line_height, source_dir, workdir)
    t_first, _ = nimbrel.first_screen()
    t_end, dump = nimbrel.step("key End")
    rows_at_end = len(row_texts(dump))
    t_again, _ = nimbrel.step("key End")
    t_up = [nimbrel.step("key Prior")[0] for _ in range(3)]
    t_line = [nimbrel.step("wheel 120")[0] for _ in range(3)]
    t_home, _ = nimbrel.step("key Home")
    peak = nimbrel.peak_kb()
    nimbrel.finish()
    ms = lambda times: " ".join(f"{t * 1e3:.2f}" for t in times)
    print(f"nimbrel {program}: first screen {t_first * 1e3:.2f} ms, End {t_end * 1e3:.2f} ms, End again {t_again * 1e3:.2f} ms, "
          f"Page Up {ms(t_up)} ms, line up {ms(t_line)} ms, Home {t_home * 1e3:.2f} ms; "
          f"VmHWM {peak} kB; rows at the end: {rows_at_end}")


def drop_from_cache(path):
    """The file's pages leave the page cache (its own pages only), so that the next reader reads the disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def every_step(program, args, source_dir, workdir, line_height):
    """The first screen, three Page Downs, three lines down, three Page Ups,
    three lines up, Home, End, Page Up, Home: each step's time, and VmHWM."""
    if args.cold:
        drop_from_cache(args.file)
    nimbrel = Nimbrel(program, args.file, args.rows, line_height, source_dir, workdir)
    t_first, dump = nimbrel.first_screen()
    times = [("first screen", t_first, len(row_texts(dump)))]
    script = [("Page Down", "key Next")] * 3 + [("line down", "wheel -120")] * 3 + \
             [("Page Up", "key Prior")] * 3 + [("line up", "wheel 120")] * 3 + \
             [("Home", "key Home"), ("End", "key End"), ("Page Up", "key Prior"), ("Home", "key Home")]
    for name, command in script:
        t, dump = nimbrel.step(command)
        times.append((name, t, len(row_texts(dump))))
    peak = nimbrel.peak_kb()
    nimbrel.finish()
    steps = ", ".join(f"{name} {t * 1e3:.2f}" for name, t, _ in times)
    print(f"nimbrel {program}{' (cold)' if args.cold else ''}: {steps} ms; "
          f"slowest {max(t for _, t, _ in times) * 1e3:.2f} ms; VmHWM {peak} kB")


def page_down(program, args, source_dir, workdir, line_height):
    """Pages down until the first row is past page_down_bytes; VmHWM after
    the first screen and at the end."""
    nimbrel = Nimbrel(program, args.file, args.rows, line_height, source_dir, workdir)
    nimbrel.first_screen()
    first_peak = nimbrel.peak_kb()
    start = time.perf_counter()
    keys = 0
    reached = 0
    batch = 2000
    while True:
        nimbrel.proc.stdin.write(b"key Next\n" * batch)
        keys += batch
        _, dump = nimbrel.step("")
        main_window = next(w for w in dump["windows"] if w["class"] == "NIMBREL_WINDOW")
        reached = main_window["vscroll"]["pos"] * (1 if os.path.getsize(args.file) <= 1 << 31
                                                   else os.path.getsize(args.file) >> 30)
        if reached >= args.page_down_bytes:
            break
    elapsed = time.perf_counter() - start
    peak = nimbrel.peak_kb()
    nimbrel.finish()
    print(f"nimbrel {program}: paged down {keys} pages to byte {reached} in {elapsed:.1f} s "
          f"({elapsed / keys * 1e6:.0f} us a page, script included); VmHWM after the first screen "
          f"{first_peak} kB, at the end {peak} kB ({peak / first_peak:.2f}x, {(peak - first_peak) / 1024:.1f} MB more)")


if __name__ == "__main__":
    main()
