#!/usr/bin/env python3
"""Mutation run: faults that matter, put into a copy of the tree one at a
time, each of which the tests must catch.

  run.py [--table tests/mutate/faults.txt] [--only NAME[,NAME...]] [--jobs N]
         [--build-jobs N] [--reliability] [--keep]

The table (faults.txt beside this file) lists each fault as a file, the
exact text it changes, the replacement and what it breaks. Before anything
is built every text is looked up: one that is not in its file exactly once
stops the run (the code changed; the table needs its text updated).

Each of --jobs copies of the working tree (the files git knows, committed
or not; never the tree itself) is configured and built once; then each
fault is patched into a copy, built, and run against the unit and
end-to-end tests, then the reliability sample (make check's suites). With
--reliability a fault marked `io` that survives that is run against the
whole reliability suite too (make reliability). A fault that does not
compile is listed apart: its text needs fixing. The run prints which faults
survived and exits 1 if any did.
"""
import argparse
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(os.path.dirname(HERE))


class Fault:
    def __init__(self, name, line):
        self.name, self.line = name, line
        self.file = self.breaks = None
        self.suite = "check"
        self.find, self.replace = [], []


def parse_table(path):
    """The faults of the table, in its order."""
    faults, fault = [], None
    with open(path) as f:
        for number, raw in enumerate(f.read().splitlines(), 1):
            if raw.startswith("== "):
                fault = Fault(raw[3:].strip(), number)
                faults.append(fault)
            elif raw.startswith("#") or not raw.strip():
                continue
            elif fault is None:
                sys.exit(f"{path}:{number}: a line before the first '== name'")
            elif re.match(r"(file|breaks|suite): ", raw):
                key, value = raw.split(": ", 1)
                setattr(fault, key, value.strip())
            elif raw == "-" or raw.startswith("- "):
                fault.find.append(raw[2:])
            elif raw == "+" or raw.startswith("+ "):
                fault.replace.append(raw[2:])
            else:
                sys.exit(f"{path}:{number}: not a field, a '- ' or a '+ ' line: {raw!r}")
    return faults


def check_table(faults, tree):
    """Every fault's text is in its file exactly once; the problems found."""
    problems, names = [], set()
    for fault in faults:
        where = f"line {fault.line} ({fault.name})"
        if fault.name in names:
            problems.append(f"{where}: the name is used twice")
        names.add(fault.name)
        if not fault.file or not fault.breaks or not fault.find:
            problems.append(f"{where}: needs file:, breaks: and a '- ' text")
            continue
        if fault.suite not in ("check", "io"):
            problems.append(f"{where}: suite is check or io, not {fault.suite!r}")
        path = os.path.join(tree, fault.file)
        if not os.path.isfile(path):
            problems.append(f"{where}: {fault.file} does not exist")
            continue
        with open(path) as f:
            count = f.read().count("\n".join(fault.find))
        if count != 1:
            problems.append(f"{where}: its text is in {fault.file} {count} times, not once: "
                            "the code changed, update the table")
    return problems


def copy_tree(tree, to):
    """The files git knows in the working tree, as they are now."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=tree, capture_output=True, check=True).stdout
    for name in listed.decode().split("\0"):
        if not name or not os.path.lexists(os.path.join(tree, name)):
            continue
        target = os.path.join(to, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(tree, name), target, follow_symlinks=False)


def run_logged(command, cwd, log, env=None, timeout=None):
    with open(log, "ab") as out:
        out.write(("$ " + " ".join(command) + "\n").encode())
        out.flush()
        try:
            return subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, env=env,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            out.write(b"timed out\n")
            return -1


def failed_tests(log):
    with open(log, errors="replace") as f:
        text = f.read()
    listed = text[text.rfind("The following tests FAILED:"):] if "The following tests FAILED:" in text else ""
    names = re.findall(r"^\s*\d+ - (\S+)", listed, re.M)
    if not names:
        names = re.findall(r"^FAIL: (.*)$", text, re.M)[:1]
    return names


def first_error(log):
    with open(log, errors="replace") as f:
        for line in f:
            if "error:" in line:
                return line.strip()
    return "see the build log (--keep)"


class Slot:
    """A copy of the tree with its own build directory."""

    def __init__(self, root, index, args):
        self.dir = os.path.join(root, f"tree-{index}")
        self.build = os.path.join(self.dir, "build", "default")
        self.log = os.path.join(root, f"tree-{index}.log")
        self.env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(args.build_jobs))
        self.args = args
        os.makedirs(self.dir)
        copy_tree(TREE, self.dir)

    def configure(self):
        # Without -Werror: a fault that leaves a variable unused still runs.
        return (run_logged(["cmake", "--preset", "default", "-DARKIVATE_WERROR=OFF"], self.dir, self.log,
                           self.env) == 0 and self.compile())

    def compile(self):
        return run_logged(["cmake", "--build", self.build], self.dir, self.log, self.env) == 0

    def ctest(self, *selection):
        return run_logged(["ctest", "--test-dir", self.build, "-j", str(self.args.build_jobs),
                           "--timeout", "300", "--output-on-failure", *selection], self.dir, self.log,
                          self.env) == 0

    def test(self, fault=None):
        """None when every suite passes, else what failed."""
        if not self.ctest("-LE", "reliability"):
            return "unit/e2e: " + ", ".join(failed_tests(self.log)[:3])
        if not self.ctest("-L", "reliability"):
            return "reliability sample: " + ", ".join(failed_tests(self.log)[:1])
        if fault is not None and fault.suite == "io" and self.args.reliability:
            if run_logged([sys.executable, "tests/reliability/run.py", "--binary",
                           os.path.join(self.build, "arkivate"), "--full"], self.dir, self.log,
                          self.env, timeout=3600) != 0:
                return "make reliability: " + ", ".join(failed_tests(self.log)[:1])
        return None

    def try_fault(self, fault):
        path = os.path.join(self.dir, fault.file)
        with open(path) as f:
            original = f.read()
        open(self.log, "w").close()
        try:
            with open(path, "w") as f:
                f.write(original.replace("\n".join(fault.find), "\n".join(fault.replace), 1))
            if not self.compile():
                return "no build", None
            failed = self.test(fault)
            return ("killed", failed) if failed else ("SURVIVED", None)
        finally:
            with open(path, "w") as f:
                f.write(original)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", default=os.path.join(HERE, "faults.txt"))
    parser.add_argument("--only", default="", help="comma-separated fault names")
    parser.add_argument("--jobs", type=int, default=3, help="faults built and tested at once")
    parser.add_argument("--build-jobs", type=int, default=4, help="compile jobs and tests of each")
    parser.add_argument("--reliability", action="store_true",
                        help="also the whole reliability suite for io faults that survive make check's")
    parser.add_argument("--keep", action="store_true", help="keep the copies and their logs")
    args = parser.parse_args()

    faults = parse_table(args.table)
    problems = check_table(faults, TREE)
    if problems:
        print(f"{args.table}: {len(problems)} fault(s) cannot be applied:", file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        sys.exit(2)
    only = [n for n in args.only.split(",") if n]
    unknown = [n for n in only if n not in {f.name for f in faults}]
    if unknown:
        sys.exit(f"no such fault: {', '.join(unknown)}")
    chosen = [f for f in faults if not only or f.name in only]
    print(f"{len(chosen)} faults, {args.jobs} at once", flush=True)

    root = tempfile.mkdtemp(prefix="arkivate-mutate-")
    # Open to all: the reliability sample's trust cases run the copies'
    # binaries as other users, who must reach them.
    os.chmod(root, 0o755)
    started = time.time()
    try:
        slots = [Slot(root, i, args) for i in range(min(args.jobs, len(chosen)) or 1)]
        ready = [None] * len(slots)
        threads = [threading.Thread(target=lambda i=i: ready.__setitem__(i, slots[i].configure()))
                   for i in range(len(slots))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if not all(ready):
            sys.exit(f"the unchanged tree does not build: see {root} (kept)")
        # The unchanged tree must pass, or every fault would look caught.
        baseline = slots[0].test()
        if baseline:
            args.keep = True
            sys.exit(f"the unchanged tree fails its tests ({baseline}): see {slots[0].log}")
        print(f"built {len(slots)} copies, the unchanged tree passes ({time.time() - started:.0f} s)",
              flush=True)

        work = queue.Queue()
        for fault in chosen:
            work.put(fault)
        results, lock = {}, threading.Lock()

        def worker(slot):
            while True:
                try:
                    fault = work.get_nowait()
                except queue.Empty:
                    return
                t0 = time.time()
                outcome, detail = slot.try_fault(fault)
                with lock:
                    results[fault.name] = (outcome, detail)
                    shown = f" ({detail})" if detail else ""
                    if outcome == "no build":
                        shown = " (" + first_error(slot.log) + ")"
                    print(f"{outcome:9} {fault.name}{shown}  [{time.time() - t0:.0f} s]", flush=True)

        threads = [threading.Thread(target=worker, args=(s,)) for s in slots]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)

    survived = [f for f in chosen if results[f.name][0] == "SURVIVED"]
    unbuilt = [f for f in chosen if results[f.name][0] == "no build"]
    killed = len(chosen) - len(survived) - len(unbuilt)
    print(f"\n{killed} of {len(chosen)} faults caught in {time.time() - started:.0f} s")
    for f in unbuilt:
        print(f"  does not build (fix its text): {f.name} ({f.file})")
    for f in survived:
        print(f"  SURVIVED: {f.name} ({f.file}): {f.breaks}")
    sys.exit(1 if survived or unbuilt else 0)


if __name__ == "__main__":
    main()
