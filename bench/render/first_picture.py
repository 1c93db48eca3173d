#!/usr/bin/env python3
"""The first picture of a mesh file: tavo against f3d and MeshLab, side by side.

Run by first-picture.sh inside one X server (Xvfb); see there. Two kinds of runs, taking
turns within each round so that a busy machine slows them alike:

- pictures into a file: `tavo --screenshot` (off-screen, without the display) and
  `f3d --output` (on the X server), the time of the whole process and its peak memory;
- windows: the program is started with the file and the screen is read with xwd every few
  hundredths of a second until it has not changed for a while; the first picture is the
  first read that already looks like that final screen, timed from the start. The peak
  memory is read from /proc just before the program is ended. Each window is shown at least
  --least seconds (check the final screens with --keep: each must show the model).

Prints each run as it ends, then a table of medians (with the range) and of the per-round
ratios to tavo.
"""
import argparse
import os
import signal
import statistics
import struct
import subprocess
import sys
import time

# Every STEP-th pixel of every STEP-th row is compared.
STEP = 8


def screen_sample(display):
    """A sample of the root window's pixels read with xwd, or None."""
    try:
        data = subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=10, check=True).stdout
    except (subprocess.SubprocessError, OSError):
        return None
    if len(data) < 100:
        return None
    f = struct.unpack(">25I", data[:100])
    header, width, height, line, ncolors = f[0], f[4], f[5], f[12], f[19]
    size = line // width if width else 0  # bytes per pixel (xwd may say 24 bits for 32)
    start = header + 12 * ncolors
    if size < 3 or len(data) < start + line * height:
        return None
    rows = []
    for y in range(0, height, STEP):
        row = data[start + y * line:start + y * line + width * size]
        rows.append(row[0::size * STEP] + row[1::size * STEP] + row[2::size * STEP])
    return rows


def similar(a, b, share):
    """True when at least `share` of the sampled pixels of a and b are equal."""
    if a is None or b is None or len(a) != len(b):
        return False
    total = same = 0
    for ra, rb in zip(a, b):
        n = len(ra) // 3
        total += n
        for i in range(n):
            if ra[i] == rb[i] and ra[n + i] == rb[n + i] and ra[2 * n + i] == rb[2 * n + i]:
                same += 1
    return total > 0 and same >= share * total


def peak_mib(pid):
    """The peak resident memory of a running process (VmHWM), in MiB."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return float("nan")


def timed_process(argv, env):
    """Runs argv to its end: (seconds, peak MiB, exit status)."""
    t0 = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    seconds = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss / 1024.0, p.returncode


def window_first_picture(argv, env, display, settle, least, timeout, keep):
    """Starts argv, reads the screen until it settles: (seconds to the first picture, peak MiB)."""
    blank = screen_sample(display)
    t0 = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    reads = []  # (seconds, sample)
    last_change = 0.0
    try:
        while True:
            s = screen_sample(display)
            t = time.monotonic() - t0
            if t > timeout:
                raise RuntimeError(f"{argv[0]}: the screen did not settle within {timeout} s")
            if s is None:  # the screen could not be read this time
                time.sleep(0.02)
                continue
            if reads and s != reads[-1][1]:
                last_change = t
            reads.append((t, s))
            if p.poll() is not None:
                raise RuntimeError(f"{argv[0]} ended with status {p.returncode}")
            # Settled: a window is shown, `least` seconds have passed (a program may leave the
            # screen alone for long while it prepares the model) and nothing changed for
            # `settle` seconds.
            if t >= least and t - last_change >= settle and not similar(s, blank, 0.99):
                break
            time.sleep(0.02)
        peak = peak_mib(p.pid)
        if keep:
            with open(keep, "wb") as out:
                subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=out, check=False)
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGTERM)
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
    final = reads[-1][1]
    # The first read that looks like the final screen (status bar texts may still change).
    first = next(t for t, s in reads if similar(s, final, 0.98))
    return first, peak


def median_range(values, digits):
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tavo", required=True)
    ap.add_argument("--mesh", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--size", default="800x600")
    ap.add_argument("--settle", type=float, default=3.0)
    ap.add_argument("--least", type=float, default=15.0)
    ap.add_argument("--timeout", type=float, default=90.0)
    ap.add_argument("--keep", default="", help="directory for the final screens of the first round")
    ap.add_argument("--no-windows", action="store_true")
    a = ap.parse_args()
    display = os.environ.get("DISPLAY", "")
    if not display:
        sys.exit("first_picture.py: run it on an X server (first-picture.sh starts one)")
    w, h = a.size.split("x")
    headless = dict(os.environ)
    headless.pop("DISPLAY", None)
    windowed = dict(os.environ)
    shot = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"first-picture-{os.getpid()}.png")

    runs = {
        "tavo --screenshot": lambda: timed_process([a.tavo, "--screenshot", shot, "--size", a.size, a.mesh], headless),
        "f3d --output": lambda: timed_process(["f3d", f"--output={shot}", f"--resolution={w},{h}", a.mesh], windowed),
    }
    windows = {
        # Each window at the size it opens with (no window manager places or sizes them).
        "tavo window": [a.tavo, a.mesh],
        "MeshLab window": ["meshlab", a.mesh],
        "f3d window": ["f3d", a.mesh],
    }
    if a.no_windows:
        windows = {}
    times = {k: [] for k in list(runs) + list(windows)}
    peaks = {k: [] for k in times}
    for r in range(a.rounds):
        for name, run in runs.items():
            seconds, peak, status = run()
            if status != 0:
                sys.exit(f"first_picture.py: {name} ended with status {status}")
            times[name].append(seconds)
            peaks[name].append(peak)
            print(f"round {r + 1}  {name:18s} {seconds:6.2f} s  {peak:6.0f} MiB", flush=True)
        for name, argv in windows.items():
            keep = os.path.join(a.keep, name.replace(" ", "-") + ".xwd") if a.keep and r == 0 else ""
            seconds, peak = window_first_picture(argv, windowed, display, a.settle, a.least, a.timeout, keep)
            times[name].append(seconds)
            peaks[name].append(peak)
            print(f"round {r + 1}  {name:18s} {seconds:6.2f} s  {peak:6.0f} MiB  (first picture)", flush=True)
    if os.path.exists(shot):
        os.remove(shot)

    def base_of(name):
        return "tavo --screenshot" if name in runs else "tavo window"

    print()
    print(f"{a.mesh}, {a.rounds} rounds; medians (range); ratios per round, their median")
    print(f"| {'run':18s} | {'seconds':18s} | {'peak MiB':20s} | {'time / tavo':11s} | {'peak / tavo':11s} |")
    print(f"|{'-' * 20}|{'-' * 20}|{'-' * 22}|{'-' * 13}|{'-' * 13}|")
    for name in times:
        base = base_of(name)
        tr = [x / y for x, y in zip(times[name], times[base])]
        pr = [x / y for x, y in zip(peaks[name], peaks[base])]
        print(f"| {name:18s} | {median_range(times[name], 2):18s} | {median_range(peaks[name], 0):20s} | "
              f"{statistics.median(tr):11.2f} | {statistics.median(pr):11.2f} |")


if __name__ == "__main__":
    main()
