#!/usr/bin/env python3
"""The performance targets of arkivate, each measured as a paired ratio.

Each target runs arkivate and its reference one after the other, round by
round, and takes the median of the per-round ratios (arkivate / reference,
or the tool / arkivate for the tools it must beat),
so that a machine that other work slows down now and then slows both sides
of a pair alike; the range over the rounds is shown beside it. The targets:

  1 GiB log on tmpfs, all processors        arkivate / cat            <= 0.85
  the same on one processor (taskset -c 0)   arkivate / cat            <= 1.1
  the same on two processors (taskset -c 0,1)  (shown, no target)
  256 MiB log on the working disk           arkivate / dd conv=fsync  <= 0.6
  1 MiB log                                  arkivate / cat, and / the
                                             --baseline binary         <= 1.0
  peak memory at 1 GiB                       <= 12 MiB, within 2 MiB of 1 MiB
  --dry-run at 1 GiB, beside a run           dry run / run            <= 1.0
  1 GiB with the archive's hash, beside the  run / --baseline run      <= 1.15, one
  --baseline build (all, one processor)                                processor <= 1.6
    the same on two processors                 (shown, no target)
  its peak memory                            within 1 MiB of the baseline's
  --verify of the 1 GiB log's archive        / openssl dgst -sha256    <= 1.3
  its peak memory at 1 GiB                   within 4 MiB of a run's
  a run on a day that is not selected       arkivate / /bin/true      <= 2
  64 MiB log: mawk, gawk, cut -b             tool / arkivate  >= 8, 15, 2.5

The awk scripts' output is checked against the archive body, byte for
byte. Everything goes to a JSON file as well.

  run.py --binary B --make-log M [--rounds N] [--baseline OLD] [--json F]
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
MIB = 1 << 20


class Place:
    """A log directory: the log, its configuration and the save directory."""

    def __init__(self, parent, size, make_log):
        self.dir = tempfile.mkdtemp(prefix="arkivate-bench-", dir=parent)
        self.log = os.path.join(self.dir, "TSTHOST.LOG")
        subprocess.run([make_log, str(size), self.log], check=True)
        self.logs = os.path.join(self.dir, "LOGS")
        os.mkdir(self.logs)
        with open(os.path.join(self.dir, "ARKIVATE.CFG"), "wb") as f:
            f.write(CONFIG)
        self.out = os.path.join(self.dir, "out")

    def clean(self):
        for name in os.listdir(self.logs):
            os.unlink(os.path.join(self.logs, name))
        if os.path.exists(self.out):
            os.unlink(self.out)

    def archive(self):
        (name,) = [n for n in os.listdir(self.logs) if not n.startswith(".")]
        with open(os.path.join(self.logs, name), "rb") as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def timed(argv, cwd, stdout_path=None, before=None):
    """Wall seconds of one run, after `before` (untimed)."""
    if before:
        before()
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    child = subprocess.run(argv, cwd=cwd, stdout=out, stderr=subprocess.PIPE, env=ENV)
    wall = time.perf_counter() - start
    if stdout_path:
        out.close()
    if child.returncode != 0:
        sys.exit(f"{argv} failed ({child.returncode}): {child.stderr.decode(errors='replace')}")
    return wall


def paired(rounds, first, second):
    """Runs first() and second() in turn; the median of first/second over
    the rounds, the range, and the median of each."""
    a, b, ratios = [], [], []
    for _ in range(rounds):
        x, y = first(), second()
        a.append(x)
        b.append(y)
        ratios.append(x / y)
    return {"ratio": statistics.median(ratios), "min": min(ratios), "max": max(ratios),
            "first_s": statistics.median(a), "second_s": statistics.median(b), "rounds": rounds}


def peak_kib(argv, cwd, before):
    """Peak resident KiB of one run, from GNU time: its own small footprint
    before the exec is the floor of it (a child of this Python process would
    report Python's)."""
    before()
    rss = os.path.join(cwd, ".rss")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss] + argv, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, env=ENV)
    with open(rss) as f:
        kib = int(f.read().split()[-1])
    os.unlink(rss)
    return kib


def processors():
    return len(os.sched_getaffinity(0))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--make-log", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--baseline", default="", help="an earlier arkivate, for the 1 MiB target")
    parser.add_argument("--tmpfs", default="/dev/shm")
    parser.add_argument("--disk", default=os.getcwd())
    parser.add_argument("--json", default="bench-results.json")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    make_log = os.path.abspath(args.make_log)
    baseline = os.path.abspath(args.baseline) if args.baseline else ""
    rounds = args.rounds
    one, two = ["taskset", "-c", "0"], ["taskset", "-c", "0,1"]

    results = {"processors": processors(), "rounds": rounds, "targets": []}
    print(f"{processors()} processors, {rounds} rounds; ratio = median of the per-round "
          f"ratios [lowest-highest]")

    def report(name, measured, target, met, unit=""):
        entry = dict(measured, name=name, target=target, met=met)
        results["targets"].append(entry)
        verdict = "met" if met else ("NOT MET" if met is not None else "")
        if "ratio" in measured:
            figures = (f"{measured['ratio']:.2f} [{measured['min']:.2f}-{measured['max']:.2f}]"
                       f"  ({measured['first_s']:.3f} s / {measured['second_s']:.3f} s)")
        else:
            figures = unit
        print(f"  {name:<44} {figures:<42} target {target:<14} {verdict}", flush=True)

    places = []
    try:
        big = Place(args.tmpfs, 1 << 30, make_log)
        places.append(big)
        ark = lambda prefix=(): lambda: timed(list(prefix) + [binary, "/Q"], big.dir, before=big.clean)
        cat = lambda prefix=(): lambda: timed(list(prefix) + ["cat", big.log], big.dir, big.out, big.clean)
        r = paired(rounds, ark(), cat())
        report("1 GiB, tmpfs, all processors: / cat", r, "<= 0.85 (0.5)", r["ratio"] <= 0.85)
        r = paired(rounds, ark(one), cat(one))
        report("1 GiB, tmpfs, taskset -c 0: / cat", r, "<= 1.1", r["ratio"] <= 1.1)
        r = paired(rounds, ark(two), cat(two))
        report("1 GiB, tmpfs, taskset -c 0,1: / cat", r, "", None)
        runs = [peak_kib([binary, "/Q"], big.dir, big.clean) for _ in range(3)]
        big_kib = max(runs)
        # The dry run is the run on a platform that keeps its changes (the
        # archive counted, not kept): beside the run it foretells, the
        # plain one, from the same files.
        r = paired(rounds, lambda: timed([binary, "--dry-run"], big.dir, before=big.clean),
                   lambda: timed([binary], big.dir, before=big.clean))
        report("1 GiB, tmpfs: --dry-run / a run", r, "<= 1.0", r["ratio"] <= 1.0)
        dry_kib = max(peak_kib([binary, "--dry-run"], big.dir, big.clean) for _ in range(3))
        run_kib = max(peak_kib([binary], big.dir, big.clean) for _ in range(3))
        report("peak memory at 1 GiB, --dry-run and a run", {"kib_dry_run": dry_kib, "kib_run": run_kib},
               "<= run + 4 MiB", dry_kib - run_kib <= 4 * 1024,
               f"{dry_kib / 1024:.2f} MiB and {run_kib / 1024:.2f} MiB")
        # The archive's SHA-256 runs beside the writer: against the build
        # before it (--baseline), the run with the hash in takes at most
        # 1.15 times as long on every processor, 1.6 times on one, and
        # peaks within 1 MiB of it.
        if baseline:
            base = lambda prefix=(): lambda: timed(list(prefix) + [baseline, "/Q"], big.dir, before=big.clean)
            r = paired(rounds, ark(), base())
            report("1 GiB, tmpfs, all processors: / the baseline", r, "<= 1.15", r["ratio"] <= 1.15)
            r = paired(rounds, ark(one), base(one))
            report("1 GiB, tmpfs, taskset -c 0: / the baseline", r, "<= 1.6", r["ratio"] <= 1.6)
            r = paired(rounds, ark(two), base(two))
            report("1 GiB, tmpfs, taskset -c 0,1: / the baseline", r, "", None)
            base_kib = max(peak_kib([baseline, "/Q"], big.dir, big.clean) for _ in range(3))
            report("peak memory at 1 GiB, a run and the baseline", {"kib_run": big_kib, "kib_baseline": base_kib},
                   "<= baseline + 1 MiB", big_kib - base_kib <= 1024,
                   f"{big_kib / 1024:.2f} MiB and {base_kib / 1024:.2f} MiB")
        # --verify hashes at the library's speed: beside openssl dgst of the
        # same archive, both reading it from tmpfs.
        big.clean()
        timed([binary, "/Q"], big.dir)
        (archive_name,) = [n for n in os.listdir(big.logs) if not n.startswith(".")]
        r = paired(rounds, lambda: timed([binary, "--verify", "/Q"], big.dir),
                   lambda: timed(["openssl", "dgst", "-sha256", os.path.join(big.logs, archive_name)], big.dir))
        report("--verify of a 512 MiB archive: / openssl dgst", r, "<= 1.3", r["ratio"] <= 1.3)
        big.remove()
        places.remove(big)

        small = Place(args.tmpfs, MIB, make_log)
        places.append(small)
        small_ark = lambda exe: lambda: timed([exe, "/Q"], small.dir, before=small.clean)
        r = paired(rounds * 3, small_ark(binary),
                   lambda: timed(["cat", small.log], small.dir, small.out, small.clean))
        report("1 MiB, tmpfs: / cat", r, "", None)
        if baseline:
            r = paired(rounds * 3, small_ark(binary), small_ark(baseline))
            report("1 MiB, tmpfs: / the baseline build", r, "<= 1.0", r["ratio"] <= 1.0)
        small_kib = max(peak_kib([binary, "/Q"], small.dir, small.clean) for _ in range(3))
        report("peak memory, 1 GiB and 1 MiB", {"kib_1g": big_kib, "kib_1m": small_kib},
               "<= 12 MiB, +2", big_kib <= 12 * 1024 and big_kib - small_kib <= 2 * 1024,
               f"{big_kib / 1024:.2f} MiB and {small_kib / 1024:.2f} MiB")
        small.remove()
        places.remove(small)

        disk = Place(args.disk, 256 * MIB, make_log)
        places.append(disk)
        copy = os.path.join(disk.dir, "COPY")

        def settle():
            disk.clean()
            if os.path.exists(copy):
                os.unlink(copy)
            os.sync()

        r = paired(rounds, lambda: timed([binary, "/Q"], disk.dir, before=settle),
                   lambda: timed(["dd", "if=" + disk.log, "of=" + copy, "bs=1M", "conv=fsync"],
                                 disk.dir, before=settle))
        report("256 MiB, working disk, fsync: / dd", r, "<= 0.6", r["ratio"] <= 0.6)
        settle()
        disk.remove()
        places.remove(disk)

        work = tempfile.mkdtemp(prefix="arkivate-bench-")
        try:
            with open(os.path.join(work, "ARKIVATE.CFG"), "wb") as f:
                f.write(NEVER)
            r = paired(rounds * 30, lambda: timed([binary, "/Q"], work),
                       lambda: timed(["/bin/true"], work))
            report("a day not selected: / /bin/true", r, "<= 2", r["ratio"] <= 2)
        finally:
            shutil.rmtree(work, ignore_errors=True)

        mid = Place(args.tmpfs, 64 * MIB, make_log)
        places.append(mid)
        timed([binary, "/Q"], mid.dir, before=mid.clean)
        body = mid.archive().split(b"\r\n", 3)[3]
        awk = os.path.join(HERE, "convert.awk")
        tools = {"mawk": (["mawk", "-f", awk, mid.log], 8), "gawk": (["gawk", "-f", awk, mid.log], 15),
                 "cut": (["cut", "-b", "1-11,23-39,56-61", mid.log], 2.5)}
        for name, (argv, target) in tools.items():
            if not shutil.which(argv[0]):
                print(f"  {name} is not installed")
                continue
            if name != "cut":
                timed(argv, mid.dir, mid.out, mid.clean)
                with open(mid.out, "rb") as f:
                    if f.read() != body:
                        sys.exit(f"{name} wrote a different archive body")
            runs = max(3, rounds // 2)
            r = paired(runs, lambda: timed(argv, mid.dir, mid.out, mid.clean),
                       lambda: timed([binary, "/Q"], mid.dir, before=mid.clean))
            report(f"64 MiB, tmpfs: {name} / arkivate", r, f">= {target}", r["ratio"] >= target)
    finally:
        for place in places:
            place.remove()

    with open(args.json, "w") as f:
        json.dump(results, f, indent=2)
    print(f"results written to {args.json}")


if __name__ == "__main__":
    main()
