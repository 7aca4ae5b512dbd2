#!/usr/bin/env python3
"""A whole search in the viewer, in the real SDL window and headless.

    find_in_window.py --nimbrel BUILD/app/nimbrel --file LOG [--runs N] [--text T]

Run it under an X server (xvfb-run -a ... for a virtual one); it needs
xdotool. The viewer opens LOG; Ctrl+F and the text are typed; then Return
starts the search and the clock runs until the search's worker threads are
gone again (the viewer's thread count back to what it was before Return,
read from /proc every millisecond). The text must not occur in LOG, so that
the whole file is searched and no count follows. The headless viewer is
driven through its script on a pipe, the SDL one with xdotool, the two
taking turns; the table gives the medians and their ratio.
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def threads(pid):
    try:
        return len(os.listdir("/proc/%d/task" % pid))
    except FileNotFoundError:
        return 0


def time_search(pid, start, baseline, timeout=120.0):
    """From start (already done) until the threads rose above baseline and
    fell back to it; seconds."""
    t0 = time.perf_counter()
    start()
    risen = False
    while time.perf_counter() - t0 < timeout:
        n = threads(pid)
        if n > baseline:
            risen = True
        elif risen:
            return time.perf_counter() - t0
        time.sleep(0.0005)
    raise SystemExit("the search did not end within %d s" % timeout)


def settle(pid, seconds=0.5):
    time.sleep(seconds)
    return threads(pid)


def environment(work, display):
    env = dict(os.environ)
    env.update({
        "NIMBREL_DISPLAY": display,
        "NIMBREL_REGISTRY": os.path.join(work, "registry"),
        "XDG_RUNTIME_DIR": os.path.join(work, "run"),
        "FONTCONFIG_FILE": os.path.join(ROOT, "tests", "fonts", "fonts.conf"),
        "NIMBREL_SCREEN": "480x640",
    })
    return env


def headless_run(args, work):
    process = subprocess.Popen([args.nimbrel, args.file], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=environment(work, "headless"), text=True)
    process.stdin.write("key ctrl+F\ntype %s\n" % args.text)
    process.stdin.flush()
    baseline = settle(process.pid)

    def start():
        process.stdin.write("key Return\nwait 600000\n")
        process.stdin.flush()

    elapsed = time_search(process.pid, start, baseline)
    process.stdin.close()
    process.wait(timeout=30)
    return elapsed


def sdl_run(args, work):
    process = subprocess.Popen([args.nimbrel, args.file], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=environment(work, "sdl"))
    window = None
    for _ in range(200):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Nimbrel - "], capture_output=True,
                               text=True)
        if found.stdout.split():
            window = found.stdout.split()[0]
            break
        time.sleep(0.05)
    if window is None:
        process.kill()
        raise SystemExit("no SDL window appeared")
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "ctrl+f"], check=True)
    subprocess.run(["xdotool", "type", "--window", window, "--delay", "5", args.text], check=True)
    baseline = settle(process.pid)

    def start():
        subprocess.run(["xdotool", "key", "--window", window, "Return"], check=True)

    elapsed = time_search(process.pid, start, baseline)
    process.terminate()
    process.wait(timeout=30)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nimbrel", required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--text", default="Xylophone77")
    args = parser.parse_args()
    subprocess.run(["cat", args.file], stdout=subprocess.DEVNULL, check=True)  # warm the page cache
    times = {"headless": [], "sdl": []}
    with tempfile.TemporaryDirectory(prefix="nimbrel-find-window-") as work:
        os.mkdir(os.path.join(work, "run"), 0o700)
        for turn in range(args.runs):
            order = [("headless", headless_run), ("sdl", sdl_run)]
            if turn % 2:
                order.reverse()
            for name, run in order:
                times[name].append(run(args, work))
    headless = statistics.median(times["headless"]) * 1000
    sdl = statistics.median(times["sdl"]) * 1000
    print("search for %r over %s (medians of %d)" % (args.text, args.file, args.runs))
    print("  headless %7.1f ms   sdl window %7.1f ms   sdl/headless %.2fx" % (headless, sdl, sdl / headless))


if __name__ == "__main__":
    main()
