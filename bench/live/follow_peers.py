#!/usr/bin/env python3
"""Follows one growing log with nimbrel -f, less +F and tail -f, in turn.

For each program and each writer, the writer appends to a fresh log for the
given seconds while the program follows it; the program's CPU time
(utime + stime from /proc) and resident memory (VmRSS, sampled each second,
and VmHWM at the end) are reported, with the CPU time per MB appended.
Writers: `fast` appends 1 MB every 20 ms (50 MB/s), `lines` appends one line
of about 100 bytes every millisecond (1000 lines/s).

Latency from write to screen is measured after the writer stops: the log is
left quiet for half a second, one marker line is appended, and the time
until it shows is taken, 20 times. nimbrel runs in its SDL window on the X
server of $DISPLAY (run under xvfb-run) at scale 1, and the marker has
shown when the window's pixels change (polled through XGetImage); less and
tail run on a pseudo terminal and the marker has shown when its text
arrives there. All pseudo terminal output is read as it comes, so neither
peer is ever held up by a full terminal.

  follow_peers.py --nimbrel BUILD/app/nimbrel [--seconds 60] [--writers fast,lines]
                  [--programs nimbrel,less,tail]
"""

import argparse
import fcntl
import os
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "view"))
from drive_viewers import XWatcher  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
LINE = b"2024-06-11 12:00:00.000 INFO [worker-3] request 12345 done in 17 ms status=200 path=/api/v1/items\n"


def stop(proc):
    """Asks the program to end, and kills it when it does not."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


class Terminal:
    """A program on a pseudo terminal of 30 x 100 that is its controlling
    terminal; a thread reads everything it writes."""

    def __init__(self, argv):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        env = dict(os.environ, TERM="xterm", LESS="", LESSOPEN="", LESSHISTFILE="-")
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                                     preexec_fn=controlling_terminal, close_fds=True)
        os.close(slave)
        self.master = master
        self.tail = b""
        self.lock = threading.Lock()
        self.arrived = threading.Condition(self.lock)
        self.stopped = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.stopped:
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 1 << 16)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.tail = (self.tail + chunk)[-4096:]
                self.arrived.notify_all()

    def wait_for(self, marker, timeout=10):
        deadline = time.perf_counter() + timeout
        with self.lock:
            while marker not in self.tail:
                left = deadline - time.perf_counter()
                if left <= 0:
                    return None
                self.arrived.wait(left)
            return time.perf_counter()

    def finish(self):
        self.stopped = True
        stop(self.proc)
        os.close(self.master)


class NimbrelWindow:
    """nimbrel -f in its SDL window at 240 x 320, scale 1."""

    WIDTH, HEIGHT = 240, 320

    def __init__(self, program, log, workdir, source_dir):
        self.watcher = XWatcher()
        before = set(self.watcher.windows())
        runtime = os.path.join(workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, NIMBREL_DISPLAY="sdl", NIMBREL_SCALE="1",
                   NIMBREL_SCREEN=f"{self.WIDTH}x{self.HEIGHT}",
                   NIMBREL_REGISTRY=os.path.join(workdir, "registry.sqlite3"), XDG_RUNTIME_DIR=runtime,
                   HOME=workdir, XDG_CACHE_HOME=os.path.join(workdir, "cache"),
                   FONTCONFIG_FILE=os.path.join(source_dir, "tests/fonts/fonts.conf"))
        self.proc = subprocess.Popen([program, "-f", log], env=env, cwd=workdir, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.perf_counter() + 30
        self.window = None
        while self.window is None and time.perf_counter() < deadline:
            for w in self.watcher.windows():
                if w not in before and self.watcher.size(w) == (self.WIDTH, self.HEIGHT) and self.pixels(w):
                    self.window = w
                    break
            time.sleep(0.05)
        if self.window is None:
            raise RuntimeError("nimbrel showed no window")

    def pixels(self, window=None):
        return self.watcher.rgb(window or self.window, 0, self.WIDTH, self.HEIGHT - 26)

    def finish(self):
        stop(self.proc)


def write_for(log, writer, seconds):
    """Appends to log as the writer does, for seconds; the bytes written."""
    written = 0
    with open(log, "ab", buffering=0) as out:
        start = time.perf_counter()
        if writer == "fast":
            chunk = LINE * ((1 << 20) // len(LINE))
            step = 0.02
        else:
            chunk = LINE
            step = 0.001
        n = 0
        while True:
            due = start + n * step
            now = time.perf_counter()
            if now - start >= seconds:
                break
            if due > now:
                time.sleep(due - now)
            out.write(chunk)
            written += len(chunk)
            n += 1
    return written


def latencies(log, shown_after, count=20):
    """Appends a marker line count times, each after half a second of quiet;
    the seconds until each showed (None when it did not within 10 s)."""
    found = []
    with open(log, "ab", buffering=0) as out:
        for i in range(count):
            time.sleep(0.5)
            marker = f"marker-{i:04d}-{os.getpid()}".encode()
            shown = shown_after(marker)
            start = time.perf_counter()
            out.write(marker + b"\n")
            at = shown(start)
            found.append(None if at is None else at - start)
    return found


def run(program_name, args, writer, workdir, source_dir):
    log = os.path.join(workdir, f"{program_name}-{writer}.log")
    with open(log, "wb") as out:
        out.write(LINE * 1000)
    if program_name == "nimbrel":
        viewer = NimbrelWindow(args.nimbrel, log, workdir, source_dir)
    elif program_name == "less":
        viewer = Terminal(["less", "+F", log])
    else:
        viewer = Terminal(["tail", "-f", log])
    pid = viewer.proc.pid
    time.sleep(1.0)
    rss = []
    sampling = threading.Event()

    def sample():
        while not sampling.wait(1.0):
            rss.append(status_kb(pid, "VmRSS"))

    sampler = threading.Thread(target=sample, daemon=True)
    cpu_before = cpu_seconds(pid)
    sampler.start()
    written = write_for(log, writer, args.seconds)
    time.sleep(1.0)  # what the viewer still does after the last write
    cpu = cpu_seconds(pid) - cpu_before
    sampling.set()
    sampler.join()
    peak = status_kb(pid, "VmHWM")

    if program_name == "nimbrel":
        def shown_after(marker):
            before = viewer.pixels()

            def shown(start):
                while time.perf_counter() - start < 10:
                    if viewer.pixels() != before:
                        return time.perf_counter()
                return None
            return shown
    else:
        def shown_after(marker):
            return lambda start: viewer.wait_for(marker)
    waits = latencies(log, shown_after)
    viewer.finish()
    os.unlink(log)
    good = [w for w in waits if w is not None]
    mb = written / 1e6
    print(f"{program_name:8} {writer:6} {mb:9.1f} MB  cpu {cpu:7.2f} s ({100 * cpu / args.seconds:5.1f}%)"
          f"  {1000 * cpu / mb:8.3f} ms/MB  rss {min(rss) if rss else -1:7} .. {max(rss) if rss else -1:7} kB"
          f"  peak {peak:7} kB  latency median {1000 * statistics.median(good) if good else -1:6.1f} ms"
          f"  max {1000 * max(good) if good else -1:6.1f} ms  missed {len(waits) - len(good)}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nimbrel", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--writers", default="fast,lines")
    parser.add_argument("--programs", default="nimbrel,less,tail")
    args = parser.parse_args()
    source_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    with tempfile.TemporaryDirectory(prefix="nimbrel-follow-") as workdir:
        for writer in args.writers.split(","):
            for program_name in args.programs.split(","):
                run(program_name, args, writer, workdir, source_dir)


if __name__ == "__main__":
    main()
