#!/usr/bin/env python3
"""CPU of the bench's terminal screen against xterm on the same stream, in one run.

Both programs run under one private Xvfb and get the same bytes at the same moments:
72-byte lines (70 characters, CR LF) at 11,520 bytes/s (160 lines/s), every line scrolling.
The bench reads them from a pseudo-terminal given with -d and shows them on its terminal
screen; its standard output is another pseudo-terminal (as when started from a shell), so
the console mirror costs what it costs a user. xterm runs `cat` on a third pseudo-terminal.
After a warm-up, the CPU time of each process (all threads, /proc/PID/task/*/schedstat) is sampled
over the same window; the medians of several windows are printed with their ratio.

Usage: terminal_cpu.py [--bin build/orbbench] [--seconds 5] [--rounds 3] [-R N] [--shot PNG]
Also printed: the bytes per second the bench writes to its shell's terminal (the console mirror).
"""
import argparse
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import threading
import time

LINE = 72
RATE = 11520


def cpu_seconds(pid):
    """Processor time of all the process's threads: nanoseconds from schedstat where the
    kernel keeps it (clock ticks are 10 ms, too coarse for a few per cent over seconds)."""
    total, found = 0, False
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    total += int(f.read().split()[0])
                    found = True
            except (OSError, ValueError, IndexError):
                pass
    except OSError:
        pass
    if found:
        return total / 1e9
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def start_xvfb():
    for num in range(90 + os.getpid() % 100, 400):
        if os.path.exists(f"/tmp/.X{num}-lock"):
            continue
        p = subprocess.Popen(["Xvfb", f":{num}", "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(250):
            if os.path.exists(f"/tmp/.X11-unix/X{num}"):
                return p, f":{num}"
            if p.poll() is not None:
                break
            time.sleep(0.02)
        p.kill()
    sys.exit("no Xvfb display")


def drain(fd, stop, count=None):
    """Reads a pseudo-terminal leader so its writer never blocks; counts the bytes."""
    while not stop.is_set():
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try:
                n = len(os.read(fd, 65536))
            except OSError:
                return
            if count is not None:
                count[0] += n


def raw(fd):
    import termios
    import tty
    tty.setraw(fd, termios.TCSANOW)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "orbbench"))
    ap.add_argument("--seconds", type=float, default=5.0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("-R", dest="renderer", default=None)
    ap.add_argument("--shot", default=None, help="PNG of the whole X screen after the measurement")
    a = ap.parse_args()
    for tool in ("Xvfb", "xterm", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")

    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8")
    env.pop("SDL_VIDEODRIVER", None)
    stop = threading.Event()
    procs = []
    try:
        # The module side of the bench's port, and the terminal the bench starts from.
        port_leader, port_follower = pty.openpty()
        raw(port_follower)
        port_name = os.ttyname(port_follower)
        shell_leader, shell_follower = pty.openpty()
        mirrored = [0]  # bytes the bench wrote to the shell's terminal
        threading.Thread(target=drain, args=(shell_leader, stop, mirrored), daemon=True).start()
        threading.Thread(target=drain, args=(port_leader, stop), daemon=True).start()
        # xterm's stream: cat copies a third pseudo-terminal to xterm's own.
        x_leader, x_follower = pty.openpty()
        raw(x_follower)
        x_name = os.ttyname(x_follower)

        args = [a.bin, "-E", "0", "-x", "0", "-y", "0", "-d", port_name]
        if a.renderer:
            args += ["-R", a.renderer]
        bench = subprocess.Popen(args, env=env, stdin=shell_follower, stdout=shell_follower,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        procs.append(bench)
        xterm = subprocess.Popen(["xterm", "-geometry", "106x30+660+0", "-e", "cat", x_name], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(xterm)

        def xdo(*cmd):
            return subprocess.run(["xdotool", *cmd], env=env, capture_output=True, text=True).stdout

        win = ""
        for _ in range(100):
            win = xdo("search", "--name", "ORBWAVE BENCH").split("\n")[0].strip()
            if win:
                break
            time.sleep(0.1)
        if not win:
            sys.exit("the bench's window did not appear")
        xdo("windowfocus", "--sync", win)
        time.sleep(1.0)
        # Port list -> root menu -> viewers -> terminal.
        for k in ("1", "1", "1"):
            xdo("key", k)
            time.sleep(0.8)

        period = LINE / RATE

        def line(n):
            # A counter and a pattern shifted by it: no two neighbouring lines are alike.
            body = "".join(chr(0x21 + ((n + i) % 90)) for i in range(LINE - 9))
            return (f"{n % 1000000:06d} " + body + "\r\n").encode()

        def feed():
            t = time.monotonic()
            n = 0
            while not stop.is_set():
                b = line(n)
                os.write(port_leader, b)
                os.write(x_leader, b)
                n += 1
                t_next = t + n * period
                d = t_next - time.monotonic()
                if d > 0:
                    time.sleep(d)

        threading.Thread(target=feed, daemon=True).start()
        # An unfocused window draws only every 16th frame: that would not be the user's case.
        if xdo("getwindowfocus").strip() != win:
            sys.exit("the bench's window lost the focus")
        time.sleep(2.0)  # warm-up
        rows = []
        for _ in range(a.rounds):
            b0, x0, m0, t0 = cpu_seconds(bench.pid), cpu_seconds(xterm.pid), mirrored[0], time.monotonic()
            time.sleep(a.seconds)
            b1, x1, m1, t1 = cpu_seconds(bench.pid), cpu_seconds(xterm.pid), mirrored[0], time.monotonic()
            el = t1 - t0
            rows.append((100.0 * (b1 - b0) / el, 100.0 * (x1 - x0) / el, (m1 - m0) / el))
        if a.shot:
            subprocess.run(["import", "-window", "root", a.shot], env=env, capture_output=True)
        b = sorted(r[0] for r in rows)[len(rows) // 2]
        x = sorted(r[1] for r in rows)[len(rows) // 2]
        for r in rows:
            print(f"window: orbbench {r[0]:.2f}%  xterm {r[1]:.2f}%  console mirror {r[2] / 1024:.1f} KiB/s")
        print(f"median CPU of one core: orbbench {b:.2f}%, xterm {x:.2f}%, ratio {b / x if x else float('inf'):.2f}")
    finally:
        stop.set()
        for p in procs:
            try:
                os.killpg(p.pid, signal.SIGTERM) if p is procs[0] else p.terminate()
            except ProcessLookupError:
                pass
        for p in procs:
            try:
                p.wait(timeout=3)
            except subprocess.TimeoutExpired:
                p.kill()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
