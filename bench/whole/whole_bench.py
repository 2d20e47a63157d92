#!/usr/bin/env python3
"""The whole lumbox-render job from outside, against its floors.

For each format and size: the whole process (start to exit, wall), the render
alone (the program's own median over --repeat), and the write floor: the
produced file's bytes copied into a new file with a sync (dd bs=4M
conv=fsync), then renamed over an existing one (mv). Whole runs and floor
runs alternate, so that a drift of the machine's speed touches both; every
figure is a median; the CPU column is the whole process's user and system
time, a median too. EXR has a row for each --exr-compression asked. Then the whole process on 1 and 8 threads (PNG), and the
largest PNG with its peak memory. Given several builds of the tool (before
and after a change), each round runs them in turn, so that they see the same
machine; each row is then labelled with the build's number.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def timed(argv):
    """Wall seconds, peak RSS in bytes and CPU seconds of one child run to completion."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    return wall, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime


def render_alone(tool, args, folder, fmt):
    """The program's own median render time in seconds over a few pictures."""
    out = subprocess.run([tool, *args, "--repeat", "7", "-o", os.path.join(folder, "repeat." + fmt)],
                         capture_output=True, text=True, check=True).stdout
    m = re.search(r"median ([0-9.]+) (ms|s)", out)
    return float(m.group(1)) / (1000 if m.group(2) == "ms" else 1)


def whole_row(tools, fmt, size, samples, threads, rounds, folder, extra=()):
    args = ["--size", str(size), "--samples", str(samples), "--threads", str(threads), "-q", *extra]
    runs = []
    for n, tool in enumerate(tools):
        target = os.path.join(folder, f"picture{n}.{fmt}")
        whole_cmd = [tool, *args, "-o", target]
        timed(whole_cmd)  # warm-up, and the file the floor copies
        copy = os.path.join(folder, f"copy{n}.{fmt}")
        renamed = os.path.join(folder, f"renamed{n}.{fmt}")
        with open(renamed, "wb") as f:
            f.write(b"old")
        floor_cmd = ["/bin/sh", "-c", f"dd if='{target}' of='{copy}' bs=4M conv=fsync status=none "
                     f"&& mv '{copy}' '{renamed}'"]
        runs.append((tool, target, whole_cmd, floor_cmd, [], [], []))
    for _ in range(rounds):
        for _, _, whole_cmd, floor_cmd, wholes, floors, cpus in runs:
            wall, _, cpu = timed(whole_cmd)
            wholes.append(wall)
            cpus.append(cpu)
            floors.append(timed(floor_cmd)[0])
    name = fmt + (" " + extra[-1] if extra else "")
    for n, (tool, target, _, _, wholes, floors, cpus) in enumerate(runs):
        render = render_alone(tool, args, folder, fmt)
        whole, floor = statistics.median(wholes), statistics.median(floors)
        size_bytes = os.path.getsize(target)
        print(f"{label(tools, n)}{name:8} {size:5}² x {samples:<2} {threads:2} thr  file {size_bytes / 1e6:8.2f} MB  "
              f"whole {whole * 1e3:8.1f} ms  render {render * 1e3:7.1f} ms  floor {floor * 1e3:6.1f} ms  "
              f"whole/(render+floor) {whole / (render + floor):5.2f}  cpu {statistics.median(cpus):6.2f} s",
              flush=True)


def label(tools, n):
    return f"[{n}] " if len(tools) > 1 else ""


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("tool", nargs="+", help="one or more builds of lumbox-render, run in turn")
    p.add_argument("--threads", type=int, default=min(os.cpu_count() or 1, 15))
    p.add_argument("--rounds", type=int, default=9)
    p.add_argument("--formats", default="png,ppm,exr")
    p.add_argument("--largest", type=int, default=16384, help="0: no largest PNG")
    p.add_argument("--exr-compressions", default="",
                   help="comma-separated --exr-compression values, a row each (default: the program's default)")
    a = p.parse_args()
    tools = a.tool
    with tempfile.TemporaryDirectory(dir=os.environ.get("LUMBOX_BENCH_DIR")) as folder:
        for n, tool in enumerate(tools):
            if len(tools) > 1:
                print(f"[{n}] {tool}")
        for size, samples in ((2048, 4), (8192, 1)):
            rounds = a.rounds if size < 8192 else max(a.rounds // 3, 3)
            for fmt in a.formats.split(","):
                if fmt == "exr" and a.exr_compressions:
                    for c in a.exr_compressions.split(","):
                        whole_row(tools, fmt, size, samples, a.threads, rounds, folder, ("--exr-compression", c))
                else:
                    whole_row(tools, fmt, size, samples, a.threads, rounds, folder)
        if "png" not in a.formats.split(","):
            return
        target = os.path.join(folder, "scaling.png")
        base = ["--size", "2048", "--samples", "4", "-q", "-o", target]
        walls = [{1: [], 8: []} for _ in tools]
        for _ in range(max(a.rounds // 3, 3)):
            for tool, tool_walls in zip(tools, walls):
                for t in tool_walls:
                    tool_walls[t].append(timed([tool, *base, "--threads", str(t)])[0])
        for n, tool_walls in enumerate(walls):
            one, eight = statistics.median(tool_walls[1]), statistics.median(tool_walls[8])
            print(f"{label(tools, n)}png  2048² x 4  whole process 1 thread {one * 1e3:.0f} ms, 8 threads "
                  f"{eight * 1e3:.0f} ms: scaling {one / eight:.2f} (goal >= 6.00)", flush=True)
        if a.largest:
            runs = [[] for _ in tools]
            for _ in range(3):
                for n, (tool, tool_runs) in enumerate(zip(tools, runs)):
                    tool_runs.append(timed([tool, "--size", str(a.largest), "--threads", str(a.threads), "-q",
                                            "-o", os.path.join(folder, f"largest{n}.png")]))
            image = a.largest * a.largest * 3
            for n, tool_runs in enumerate(runs):
                wall = statistics.median(r[0] for r in tool_runs)
                peak = max(r[1] for r in tool_runs)
                print(f"{label(tools, n)}png {a.largest}² x 1 {a.threads} thr  whole {wall:.2f} s  peak "
                      f"{peak / 2**20:.0f} MiB = {peak / image:.3f} x the image ({image / 2**20:.0f} MiB)  file "
                      f"{os.path.getsize(os.path.join(folder, f'largest{n}.png')) / 1e6:.2f} MB")


if __name__ == "__main__":
    main()
