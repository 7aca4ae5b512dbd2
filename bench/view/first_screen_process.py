#!/usr/bin/env python3
"""The whole process's cost of a first screen, in nimbrel and in less -n, by a
harness that knows nothing of either's inside: each is started, shows its
first screen and ends at once, and the time from its start to its end and the
CPU it used (user + system, from wait4) are taken. less runs on a pseudo
terminal of ROWS x 80 with "q" already typed, so it quits as soon as it has
drawn its first screen; nimbrel runs in the headless display with the script
`dump`, which runs after its first paint, then ends. Both in turn, medians.
Unlike drive_viewers.py (which stops the clock at the first dump or at less's
last byte), this counts the start and the end of the process as a user's
shell sees them.
  first_screen_process.py --nimbrel BUILD/app/nimbrel --file DOC [--runs 31] [--rows 30]
"""
import argparse
import fcntl
import os
import statistics
import struct
import subprocess
import tempfile
import termios
import time


def timed(argv, **popen):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, **popen)
    return proc, start


def less_once(document, rows):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
    os.write(master, b"q")  # read by less once its first screen is drawn
    env = dict(os.environ, TERM="xterm", LESS="", LESSOPEN="", LESSHISTFILE="-")
    proc, start = timed(["less", "-n", document], stdin=slave, stdout=slave, stderr=slave, env=env,
                        start_new_session=True)
    os.close(slave)
    out = b""
    while True:
        try:
            out += os.read(master, 1 << 16)
        except OSError:
            pass
        pid, _, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
    elapsed = time.perf_counter() - start
    proc.returncode = 0
    os.close(master)
    return elapsed, usage.ru_utime + usage.ru_stime, out


def nimbrel_once(program, document, rows, workdir):
    build = os.path.dirname(os.path.dirname(program))
    env = dict(os.environ, NIMBREL_DISPLAY="headless", NIMBREL_SCRIPT=os.path.join(workdir, "script"),
               HOME=workdir, XDG_CACHE_HOME=os.path.join(workdir, "cache"),
               XDG_RUNTIME_DIR=os.path.join(workdir, "run"), NIMBREL_REGISTRY=os.path.join(workdir, "registry"),
               FONTCONFIG_FILE=os.path.join(build, "test-fonts", "fonts.conf"),
               NIMBREL_SCREEN=f"480x{rows * 12 + 28}")
    proc, start = timed([program, document], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    _, _, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = 0
    return elapsed, usage.ru_utime + usage.ru_stime, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nimbrel", required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--rows", type=int, default=30)
    args = parser.parse_args()
    program = os.path.abspath(args.nimbrel)
    document = os.path.abspath(args.file)
    with open(document, "rb") as f:
        first = f.readline(40).rstrip(b"\n")
    with tempfile.TemporaryDirectory(prefix="nimbrel-process-") as workdir:
        os.makedirs(os.path.join(workdir, "run"), mode=0o700)
        with open(os.path.join(workdir, "script"), "w") as script:
            script.write("dump\n")
        nimbrel_once(program, document, args.rows, workdir)  # the caches of a usual start
        ours, theirs = [], []
        for _ in range(args.runs):
            t, cpu, out = nimbrel_once(program, document, args.rows, workdir)
            if b'"rows"' not in out:
                raise RuntimeError("nimbrel: no dump")
            ours.append((t, cpu))
            t, cpu, out = less_once(document, args.rows)
            if first[:20] not in out:
                raise RuntimeError("less: the first line was not shown")
            theirs.append((t, cpu))
    print(f"document {document}: {os.path.getsize(document)} bytes; median of {args.runs} starts of each, in turn")
    for k, name in enumerate(["start to end", "CPU (user+sys)"]):
        a = statistics.median(x[k] for x in ours)
        b = statistics.median(x[k] for x in theirs)
        print(f"{name:<16} nimbrel {a * 1e3:8.2f} ms   less -n {b * 1e3:8.2f} ms   ratio {a / b:.3f}")


if __name__ == "__main__":
    main()
