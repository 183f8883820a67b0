#!/usr/bin/env python3
"""Reliability suite: arkivate under injected faults, crashes, a live writer,
concurrent runs, real resource limits and bad inputs.

Every run is checked against the same invariants: the source log is intact
unless it was archived completely and then deleted; the save directory holds
nothing new or the complete, correct archive, and no leftover; a failure the
program saw exits non-zero with its console block and one stderr line; and a
clean rerun then converts (or finds the complete archive).

  run.py --binary build/default/arkivate [--only NAME] [--runs N]

NAME is one or more of faults, crashes, default, live, concurrent, limits,
bad. ARKIVATE_TRACE=1 prints the outcome of every live-writer run.
"""
import argparse
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

ERRNOS = ("ENOSPC", "EIO", "EACCES")
SYSCALLS = ("openat", "read", "write", "fsync", "linkat", "renameat2", "unlinkat",
            "getdents64", "newfstatat", "close")
CONFIG = b"ALL\r\nKILL=YES\r\nDEL=SWITCH\r\n"
SOURCE_NOT_FOUND = b" ** Error - Source LOG File Not Found! **\n\n"
PREVIOUS = b" ** Process Cancelled - File Previously Converted **\n"
CONVERTED = b" has converted\n"
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def make_log(lines=300):
    out = []
    for i in range(lines):
        call = "SWITCH" if i % 7 == 3 else f"DL{i % 10}ABC-{i % 15}"
        out.append(f"{call:<11}via DB0XYZ 07/03/1997 {i % 24:02d}:15:02 to DB0AAA-1  {i % 24:02d}:47:30")
    return ("\r\n".join(out) + "\r\n").encode()


LOG = make_log()


class Workspace:
    """A log directory with its configuration, log and save directory."""

    def __init__(self, root, config=CONFIG, log=LOG):
        self.dir = tempfile.mkdtemp(prefix="arkivate-rel-", dir=root)
        self.logs = os.path.join(self.dir, "LOGS")
        os.mkdir(self.logs)
        if config is not None:
            self.write("ARKIVATE.CFG", config)
        if log is not None:
            self.write("TSTHOST.LOG", log)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read(self, name):
        try:
            with open(os.path.join(self.dir, name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def run(binary, ws, prefix=(), args=(), env=None, timeout=30):
    result = subprocess.run(list(prefix) + [binary] + list(args), cwd=ws.dir, capture_output=True,
                            timeout=timeout, env=env)
    return result


def reference(binary, root):
    """The archive a clean run makes, and its name."""
    ws = Workspace(root)
    try:
        r = run(binary, ws)
        assert r.returncode == 0, r
        (name,) = os.listdir(ws.logs)
        with open(os.path.join(ws.logs, name), "rb") as f:
            return name, f.read()
    finally:
        ws.remove()


def check_files(ws, name, archive, what, allow_aside=False):
    """The invariants on the files; returns whether the archive is complete."""
    entries = os.listdir(ws.logs)
    check(entries in ([], [name]), f"{what}: save directory holds {entries}")
    complete = entries == [name]
    if complete:
        with open(os.path.join(ws.logs, name), "rb") as f:
            check(f.read() == archive, f"{what}: the archive is not the complete, correct one")
    source = ws.read("TSTHOST.LOG")
    if source is None:
        check(complete, f"{what}: the source is gone without a complete archive")
    else:
        check(source == LOG, f"{what}: the source was changed")
    leftovers = [e for e in os.listdir(ws.dir) if e not in ("ARKIVATE.CFG", "TSTHOST.LOG", "LOGS")]
    if allow_aside:
        leftovers = [e for e in leftovers if not re.fullmatch(r"\.TSTHOST\.LOG\.arkivate-\d+\.old", e)]
    check(leftovers == [], f"{what}: leftovers {leftovers}")
    return complete


def check_report(r, what):
    """A run that failed says so: non-zero, its console block, one stderr line."""
    if r.returncode == 0:
        check(r.stderr == b"", f"{what}: exit 0 with stderr {r.stderr!r}")
        return
    check(r.returncode in (1, 2), f"{what}: exit status {r.returncode}")
    lines = r.stderr.decode(errors="replace").splitlines()
    check(len(lines) == 1 and lines[0].startswith("arkivate: "), f"{what}: stderr {r.stderr!r}")
    if b"cannot write to standard output" in r.stderr:
        return  # the console itself failed: nothing more can be shown on it
    if r.returncode == 1:
        check(SOURCE_NOT_FOUND in r.stdout, f"{what}: no SourceNotFound block")
    else:
        check(re.search(rb"\nError \d+ at pgm-ctr: \d+$", r.stdout), f"{what}: no fatal message")


def check_rerun(binary, ws, name, archive, what):
    r = run(binary, ws)
    check(r.returncode == 0, f"{what}: the rerun exited {r.returncode}: {r.stderr!r}")
    check(CONVERTED in r.stdout or PREVIOUS in r.stdout, f"{what}: the rerun neither converted nor found the archive")
    entries = os.listdir(ws.logs)
    check(entries == [name], f"{what}: after the rerun the save directory holds {entries}")
    if entries == [name]:
        with open(os.path.join(ws.logs, name), "rb") as f:
            check(f.read() == archive, f"{what}: after the rerun the archive is wrong")


def count_calls(binary, root, config=CONFIG):
    """Calls of each traced kind that the program itself makes (after the
    loader and start-up, which end with its getcwd), and before them."""
    ws = Workspace(root, config=config)
    trace = os.path.join(ws.dir, "..", os.path.basename(ws.dir) + ".trace")
    try:
        r = run(binary, ws, prefix=["strace", "-o", trace, "-e", "trace=" + ",".join(SYSCALLS + ("getcwd",))])
        assert r.returncode == 0, r
        before, total, started = {}, {}, False
        with open(trace) as f:
            for line in f:
                m = re.match(r"(\w+)\(", line)
                if not m:
                    continue
                call = m.group(1)
                if call == "getcwd":
                    started = True
                    continue
                total[call] = total.get(call, 0) + 1
                if not started:
                    before[call] = before.get(call, 0) + 1
        return {c: (before.get(c, 0), total.get(c, 0)) for c in SYSCALLS}
    finally:
        os.unlink(trace)
        ws.remove()


def dos(path):
    return "C:" + path.replace("/", "\\")


def default_config(binary, root):
    """What a first run writes, with the directory it was written in."""
    ws = Workspace(root, config=None)
    try:
        r = run(binary, ws)
        assert r.returncode == 0, r
        return ws.read("ARKIVATE.CFG").replace(dos(ws.dir).encode(), b"<DIR>")
    finally:
        ws.remove()


def check_default_file(binary, ws, r, expected, what, killed=False):
    """The default file is complete or absent, and a clean rerun writes it."""
    written = ws.read("ARKIVATE.CFG")
    want = expected.replace(b"<DIR>", dos(ws.dir).encode())
    check(written in (None, want), f"{what}: the configuration file is cut short or wrong")
    if not killed:
        if r.returncode == 0:
            check(written == want and b"Config File Saved\n" in r.stdout, f"{what}: exit 0 without the file")
        else:
            # A failure after the file had its name (its directory's flush,
            # the console) leaves it complete, which is as good as absent.
            check_report(r, what)
    leftovers = [e for e in os.listdir(ws.dir) if e not in ("ARKIVATE.CFG", "TSTHOST.LOG", "LOGS")]
    check(leftovers == [], f"{what}: leftovers {leftovers}")
    if written is None:
        again = run(binary, ws)
        check(again.returncode == 0 and ws.read("ARKIVATE.CFG") == want, f"{what}: the rerun did not write it")


def test_default_file(binary, root):
    """Faults and kills at every I/O call of a first run."""
    expected = default_config(binary, root)
    calls = count_calls(binary, root, config=None)
    runs = 0
    for call, (before, total) in calls.items():
        for n in range(before + 1, total + 1):
            for how in [f"error={e}" for e in ERRNOS] + ["signal=KILL"]:
                what = f"first run, {call} #{n} {how}"
                ws = Workspace(root, config=None)
                try:
                    r = run(binary, ws, prefix=["strace", "-o", "/dev/null", "-e", f"inject={call}:{how}:when={n}"])
                    check_default_file(binary, ws, r, expected, what, killed=how == "signal=KILL")
                    runs += 1
                finally:
                    ws.remove()
    print(f"default file: {sum(t - b for b, t in calls.values())} I/O calls, {runs} runs")


def test_faults(binary, root, name, archive):
    calls = count_calls(binary, root)
    points = sum(t - b for b, t in calls.values())
    print(f"faults: {points} I/O calls x {len(ERRNOS)} errors")
    runs = 0
    for call, (before, total) in calls.items():
        for n in range(before + 1, total + 1):
            for err in ERRNOS:
                what = f"{call} #{n} fails with {err}"
                ws = Workspace(root)
                try:
                    r = run(binary, ws, prefix=["strace", "-o", "/dev/null", "-e", f"inject={call}:error={err}:when={n}"])
                    # A fault the program cannot see (a close that never
                    # happened leaves the log open) may keep the log, saying so.
                    kept = r.returncode == 0 and re.fullmatch(rb"arkivate: kept [^\n]*\n", r.stderr)
                    if not kept:
                        check_report(r, what)
                    complete = check_files(ws, name, archive, what)
                    if r.returncode == 0:
                        deleted = ws.read("TSTHOST.LOG") is None
                        check(complete and CONVERTED in r.stdout and deleted != bool(kept),
                              f"{what}: exit 0 but the run did not convert and delete")
                    check_rerun(binary, ws, name, archive, what)
                    runs += 1
                finally:
                    ws.remove()
    return points, runs


def test_crashes(binary, root, name, archive):
    calls = count_calls(binary, root)
    runs = 0
    for call, (before, total) in calls.items():
        for n in range(before + 1, total + 1):
            what = f"killed before {call} #{n}"
            ws = Workspace(root)
            try:
                run(binary, ws, prefix=["strace", "-o", "/dev/null", "-e", f"inject={call}:signal=KILL:when={n}"])
                # Killed between moving the source aside and deleting it, the
                # archived log stays beside its name, hidden; nothing is lost.
                check_files(ws, name, archive, what, allow_aside=True)
                check_rerun(binary, ws, name, archive, what)
                runs += 1
            finally:
                ws.remove()
    print(f"crashes: {runs} kill points")
    return runs


def faketime_env(day_index):
    date = time.strftime("%Y-%m-%d 12:00:00", time.gmtime(852076800 + 86400 * day_index))  # from 1997-01-01
    return dict(os.environ, LD_PRELOAD=FAKETIME_LIB, FAKETIME="@" + date, TZ="UTC",
                DONT_FAKE_MONOTONIC="1")


def test_live_writer(binary, root, runs):
    """Records appended while arkivate archives and deletes the log: each one
    ends in an archive or in the log, never twice in one archive."""
    ws = Workspace(root, log=b"")
    stop = os.path.join(ws.dir, "..", os.path.basename(ws.dir) + ".stop")
    writer = subprocess.Popen([sys.executable, "-c", f"""
import os, sys
n = 0
while not os.path.exists({stop!r}):
    n += 1
    with open(os.path.join({ws.dir!r}, 'TSTHOST.LOG'), 'ab') as f:
        f.write(b'R%010d via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\\r\\n' % n)
print(n)
"""], stdout=subprocess.PIPE)
    try:
        for i in range(runs):
            time.sleep(0.002)
            r = run(binary, ws, env=faketime_env(i))
            check(r.returncode in (0, 1), f"live writer run {i}: exit {r.returncode} {r.stderr!r}")
            if os.environ.get("ARKIVATE_TRACE"):
                print(i, r.returncode, r.stderr.decode().strip()[-60:], flush=True)
    finally:
        open(stop, "w").close()
        written = int(writer.communicate()[0])
        os.unlink(stop)
    seen = set()
    for archive in os.listdir(ws.logs):
        with open(os.path.join(ws.logs, archive), "rb") as f:
            ids = re.findall(rb"^R(\d{10})", f.read(), re.M)
        check(len(ids) == len(set(ids)), f"live writer: a record twice in {archive}")
        seen.update(int(x) for x in ids)
    rest = ws.read("TSTHOST.LOG") or b""
    seen.update(int(x) for x in re.findall(rb"^R(\d{10})", rest, re.M))
    missing = [n for n in range(1, written + 1) if n not in seen]
    if not check(not missing, f"live writer: {len(missing)} of {written} records lost, first {missing[:5]}"):
        kept = tempfile.mkdtemp(prefix="arkivate-live-failure-")
        shutil.copytree(ws.dir, os.path.join(kept, "log"))
        print(f"  the log directory is kept for a look in {kept}")
        return
    print(f"live writer: {runs} runs, {written} records, {len(os.listdir(ws.logs))} archives")
    ws.remove()


def test_concurrent(binary, root, name, archive, runs, width=4):
    for i in range(runs):
        ws = Workspace(root)
        try:
            procs = [subprocess.Popen([binary], cwd=ws.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                     for _ in range(width)]
            results = [p.communicate() + (p.returncode,) for p in procs]
            what = f"{width} runs at once, round {i}"
            check(all(code == 0 for _, _, code in results), f"{what}: exit statuses {[c for _, _, c in results]} {[e for _, e, _ in results]}")
            converted = sum(CONVERTED in out for out, _, _ in results)
            previous = sum(PREVIOUS in out for out, _, _ in results)
            check(converted == 1 and previous == width - 1, f"{what}: {converted} converted, {previous} previously converted")
            check(os.listdir(ws.logs) == [name], f"{what}: save directory {os.listdir(ws.logs)}")
            with open(os.path.join(ws.logs, name), "rb") as f:
                check(f.read() == archive, f"{what}: the archive is wrong")
            check(ws.read("TSTHOST.LOG") is None, f"{what}: the source was not deleted")
        finally:
            ws.remove()
    print(f"concurrent: {runs} rounds of {width} runs")


def test_limits(binary, root, name, archive):
    """Real limits of the host: a tiny or inode-less file system, a save
    directory and a source that the process may not use."""
    def expect_failure(ws, what, prefix=()):
        r = run(binary, ws, prefix=prefix)
        check(r.returncode == 1, f"{what}: exit {r.returncode}")
        check_report(r, what)
        entries = [e for e in os.listdir(ws.logs) if e != ".fill"]
        check(entries == [], f"{what}: save directory {entries}")

    for options, fill in (("size=64k", False), ("size=1m,nr_inodes=2", True)):
        ws = Workspace(root, log=LOG * 40)
        what = f"tmpfs {options}"
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", ws.logs], capture_output=True)
        if mounted.returncode != 0:
            print(f"skipped {what}: cannot mount ({mounted.stderr.decode().strip()})")
            ws.remove()
            continue
        try:
            if fill:
                open(os.path.join(ws.logs, "x"), "w").close()
                os.unlink(os.path.join(ws.logs, "x"))
                open(os.path.join(ws.logs, ".fill"), "w").close()  # the last inode
            expect_failure(ws, what)
            for entry in os.listdir(ws.logs):
                os.unlink(os.path.join(ws.logs, entry))
            check(ws.read("TSTHOST.LOG") == LOG * 40, f"{what}: the source was changed")
        finally:
            subprocess.run(["umount", ws.logs])
            ws.remove()

    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    if shutil.which("setpriv") and os.geteuid() == 0:
        ws = Workspace(root)
        try:
            os.chmod(root, 0o755)
            os.chmod(ws.dir, 0o755)
            os.chmod(os.path.join(ws.dir, "ARKIVATE.CFG"), 0o644)
            os.chmod(os.path.join(ws.dir, "TSTHOST.LOG"), 0o644)
            os.chmod(ws.logs, 0o755)  # not writable for nobody
            expect_failure(ws, "a save directory nobody may write", nobody)
            os.chmod(ws.logs, 0o777)
            os.chmod(os.path.join(ws.dir, "TSTHOST.LOG"), 0o600)  # not readable for nobody
            expect_failure(ws, "a source nobody may read", nobody)
            check(ws.read("TSTHOST.LOG") == LOG, "unreadable source: changed")
        finally:
            ws.remove()
    else:
        print("skipped the permission cases: not root or no setpriv")

    ws = Workspace(root)
    try:
        if subprocess.run(["chattr", "+i", ws.logs], capture_output=True).returncode == 0:
            try:
                expect_failure(ws, "an immutable save directory")
            finally:
                subprocess.run(["chattr", "-i", ws.logs])
        else:
            print("skipped the immutable save directory: chattr +i is not supported here")
    finally:
        ws.remove()


def test_bad_inputs(binary, root):
    """Odd bytes and odd files end in one of the known endings, quickly."""
    cases = [
        ("binary garbage and NULs in the log", b"ALL\r\n", bytes(range(256)) * 50 + b"\0\0\r\n", 0),
        ("garbage with Ctrl-Z in a log to delete", CONFIG, bytes(range(256)) * 50, 0),
        ("binary garbage in the configuration", bytes(range(256)) * 20 + b"\r\nALL\r\n", LOG, 0),
        ("the longest line", b"ALL\r\n", b"x" * 16366 + b"\r\n", 0),
        ("a line too long", b"ALL\r\n", b"x" * 16367 + b"\r\n", 1),
        ("CR-only line ends", b"ALL\r\n", LOG.replace(b"\r\n", b"\r"), 0),
        ("LF-only line ends", b"ALL\r\n", LOG.replace(b"\r\n", b"\n"), 0),
        ("ten thousand DEL= lines", b"ALL\r\n" + b"DEL=X\r\n" * 10000, LOG, 0),
        ("negative columns", b"ALL\r\nXCALLS=-1 -1\r\n", LOG, 1),
        ("a zero start", b"ALL\r\nXSTART=00 00\r\n", LOG, 1),
        ("zero lengths", b"ALL\r\nXSTART=01 00\r\nXOTHER=00 00\r\n", LOG, 0),
        ("huge columns", b"ALL\r\nXCALLS=99 99\r\nXOTHER=99 99 WIDE\r\n", LOG, 0),
        ("EVERY with junk", b"EVERY\xff\x00junk\r\nALL\r\n", LOG, 0),
        ("a line too long in the configuration", b"#" * 16367, LOG, 2),
        ("an empty log", b"ALL\r\n", b"", 1),
    ]
    for what, config, log, status in cases:
        ws = Workspace(root, config=config, log=log)
        try:
            r = run(binary, ws, timeout=10)
            check(r.returncode == status, f"{what}: exit {r.returncode}, wanted {status}: {r.stderr!r}")
            # A kept log and ignored DEL= lines are said on stderr by runs that succeed.
            warned = re.fullmatch(rb"arkivate: [^\n]*(end-of-file mark|DEL= lines)[^\n]*\n", r.stderr)
            if not (r.returncode == 0 and warned):
                check_report(r, what)
            if status != 0:
                check(os.listdir(ws.logs) == [], f"{what}: save directory {os.listdir(ws.logs)}")
                check(ws.read("TSTHOST.LOG") == log, f"{what}: the source was changed")
        finally:
            ws.remove()

    special = [
        ("the log is a directory", lambda ws: os.mkdir(os.path.join(ws.dir, "TSTHOST.LOG"))),
        ("the log is a FIFO", lambda ws: os.mkfifo(os.path.join(ws.dir, "TSTHOST.LOG"))),
        ("the save path is a file", lambda ws: (os.rmdir(ws.logs), ws.write("LOGS", b"x"))),
    ]
    for what, arrange in special:
        ws = Workspace(root, config=b"ALL\r\n", log=None)
        if what == "the save path is a file":
            ws.write("TSTHOST.LOG", LOG)
        try:
            arrange(ws)
            r = run(binary, ws, timeout=10)
            check(r.returncode == 1, f"{what}: exit {r.returncode}")
            check_report(r, what)
        except subprocess.TimeoutExpired:
            check(False, f"{what}: the run hung")
        finally:
            ws.remove()
    print(f"bad inputs: {len(cases) + len(special)} cases")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--only", default="")
    parser.add_argument("--runs", type=int, default=200)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    root = tempfile.mkdtemp(prefix="arkivate-reliability-")
    try:
        name, archive = reference(binary, root)
        tests = {
            "faults": lambda: test_faults(binary, root, name, archive),
            "crashes": lambda: test_crashes(binary, root, name, archive),
            "default": lambda: test_default_file(binary, root),
            "live": lambda: test_live_writer(binary, root, args.runs),
            "concurrent": lambda: test_concurrent(binary, root, name, archive, args.runs),
            "limits": lambda: test_limits(binary, root, name, archive),
            "bad": lambda: test_bad_inputs(binary, root),
        }
        for key, test in tests.items():
            if not args.only or key in args.only.split(","):
                started = time.time()
                test()
                print(f"  ({key}: {time.time() - started:.1f} s)")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    if failures:
        print(f"{len(failures)} invariant(s) broken")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
