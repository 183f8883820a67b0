#!/usr/bin/env python3
"""Side-by-side benchmark of arkivate against cat, mawk, gawk and cut.

For each log size and place (tmpfs and the working disk) it generates a
deterministic log, runs every tool in turn over several rounds, checks that
the awk scripts write the same archive body as arkivate, and reports the
median wall time and the peak resident memory of each, with the ratios, as a
table and as JSON.

  run.py --binary B --make-log M [--sizes 1M,64M,1G] [--rounds N] [--json F]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG = b"ALL\r\nDEL=SWITCH\r\nDEL=00:00\r\n"
NEVER = b"DAYS=32\r\n"
ENV = dict(os.environ, LC_ALL="C")


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text)


def measure(argv, cwd, stdout_path=None, with_memory=True):
    """Wall seconds and peak resident KiB of one run. The peak comes from GNU
    time, whose own small footprint before the exec is the floor of it (a
    child of this Python process would report Python's)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    rss_file = os.path.join(cwd, ".rss")
    wrapped = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv if with_memory else argv
    start = time.perf_counter()
    child = subprocess.run(wrapped, cwd=cwd, stdout=out, stderr=subprocess.PIPE, env=ENV)
    wall = time.perf_counter() - start
    if stdout_path:
        out.close()
    if child.returncode != 0:
        sys.exit(f"{argv[0]} failed ({child.returncode}): {child.stderr.decode(errors='replace')}")
    if not with_memory:
        return wall, 0
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    os.unlink(rss_file)
    return wall, rss


def archive_body(path):
    with open(path, "rb") as f:
        data = f.read()
    # The body follows the three header lines.
    return data.split(b"\r\n", 3)[3]


def bench_one(args, place, size):
    work = tempfile.mkdtemp(prefix="arkivate-bench-", dir=place)
    try:
        log = os.path.join(work, "TSTHOST.LOG")
        subprocess.run([args.make_log, str(size), log], check=True)
        os.mkdir(os.path.join(work, "LOGS"))
        with open(os.path.join(work, "ARKIVATE.CFG"), "wb") as f:
            f.write(CONFIG)
        out = os.path.join(work, "out")
        awk = os.path.join(HERE, "convert.awk")
        tools = {
            "arkivate": ([args.binary], None),
            "cat": (["cat", log], out),
            "mawk": (["mawk", "-f", awk, log], out),
            "gawk": (["gawk", "-f", awk, log], out),
            "cut": (["cut", "-b", "1-11,23-39,56-61", log], out),
        }
        tools = {k: v for k, v in tools.items() if shutil.which(v[0][0])}
        times = {k: [] for k in tools}
        memory = {k: 0 for k in tools}
        archive = None
        for _ in range(args.rounds):
            for name, (argv, stdout_path) in tools.items():
                for f in os.listdir(os.path.join(work, "LOGS")):  # a new archive every round
                    os.unlink(os.path.join(work, "LOGS", f))
                if os.path.exists(out):
                    os.unlink(out)
                wall, rss = measure(argv, work, stdout_path)
                times[name].append(wall)
                memory[name] = max(memory[name], rss)
                if name == "arkivate":
                    (archive,) = os.listdir(os.path.join(work, "LOGS"))
                    body = archive_body(os.path.join(work, "LOGS", archive))
                elif name in ("mawk", "gawk"):
                    with open(out, "rb") as f:
                        if f.read() != body:
                            sys.exit(f"{name} wrote a different archive body")
        return {name: {"median_s": statistics.median(t), "peak_rss_kib": memory[name]}
                for name, t in times.items()}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def bench_not_selected(args, runs=200):
    work = tempfile.mkdtemp(prefix="arkivate-bench-")
    try:
        with open(os.path.join(work, "ARKIVATE.CFG"), "wb") as f:
            f.write(NEVER)
        result = {}
        for name, argv in (("arkivate not selected", [args.binary, "/Q"]), ("/bin/true", ["/bin/true"])):
            walls = [measure(argv, work, with_memory=False)[0] for _ in range(runs)]
            result[name] = statistics.median(walls)
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--make-log", required=True)
    parser.add_argument("--sizes", default="1M,64M,1G")
    parser.add_argument("--places", default="/dev/shm," + os.getcwd())
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--json", default="bench-results.json")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.make_log = os.path.abspath(args.make_log)

    results = {"rounds": args.rounds, "runs": []}
    header = f"{'place':<10} {'size':>5}  {'tool':<9} {'median s':>9} {'peak MiB':>9}"
    print(header)
    print("-" * len(header))
    for place in args.places.split(","):
        if not os.path.isdir(place):
            continue
        label = "tmpfs" if place.startswith("/dev/shm") else "disk"
        for size_text in args.sizes.split(","):
            run = bench_one(args, place, parse_size(size_text))
            a = run["arkivate"]["median_s"]
            ratios = {"arkivate/cat": a / run["cat"]["median_s"]}
            for other in ("mawk", "gawk", "cut"):
                if other in run:
                    ratios[f"{other}/arkivate"] = run[other]["median_s"] / a
            for name, r in run.items():
                print(f"{label:<10} {size_text:>5}  {name:<9} {r['median_s']:9.4f} {r['peak_rss_kib'] / 1024:9.2f}")
            print("           " + "  ".join(f"{k} {v:.2f}" for k, v in ratios.items()))
            results["runs"].append({"place": label, "size": size_text, "tools": run, "ratios": ratios})
    quick = bench_not_selected(args)
    results["not_selected"] = quick
    print(f"not selected: arkivate {quick['arkivate not selected'] * 1e3:.2f} ms, "
          f"/bin/true {quick['/bin/true'] * 1e3:.2f} ms, ratio "
          f"{quick['arkivate not selected'] / quick['/bin/true']:.2f}")
    with open(args.json, "w") as f:
        json.dump(results, f, indent=2)
    print(f"results written to {args.json}")


if __name__ == "__main__":
    main()
