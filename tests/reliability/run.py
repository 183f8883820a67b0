#!/usr/bin/env python3
"""Reliability suite: arkivate under injected faults, kills, a live writer,
concurrent runs, file systems without O_TMPFILE, links or exclusive rename,
real resource limits, a host that misbehaves, and bad inputs.

Every run is checked against the same rule: every record ends in exactly
one place, an archive or the live log. After a run that failed or was
killed, the log is as it was, or its records are in the complete archive
(and, moved aside, waiting for the next run); the save directory holds
nothing new or the complete, correct archive; a failure the program saw
exits non-zero with its console block and one stderr line. The next run
then finishes what was left: the archive complete, the log gone, and no
hidden file left behind.

  run.py --binary build/default/arkivate [--only NAME[,NAME...]] [--full]

NAME is one of faults, crashes, default, order, audit, writer, live,
concurrent, fuse, tmpfs, host, limits, bad, trust, dry. Without --full the long loops
run a sample (make check); --full runs all of them (make reliability).
ARKIVATE_TRACE=1 prints the outcome of every live-writer run.
"""
import argparse
import hashlib
import difflib
import glob
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

ERRNOS = ("ENOSPC", "EIO", "EACCES")
# Every call through which the program reads or changes a file.
SYSCALLS = ("openat", "read", "pread64", "write", "fsync", "linkat", "renameat", "renameat2",
            "unlinkat", "getdents64", "newfstatat", "faccessat2", "readlinkat", "fcntl", "flock",
            "close")
# The calls that create, rename or delete: the audit checks where they land.
CHANGING = ("openat", "linkat", "renameat", "renameat2", "unlinkat", "mkdirat", "symlinkat",
            "unlink", "rename", "link", "mkdir", "creat")
CONFIG = b"ALL\r\nKILL=YES\r\nDEL=SWITCH\r\n"
SOURCE_NOT_FOUND = b" ** Error - Source LOG File Not Found! **\n\n"
PREVIOUS = b" ** Process Cancelled - File Previously Converted **\n"
CONVERTED = b" has converted\n"
FAKETIME_LIB = (glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + ["/usr/lib/faketime/libfaketime.so.1"])[0]
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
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

    def __init__(self, root, config=CONFIG, log=LOG, directory=None):
        self.dir = directory or tempfile.mkdtemp(prefix="arkivate-rel-", dir=root)
        self.logs = os.path.join(self.dir, "LOGS")
        if not os.path.isdir(self.logs):
            os.mkdir(self.logs)
        if config is not None:
            self.write("ARKIVATE.CFG", config)
        if log is not None:
            self.write("TSTHOST.LOG", log)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def hidden(self):
        # A FUSE file system keeps a file removed while open as .fuse_hidden*
        # until the kernel's release of it arrives, which can be after the
        # run that closed it (or was killed) has ended: it gets a moment.
        waited = 0
        while waited < 20 and any(e.startswith(".fuse_hidden")
                                  for d in (self.dir, self.logs) for e in os.listdir(d)):
            time.sleep(0.1)
            waited += 1
        # The checksum list stays by design (listed_once checks it); its
        # note and temporaries must not.
        return sorted([e for e in os.listdir(self.dir) if e.startswith(".")] +
                      ["LOGS/" + e for e in os.listdir(self.logs)
                       if e.startswith(".") and e != ".arkivate.sha256"])

    def listed_at_most_once(self):
        """What is wrong with the list of a run that may have been
        stopped: a line torn, or for no archive, twice, or with a digest
        not of its archive's bytes; empty when nothing is."""
        text = self.read("LOGS/.arkivate.sha256") or b""
        lines = text.split(b"\n")
        seen = set()
        for line in lines[:-1]:
            digest, _, name = line.partition(b"  ")
            path = os.path.join(self.logs, name.decode())
            if name in seen:
                return f"the list names {name!r} twice"
            seen.add(name)
            if not os.path.isfile(path):
                return f"the list names {name!r}, which is no archive"
            with open(path, "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != digest.decode():
                    return f"the list gives {name!r} another digest than its bytes'"
        return ""

    def listed_once(self):
        """What is wrong with the checksum list: every archive listed
        exactly once, with the digest of its bytes; empty when all is."""
        text = self.read("LOGS/.arkivate.sha256") or b""
        lines = text.split(b"\n")
        if lines[-1] != b"":
            return f"the list's last line is torn: {lines[-1]!r}"
        listed = {}
        for line in lines[:-1]:
            digest, _, name = line.partition(b"  ")
            listed.setdefault(name.decode(), []).append(digest.decode())
        for name in self.archives():
            with open(os.path.join(self.logs, name), "rb") as f:
                true = hashlib.sha256(f.read()).hexdigest()
            if listed.get(name) != [true]:
                return f"{name} is listed as {listed.get(name)}, its digest is {true}"
        extra = sorted(set(listed) - set(self.archives()))
        return f"the list names {extra}, which are no archives" if extra else ""

    def archives(self):
        return sorted(e for e in os.listdir(self.logs) if not e.startswith("."))

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def run(binary, ws, prefix=(), args=(), env=None, timeout=30):
    return subprocess.run(list(prefix) + [binary] + list(args), cwd=ws.dir, capture_output=True,
                          timeout=timeout, env=env)


def faketime_env(day_index):
    date = time.strftime("%Y-%m-%d 12:00:00", time.gmtime(852076800 + 86400 * day_index))  # from 1997-01-01
    return dict(os.environ, LD_PRELOAD=FAKETIME_LIB, FAKETIME="@" + date, TZ="UTC",
                DONT_FAKE_MONOTONIC="1")


def reference(binary, root):
    """The archive a clean run makes, and its name."""
    ws = Workspace(root)
    try:
        r = run(binary, ws)
        assert r.returncode == 0, r
        (name,) = ws.archives()
        with open(os.path.join(ws.logs, name), "rb") as f:
            return name, f.read()
    finally:
        ws.remove()


def check_files(ws, name, archive, what, log=LOG):
    """The files after a run that may have failed or been killed; returns
    whether the archive is complete."""
    entries = ws.archives()
    check(entries in ([], [name]), f"{what}: save directory holds {entries}")
    complete = entries == [name]
    if complete:
        with open(os.path.join(ws.logs, name), "rb") as f:
            check(f.read() == archive, f"{what}: the archive is not the complete, correct one")
    source = ws.read("TSTHOST.LOG")
    aside = ws.read(".TSTHOST.LOG.arkivate-old")
    if source is None and aside is None:
        check(complete, f"{what}: the source is gone without a complete archive")
    else:
        check(source in (None, log) and aside in (None, log), f"{what}: the source was changed")
        check(aside is None or complete, f"{what}: the source moved aside without a complete archive")
    # The turn's lock file stays where a run was killed holding it: it says
    # nothing, and the next run that takes the turn uses it and removes it.
    known = {"ARKIVATE.CFG", "TSTHOST.LOG", "LOGS", ".TSTHOST.LOG.arkivate",
             ".TSTHOST.LOG.arkivate-new", ".TSTHOST.LOG.arkivate-old", ".arkivate.lock"}
    leftovers = [e for e in os.listdir(ws.dir) if e not in known]
    # The checksum list's files: the list, the note of an archive being
    # named, and their temporaries, which the next run finishes or removes.
    listing = {".arkivate.tmp", ".arkivate.sha256", ".arkivate.sha256-next", ".arkivate.sha256-new",
               ".arkivate.sha256-next-new"}
    leftovers += ["LOGS/" + e for e in os.listdir(ws.logs) if e.startswith(".") and e not in listing]
    check(leftovers == [], f"{what}: leftovers {leftovers}")
    # Whatever stopped the run, the list names no archive that is not there
    # whole, and never one twice or with another digest than its bytes'.
    problem = ws.listed_at_most_once()
    check(problem == "", f"{what}: {problem}")
    return complete


def check_report(r, what):
    """A run that failed says so: non-zero, its console block, one stderr line."""
    if r.returncode == 0:
        # A day that needs no archive leaves what stopped an earlier run's
        # work to the next run, saying so; its own report stands.
        aside = (rb"arkivate: left for the next run: [^\n]*\n"
                 if b"Previously Converted" in r.stdout or b"Not in Selection" in r.stdout else rb"(?!)")
        check(r.stderr == b"" or re.fullmatch(rb"arkivate: kept [^\n]*\n", r.stderr)
              or re.fullmatch(aside, r.stderr),
              f"{what}: exit 0 with stderr {r.stderr!r}")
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
    """The next run finishes what was left: the log archived once and gone,
    nothing hidden left behind."""
    r = run(binary, ws)
    check(r.returncode == 0, f"{what}: the rerun exited {r.returncode}: {r.stderr!r}")
    check(CONVERTED in r.stdout or PREVIOUS in r.stdout, f"{what}: the rerun neither converted nor found the archive")
    entries = ws.archives()
    check(entries == [name], f"{what}: after the rerun the save directory holds {entries}")
    if entries == [name]:
        with open(os.path.join(ws.logs, name), "rb") as f:
            check(f.read() == archive, f"{what}: after the rerun the archive is wrong")
    check(ws.read("TSTHOST.LOG") is None, f"{what}: after the rerun the log is still there")
    check(ws.hidden() == [], f"{what}: after the rerun hidden files remain: {ws.hidden()}")
    problem = ws.listed_once()
    check(problem == "", f"{what}: after the rerun {problem}")


def trace_calls(binary, ws, calls=SYSCALLS + ("getcwd",), env=None):
    """The program's own calls (after the loader and start-up, which end
    with its getcwd), as (name, line) pairs of an strace -y trace."""
    trace = ws.dir + ".trace"
    try:
        r = run(binary, ws, prefix=["strace", "-y", "-o", trace, "-e", "trace=" + ",".join(calls)], env=env)
        with open(trace) as f:
            lines = f.read().splitlines()
    finally:
        if os.path.exists(trace):
            os.unlink(trace)
    out, started = [], False
    for line in lines:
        m = re.match(r"(\w+)\(", line)
        if not m:
            continue
        if m.group(1) == "getcwd":
            started = True
            continue
        out.append((m.group(1), line, started))
    return r, out


class Layout:
    """Where a workspace lives: a fresh directory under the suite's root, a
    mounted file system as the log directory, or one as the save directory."""

    def __init__(self, root, directory=None, save=None):
        self.root, self.directory, self.save = root, directory, save

    def make(self, config=CONFIG, log=LOG):
        if self.directory:
            return Workspace(self.root, config=config, log=log, directory=self.directory)
        ws = Workspace(self.root, config=config, log=log)
        if self.save:
            os.rmdir(ws.logs)
            os.symlink(self.save, ws.logs)
        return ws

    def drop(self, ws):
        for directory in (self.directory, self.save):
            if directory:
                clear(directory)
        if not self.directory:
            ws.remove()


def injection_points(binary, layout, config=CONFIG, after=None):
    """(call, n) for every call the program makes after start-up, or only
    those after the first line that matches `after`."""
    ws = layout.make(config=config)
    try:
        r, calls = trace_calls(binary, ws)
        assert r.returncode == 0, (r, ws.dir)
    finally:
        layout.drop(ws)
    counts, points, reached = {}, [], after is None
    for call, line, started in calls:
        counts[call] = counts.get(call, 0) + 1
        if not reached and started and re.search(after, line):
            reached = True
            continue
        if started and reached and call in SYSCALLS:
            points.append((call, counts[call]))
    return points


def clear(directory):
    for e in os.listdir(directory):
        p = os.path.join(directory, e)
        if os.path.isdir(p) and not os.path.islink(p):
            shutil.rmtree(p)
        else:
            os.unlink(p)


def sample(points, full, every=3):
    return points if full else points[::every]


def inject(call, n, how):
    return ["strace", "-o", "/dev/null", "-e", f"inject={call}:{how}:when={n}"]


def test_faults(binary, layout, name, archive, full, label="faults", every=3):
    points = injection_points(binary, layout)
    runs = 0
    for call, n in sample(points, full, every):
        for err in ERRNOS if full else ERRNOS[:2]:
            what = f"{label}: {call} #{n} fails with {err}"
            ws = layout.make()
            try:
                r = run(binary, ws, prefix=inject(call, n, f"error={err}"))
                check_report(r, what)
                complete = check_files(ws, name, archive, what)
                if r.returncode == 0:
                    check(complete and CONVERTED in r.stdout, f"{what}: exit 0 but the run did not convert")
                check_rerun(binary, ws, name, archive, what)
                runs += 1
            finally:
                layout.drop(ws)
    print(f"{label}: {len(points)} I/O calls, {runs} runs")


def test_sync_failures(binary, layout, name, archive, label="sync failures"):
    """Every fsync of a run, a file's or a directory's, failing in turn with
    EIO: what it should have made durable may not be, so the run never
    reports success, and the next one finishes the work."""
    points = [p for p in injection_points(binary, layout) if p[0] == "fsync"]
    check(len(points) >= 6, f"{label}: only {len(points)} fsync calls seen")
    for call, n in points:
        what = f"{label}: {call} #{n} fails with EIO"
        ws = layout.make()
        try:
            r = run(binary, ws, prefix=inject(call, n, "error=EIO"))
            check(r.returncode != 0, f"{what}: the run reported success")
            check_report(r, what)
            check_files(ws, name, archive, what)
            check_rerun(binary, ws, name, archive, what)
        finally:
            layout.drop(ws)
    print(f"{label}: {len(points)} fsync calls")


def test_crashes(binary, layout, name, archive, full, label="crashes", every=2):
    points = injection_points(binary, layout)
    runs = 0
    for call, n in sample(points, full, every):
        what = f"{label}: killed before {call} #{n}"
        ws = layout.make()
        try:
            run(binary, ws, prefix=inject(call, n, "signal=KILL"))
            check_files(ws, name, archive, what)
            check_rerun(binary, ws, name, archive, what)
            runs += 1
        finally:
            layout.drop(ws)
    print(f"{label}: {runs} kill points")


def test_lease_errors(binary, root, name, archive):
    """The lease on the log failing with a host error, each time it is
    taken: before the move and when it is taken again after letting waiting
    programs through, the run fails with the host's own words (not as if a
    program kept the log open) and the next run finishes the deletion; after
    the moved log's name is gone, the deletion still completes."""
    ws = Workspace(root)
    try:
        r, calls = trace_calls(binary, ws)
        assert r.returncode == 0, r
    finally:
        ws.remove()
    fcntls = [line for call, line, _ in calls if call == "fcntl"]
    takes = [i for i, line in enumerate(fcntls, 1) if "F_SETLEASE, F_WRLCK" in line]
    check(len(takes) == 3, f"lease errors: the lease is taken {len(takes)} times, not 3")
    for which, n in zip(("before the move", "after the move", "after the name is gone"), takes):
        for err, text in (("EIO", b"Input/output error"), ("ENOSPC", b"No space left on device")):
            what = f"lease errors: taking the lease {which} fails with {err}"
            ws = Workspace(root)
            try:
                r = run(binary, ws, prefix=inject("fcntl", n, f"error={err}"))
                check_report(r, what)
                complete = check_files(ws, name, archive, what)
                if which == "after the name is gone":
                    check(r.returncode == 0 and r.stderr == b"" and ws.read("TSTHOST.LOG") is None and ws.hidden() == [],
                          f"{what}: exit {r.returncode} {r.stderr!r} {ws.hidden()}")
                else:
                    check(r.returncode == 1 and b"cannot hold " in r.stderr and text in r.stderr
                          and b"still has it open" not in r.stderr and complete,
                          f"{what}: exit {r.returncode} {r.stderr!r}")
                check_rerun(binary, ws, name, archive, what)
            finally:
                ws.remove()
    print(f"lease errors: {len(takes)} takes, checked")


# A log large enough to be converted on several threads, in chunks, with
# the archive's writeback started on the way (its archive is over 4 MiB).
BIG_LOG_LINES = 140000
# The calls of the large pass: its positional reads, the memory of its
# buffers and threads, the threads themselves, the writeback. Not brk: the
# kernel's brk never fails with an error (it returns the old break), so an
# injected ENOMEM is a result no host gives.
BIG_CALLS = ("pread64", "mmap", "clone3", "clone", "sync_file_range", "write", "fsync")


def test_large(binary, root, full):
    """A large log under faults and kills of the calls of the parallel pass:
    the invariants of every other loop hold; a thread that cannot be started
    leaves the work to the others (the run converts as ever); a failing
    writeback leaves the fsync to say whether the archive is durable; a log
    that turns out shorter than it was when opened fails with no archive."""
    big = make_log(BIG_LOG_LINES)
    layout = Layout(root)
    ws = layout.make(log=big)
    try:
        r = run(binary, ws)
        check(r.returncode == 0, f"large: a clean run exited {r.returncode}: {r.stderr!r}")
        (name,) = ws.archives()
        with open(os.path.join(ws.logs, name), "rb") as f:
            archive = f.read()
    finally:
        layout.drop(ws)

    def converted_as_ever(prefix, what):
        ws = layout.make(log=big)
        try:
            r = run(binary, ws, prefix=prefix)
            check(r.returncode == 0 and CONVERTED in r.stdout and r.stderr == b"",
                  f"large: {what}: exit {r.returncode}, stderr {r.stderr!r}")
            check(ws.archives() == [name] and ws.read("TSTHOST.LOG") is None and ws.hidden() == [],
                  f"large: {what}: the log was not archived and deleted as ever")
            if ws.archives() == [name]:
                with open(os.path.join(ws.logs, name), "rb") as f:
                    check(f.read() == archive, f"large: {what}: the archive differs")
        finally:
            layout.drop(ws)

    # The calls of the run's threads: `when` counts from the start of the
    # process, the loader's calls too; a point is hit in every thread that
    # makes that many calls.
    ws = layout.make(log=big)
    try:
        traced, calls = trace_calls(binary, ws, calls=BIG_CALLS + ("getcwd",))
    finally:
        layout.drop(ws)
    counts, points = {}, []
    for call, _, started in calls:
        counts[call] = counts.get(call, 0) + 1
        if started:
            points.append((call, counts[call]))
    first = {}
    for call, n in points:
        first.setdefault(call, n)

    # One processor: the serial pass gives the same archive.
    converted_as_ever(["taskset", "-c", "0"], "on one processor")
    # No thread can be started, or only some: the run converts with fewer.
    hows = ["inject=clone3,clone:error=EAGAIN", "inject=clone3,clone:error=EAGAIN:when=2+"]
    if "mmap" in first:
        hows.append(f"inject=mmap:error=ENOMEM:when={first['mmap']}+")
    for how in hows:
        converted_as_ever(["strace", "-f", "-o", "/dev/null", "-e", how], how)
    # The writeback is only a head start: its failure changes nothing.
    converted_as_ever(["strace", "-f", "-o", "/dev/null", "-e", "inject=sync_file_range:error=EIO"],
                      "sync_file_range fails")

    check("pread64" in first, f"large: no positional reads seen: {counts}")
    step = 1 if full else max(1, len(points) // 12)
    hows = {"pread64": ("error=EIO", "retval=0"), "mmap": ("error=ENOMEM",),
            "clone3": ("error=EAGAIN",), "clone": ("error=EAGAIN",), "sync_file_range": ("error=EIO",),
            "write": ("error=ENOSPC",), "fsync": ("error=EIO",)}
    runs = 0
    for k, (call, n) in enumerate(points[::step]):
        for how in hows[call] + (("signal=KILL",) if k % 2 == 0 else ()):
            what = f"large: {call} #{n} {how}"
            ws = layout.make(log=big)
            try:
                r = run(binary, ws, prefix=["strace", "-f", "-o", "/dev/null", "-e",
                                            f"inject={call}:{how}:when={n}"])
                if how != "signal=KILL":
                    check_report(r, what)
                complete = check_files(ws, name, archive, what, log=big)
                if r.returncode == 0 and how != "signal=KILL":
                    check(complete and CONVERTED in r.stdout, f"{what}: exit 0 but the run did not convert")
                if call == "pread64" and how == "retval=0":
                    check(r.returncode != 0 and not complete, f"{what}: a log cut short was archived")
                check_rerun(binary, ws, name, archive, what)
                runs += 1
            finally:
                layout.drop(ws)
    print(f"large: {len(points)} calls of the pass, {runs} runs")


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


def test_default_file(binary, root, full):
    """Faults and kills at every I/O call of a first run: the default file
    appears complete or not at all, and a rerun writes it."""
    expected = default_config(binary, root)
    points = injection_points(binary, Layout(root), config=None)
    runs = 0
    for call, n in sample(points, full, every=2):
        for how in [f"error={e}" for e in ERRNOS] + ["signal=KILL"]:
            what = f"first run, {call} #{n} {how}"
            ws = Workspace(root, config=None)
            try:
                r = run(binary, ws, prefix=inject(call, n, how))
                written = ws.read("ARKIVATE.CFG")
                want = expected.replace(b"<DIR>", dos(ws.dir).encode())
                check(written in (None, want), f"{what}: the configuration file is cut short or wrong")
                if how != "signal=KILL":
                    if r.returncode == 0:
                        check(written == want and b"Config File Saved\n" in r.stdout, f"{what}: exit 0 without the file")
                    else:
                        # A failure after the file had its name (its directory's
                        # flush, the console) leaves it complete, as good as absent.
                        check_report(r, what)
                if written is None:
                    again = run(binary, ws)
                    check(again.returncode == 0 and ws.read("ARKIVATE.CFG") == want, f"{what}: the rerun did not write it")
                    check(ws.hidden() == [], f"{what}: after the rerun hidden files remain: {ws.hidden()}")
                runs += 1
            finally:
                ws.remove()
    print(f"default file: {len(points)} I/O calls, {runs} runs")


def test_default_file_named(binary, root, full):
    """A first run killed at every call where the default file cannot be
    written unnamed and there is no exclusive rename (bindfs): it is written
    under the temporary name, linked to its own, and the temporary name
    removed. Whatever a kill leaves, the next runs leave the file complete
    and no hidden file behind."""
    expected = default_config(binary, root)
    ws = Workspace(root, config=None)
    try:
        r, calls = trace_calls(binary, ws)
        assert r.returncode == 0, r
    finally:
        ws.remove()
    opens = [line for call, line, _ in calls if call == "openat"]
    unnamed = next(i for i, line in enumerate(opens, 1) if "O_TMPFILE" in line)
    refused = ["-e", f"inject=openat:error=EOPNOTSUPP:when={unnamed}", "-e", "inject=renameat2:error=EINVAL"]
    ws = Workspace(root, config=None)
    trace = ws.dir + ".trace"
    try:
        r = run(binary, ws, prefix=["strace", "-o", trace, "-e", "trace=" + ",".join(SYSCALLS + ("getcwd",))] + refused)
        with open(trace) as f:
            lines = f.read().splitlines()
        check(r.returncode == 0 and ws.hidden() == [], f"named default file: a clean first run {r.returncode} {ws.hidden()}")
    finally:
        if os.path.exists(trace):
            os.unlink(trace)
        ws.remove()
    counts, points, started = {}, [], False
    for line in lines:
        m = re.match(r"(\w+)\(", line)
        if not m:
            continue
        call = m.group(1)
        if call == "getcwd":
            started = True
            continue
        counts[call] = counts.get(call, 0) + 1
        # One injection per call: the openat that is refused O_TMPFILE holds it.
        if started and call in SYSCALLS and call not in ("openat", "renameat2"):
            points.append((call, counts[call]))
    runs = 0
    # Few calls: every one of them, in make check too.
    for call, n in points:
        what = f"named default file, killed before {call} #{n}"
        ws = Workspace(root, config=None)
        try:
            run(binary, ws, prefix=["strace", "-o", "/dev/null"] + refused + ["-e", f"inject={call}:signal=KILL:when={n}"])
            want = expected.replace(b"<DIR>", dos(ws.dir).encode())
            written = ws.read("ARKIVATE.CFG")
            check(written in (None, want), f"{what}: the configuration file is cut short or wrong")
            if written is None:
                run(binary, ws)
            again = run(binary, ws)
            check(again.returncode == 0 and ws.read("ARKIVATE.CFG") == want,
                  f"{what}: a later run {again.returncode} {again.stderr!r}")
            check(ws.hidden() == [], f"{what}: after later runs hidden files remain: {ws.hidden()}")
            runs += 1
        finally:
            ws.remove()
    print(f"named default file: {len(points)} I/O calls, {runs} kill points")


def first_line_in(lines):
    """A search over a trace's calls: the index of the first line from
    `start` (up to `end`) that matches `pattern`, or None."""
    def first(pattern, start=0, end=None):
        for i in range(start, len(lines) if end is None else end):
            if re.search(pattern, lines[i]):
                return i
        return None
    return first


def archive_named_in(first, logs):
    """Where a trace gives the archive its name in the save directory
    `logs` (a regex), and where that directory is synced after it."""
    named = first(r'linkat\(.*"/proc/self/fd/\d+", \d+<' + logs + r'>, "\d{8}\.LOG"')
    return named, first(r"fsync\(\d+<" + logs + r">\)", named or 0)


def test_order(binary, root, taken=False):
    """The durability order of a clean run, from its trace: the journal's
    data before its name, its directory after, both before the archive's
    name; the archive's data before its name, its directory after; the log
    removed only after all that, its directory synced after the move and
    again after the removal, before the journal goes. `taken`: another
    user has all three of the deletion's fixed names, so the same order
    holds for its files under the other form of the names."""
    if taken and os.geteuid() != 0:
        print("durability order, names taken: skipped (laying another user's files needs root)")
        return
    ws = Workspace(root)
    try:
        form = ""
        if taken:
            form = r"\.[0-9a-f]{16}"
            for name in (JOURNAL, JOURNAL + "-new", ASIDE):
                ws.write(name, b"theirs\n")
                os.chown(ws.path(name), OTHER_USER, OTHER_USER)
        r, calls = trace_calls(binary, ws)
        assert r.returncode == 0, r
        lines = [line for _, line, started in calls if started]

        first = first_line_in(lines)

        logs = re.escape(ws.logs)
        here = re.escape(ws.dir)
        here_sync = r"fsync\(\d+<" + here + r">\)"
        new_journal = r'"\.TSTHOST\.LOG\.arkivate-new' + form + '"'
        journal = first(r"renameat2?\(.*" + new_journal + r', .*"\.TSTHOST\.LOG\.arkivate' + form + r'"\)')
        journal_dir_sync = first(here_sync, journal or 0)
        data_sync = first(r"fsync\(\d+<" + logs + r"/#\d+>\(deleted\)\)")
        named, dir_sync = archive_named_in(first, logs)
        moved = first(r'renameat2?\(.*"TSTHOST\.LOG", .*"\.TSTHOST\.LOG\.arkivate-old' + form + '"')
        moved_sync = first(here_sync, moved or 0)
        removed = first(r'unlinkat\(.*"\.TSTHOST\.LOG\.arkivate-old' + form + '", 0\) = 0')
        journal_removed = first(r'unlinkat\(.*"\.TSTHOST\.LOG\.arkivate' + form + '", 0\) = 0', removed or 0)
        # Synced between the two removals: a power cut must not keep the
        # journal's removal and lose the moved log's, which would leave a
        # hidden copy of archived records that nothing describes.
        removed_sync = first(here_sync, removed or 0, journal_removed)
        order = [journal, journal_dir_sync, data_sync, named, dir_sync, moved, moved_sync, removed,
                 removed_sync, journal_removed]
        check(None not in order and order == sorted(order),
              f"durability order{', names taken' if taken else ''}: journal named {journal}, its directory fsync {journal_dir_sync}, "
              f"archive fsync {data_sync}, name {named}, directory fsync {dir_sync}, log moved {moved}, "
              f"directory fsync {moved_sync}, removed {removed}, directory fsync {removed_sync}, "
              f"journal removed {journal_removed}")
        # Every version of the journal is synced before it takes the
        # journal's name: after a power cut it is whole or not there.
        for i, line in enumerate(lines):
            if not re.search(r"renameat2?\(.*" + new_journal + r", .*\) = 0", line):
                continue
            created = max((j for j in range(i) if re.search(r"openat\(.*" + new_journal + r".*O_CREAT", lines[j])),
                          default=None)
            synced = None if created is None else first(
                r"fsync\(\d+<" + here + r"/\.TSTHOST\.LOG\.arkivate-new" + form + r">\) = 0", created, i)
            check(synced is not None,
                  f"durability order: the journal renamed at {i} (created at {created}) was not synced first")
        if not taken:
            check_list_order(lines, first, logs, named, dir_sync, moved, "a new list")
        if taken:
            check(ws.hidden() == sorted([JOURNAL, JOURNAL + "-new", ASIDE]),
                  f"durability order, names taken: hidden files {ws.hidden()}")
        print(f"durability order{', names taken' if taken else ''}: checked")
    finally:
        ws.remove()


def check_list_order(lines, first, logs, named, dir_sync, moved, what, noted_run=False):
    """The checksum list's part of a clean run's order: the archive's line
    durable (the list synced, or made through its temporary and renamed,
    then the save directory synced) after the archive's name is, and before
    the log is moved (`moved`; None where the log stays). With the log kept
    (`noted_run`, no journal) the line is noted first: the note's data
    synced before its name, the save directory after, all before the
    archive's name, and the note removed once the line is durable; with a
    journal, which carries the digest, no note is written at all."""
    note_new = r'"(LOGS/)?\.arkivate\.sha256-next-new"'
    note_created = first(r"openat\(.*" + note_new + r".*O_CREAT")
    list_synced = first(r"fsync\(\d+<" + logs + r"/\.arkivate\.sha256(-new)?>\) = 0", dir_sync or 0)
    list_named = first(r'renameat2?\(.*"(LOGS/)?\.arkivate\.sha256-new", .*"(LOGS/)?\.arkivate\.sha256"\) = 0',
                       list_synced or 0)
    listed_dir = first(r"fsync\(\d+<" + logs + r">\) = 0", (list_named or list_synced or 0) + 1)
    if not noted_run:
        order = [named, dir_sync, list_synced, listed_dir, moved]
        check(note_created is None and None not in order and order == sorted(order),
              f"durability order of the list, {what}: note made {note_created} (none is needed); archive "
              f"named {named}, save directory fsync {dir_sync}; list synced {list_synced} (renamed "
              f"{list_named}), save directory fsync {listed_dir}; log moved {moved}")
        return
    note_synced = first(r"fsync\(\d+<" + logs + r"/\.arkivate\.sha256-next-new>\) = 0", note_created or 0)
    noted = first(r"renameat2?\(.*" + note_new + r', .*"(LOGS/)?\.arkivate\.sha256-next"\) = 0', note_synced or 0)
    noted_dir = first(r"fsync\(\d+<" + logs + r">\) = 0", noted or 0)
    note_removed = first(r'unlinkat\(.*"(LOGS/)?\.arkivate\.sha256-next", 0\) = 0', listed_dir or 0)
    order = [note_created, note_synced, noted, noted_dir, named, dir_sync, list_synced, listed_dir,
             note_removed]
    check(None not in order and order == sorted(order),
          f"durability order of the list, {what}: note made {note_created}, synced {note_synced}, "
          f"named {noted}, save directory fsync {noted_dir}; archive named {named}, save directory "
          f"fsync {dir_sync}; list synced {list_synced} (renamed {list_named}), save directory fsync "
          f"{listed_dir}; note removed {note_removed}")


def test_list_note_order(binary, root):
    """With KILL=NO no journal is written: the archive's line is noted
    beside the list before the archive's name, in the order above."""
    ws = Workspace(root, config=b"ALL\r\nKILL=NO\r\nDEL=SWITCH\r\n")
    try:
        r, calls = trace_calls(binary, ws)
        assert r.returncode == 0, r
        lines = [line for _, line, started in calls if started]

        first = first_line_in(lines)

        logs = re.escape(ws.logs)
        named, dir_sync = archive_named_in(first, logs)
        check_list_order(lines, first, logs, named, dir_sync, None, "KILL=NO", noted_run=True)
        check(ws.hidden() == [], f"durability order of the list, KILL=NO: hidden files {ws.hidden()}")
    finally:
        ws.remove()


def test_list_append_order(binary, root):
    """The same order where the list is there already and the line is
    appended to it: the append synced, then the save directory, before the
    note goes and the log is moved."""
    ws = Workspace(root)
    try:
        ws.write("LOGS/.arkivate.sha256", b"0" * 64 + b"  19961230.LOG\n")
        os.chmod(ws.path("LOGS/.arkivate.sha256"), 0o644)
        ws.write("LOGS/19961230.LOG", b"")
        r, calls = trace_calls(binary, ws)
        assert r.returncode == 0, r
        lines = [line for _, line, started in calls if started]

        first = first_line_in(lines)

        logs = re.escape(ws.logs)
        named, dir_sync = archive_named_in(first, logs)
        appended = first(r"write\(\d+<" + logs + r"/\.arkivate\.sha256>", dir_sync or 0)
        moved = first(r'renameat2?\(.*"TSTHOST\.LOG", .*"\.TSTHOST\.LOG\.arkivate-old"')
        check(appended is not None and moved is not None and appended < moved,
              f"durability order of the list, appended: line written at {appended}, log moved {moved}")
        check_list_order(lines, first, logs, named, dir_sync, moved, "appended")
        listed = ws.read("LOGS/.arkivate.sha256").split(b"\n")
        check(len(listed) == 3 and listed[2] == b"", f"durability order of the list, appended: {listed!r}")
        print("durability order of the list: checked")
    finally:
        ws.remove()


def test_late_tail_order(binary, root):
    """A record that reached the moved log late is durable in the log under
    its name before the moved log is removed: the next run's trace, after a
    run killed just before that removal. Both where the next run makes the
    log and where the terminal started a new one meanwhile: its name may not
    be durable yet, so the log's directory is synced after the append too."""
    ws = Workspace(root)
    try:
        _, calls = trace_calls(binary, ws)
    finally:
        ws.remove()
    counts, point = {}, None
    for call, line, started in calls:
        counts[call] = counts.get(call, 0) + 1
        if started and call == "unlinkat" and '".TSTHOST.LOG.arkivate-old"' in line:
            point = counts[call]
            break
    if not check(point is not None, "late tail order: the moved log is never removed"):
        return
    late = b"R0000000001 via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n"
    for started_log in (None, b"R0000000002 via DB0XYZ 07/03/1997 10:15:09 to DB0BBB-2  10:47:31\r\n"):
        what = "late tail order" + (" (a new log started)" if started_log else "")
        ws = Workspace(root)
        try:
            run(binary, ws, prefix=inject("unlinkat", point, "signal=KILL"))
            if not check(ws.read(".TSTHOST.LOG.arkivate-old") == LOG and ws.read("TSTHOST.LOG") is None,
                         f"{what}: the killed run left {os.listdir(ws.dir)}"):
                return
            with open(ws.path(".TSTHOST.LOG.arkivate-old"), "ab") as f:
                f.write(late)
            if started_log:
                with open(ws.path("TSTHOST.LOG"), "wb") as f:
                    f.write(started_log)
            r, calls = trace_calls(binary, ws)
            lines = [line for _, line, started in calls if started]

            def first(pattern, start=0):
                return next((i for i in range(start, len(lines)) if re.search(pattern, lines[i])), None)

            log_fd = r"\d+<" + re.escape(ws.path("TSTHOST.LOG")) + ">"
            appended = first(r"write\(" + log_fd)
            synced = first(r"fsync\(" + log_fd + r"\) = 0", appended or 0)
            directory_synced = first(r"fsync\(\d+<" + re.escape(ws.dir) + r">\) = 0", synced or 0)
            removed = first(r'unlinkat\(.*"\.TSTHOST\.LOG\.arkivate-old", 0\) = 0')
            order = [appended, synced, directory_synced, removed]
            check(None not in order and order == sorted(order),
                  f"{what}: appended {appended}, log fsync {synced}, its directory fsync "
                  f"{directory_synced}, moved log removed {removed}")
            want = (started_log or b"") + late
            check(r.returncode == 0 and ws.read("TSTHOST.LOG") == want and ws.hidden() == [],
                  f"{what}: exit {r.returncode}, log {ws.read('TSTHOST.LOG')!r}, hidden {ws.hidden()}")
            print(f"{what}: checked")
        finally:
            ws.remove()


def changed_paths(trace_lines, cwd):
    """Every path a traced run created, renamed, linked or deleted."""
    paths = []
    for line in trace_lines:
        m = re.match(r"(\w+)\((.*)\) += (-?\d+)", line)
        if not m or m.group(1) not in CHANGING or m.group(3).startswith("-"):
            continue
        call, args = m.group(1), m.group(2)
        if call == "openat" and "O_CREAT" not in args and "O_TMPFILE" not in args:
            continue
        # Each (directory descriptor, name) pair; for a rename and a link
        # both ends, for a link the new name only.
        pairs = re.findall(r'(AT_FDCWD|\d+)(?:<([^>]*)>)?, "([^"]*)"', args)
        if call == "linkat":
            pairs = pairs[1:]
        for fd, directory, name in pairs:
            base = directory if directory else cwd
            paths.append(os.path.normpath(name if name.startswith("/") else os.path.join(base, name)))
    return paths


def test_audit(binary, root, full):
    """Under every injected fault the run creates, renames and deletes only
    inside its directory and its save directory."""
    points = injection_points(binary, Layout(root))
    runs = 0
    for call, n in sample(points, full):
        ws = Workspace(root)
        trace = ws.dir + ".trace"
        try:
            subprocess.run(["strace", "-y", "-o", trace, "-e", "trace=" + ",".join(set(CHANGING + SYSCALLS)),
                            "-e", f"inject={call}:error=EIO:when={n}", binary], cwd=ws.dir, capture_output=True, timeout=30)
            with open(trace) as f:
                touched = changed_paths(f.read().splitlines(), ws.dir)
            outside = [p for p in touched if os.path.dirname(p) not in (ws.dir, ws.logs) and p not in (ws.dir, ws.logs)]
            check(outside == [], f"audit: {call} #{n} fails: the run changed {outside}")
            runs += 1
        finally:
            if os.path.exists(trace):
                os.unlink(trace)
            ws.remove()
    print(f"audit: {runs} faulty runs, every change inside the two directories")


WRITER = """
import os, sys, time
n = 0
while not os.path.exists({stop!r}):
    n += 1
    with open(os.path.join({dir!r}, 'TSTHOST.LOG'), 'ab') as f:
        f.write(b'R%010d via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\\r\\n' % n)
    time.sleep({pause})
print(n)
"""


class Writer:
    """A terminal appending numbered records, one open, write and close each."""

    def __init__(self, ws, pause=0.0):
        self.ws = ws
        self.stop_file = ws.dir + ".stop"
        self.proc = subprocess.Popen([sys.executable, "-c", WRITER.format(stop=self.stop_file, dir=ws.dir, pause=pause)],
                                     stdout=subprocess.PIPE)
        while ws.read("TSTHOST.LOG") in (None, b""):
            time.sleep(0.001)

    def stop(self):
        open(self.stop_file, "w").close()
        written = int(self.proc.communicate()[0])
        os.unlink(self.stop_file)
        return written


def count_records(ws, written, what):
    """Records lost and records in two places, over the archives and the log."""
    places = {}
    for archive in ws.archives():
        with open(os.path.join(ws.logs, archive), "rb") as f:
            for x in re.findall(rb"^R(\d{10})", f.read(), re.M):
                places[int(x)] = places.get(int(x), 0) + 1
    for name in ("TSTHOST.LOG", ".TSTHOST.LOG.arkivate-old"):
        for x in re.findall(rb"^R(\d{10})", ws.read(name) or b"", re.M):
            places[int(x)] = places.get(int(x), 0) + 1
    lost = [n for n in range(1, written + 1) if n not in places]
    twice = sorted(n for n, k in places.items() if k > 1)
    check(not lost, f"{what}: {len(lost)} of {written} records lost, first {lost[:5]}")
    check(not twice, f"{what}: {len(twice)} of {written} records in two places, first {twice[:5]}")
    return lost, twice


def test_writer_faults(binary, root, full):
    """A fault or a kill at every call of the deletion, while a terminal
    appends; then a run on the same day, the terminal stopping, and a run on
    the next day: no record lost, none in two places, nothing hidden left."""
    # The deletion's calls: those after the archive gets its name.
    points = injection_points(binary, Layout(root), after=r'linkat\(.*"\d{8}\.LOG"')
    runs = 0
    for call, n in sample(points, full, every=4):
        for how in (["error=EIO", "error=EACCES", "error=ENOSPC"] if full else ["error=EIO"]) + ["signal=KILL"]:
            what = f"writer: {call} #{n} {how}"
            ws = Workspace(root, log=b"")
            try:
                writer = Writer(ws, pause=0.0005)
                r = run(binary, ws, prefix=inject(call, n, how), env=faketime_env(0))
                if how != "signal=KILL":
                    check_report(r, what)
                again = run(binary, ws, env=faketime_env(0))
                check(again.returncode == 0, f"{what}: the same-day run exited {again.returncode}: {again.stderr!r}")
                written = writer.stop()
                later = run(binary, ws, env=faketime_env(1))
                check(later.returncode == 0 and later.stderr == b"",
                      f"{what}: the next-day run exited {later.returncode}: {later.stderr!r}")
                count_records(ws, written, what)
                check(ws.hidden() == [], f"{what}: after the next run hidden files remain: {ws.hidden()}")
                check(ws.read("TSTHOST.LOG") is None, f"{what}: the quiet log was not deleted")
                runs += 1
            finally:
                ws.remove()
    print(f"writer: {len(points)} calls of the deletion, {runs} runs, each followed by two")


def test_live_writer(binary, root, runs, kills=False):
    """Records appended while arkivate archives and deletes the log, day
    after day (with kills at random calls): each one ends in exactly one
    place; once the terminal stops, one more run leaves nothing hidden."""
    import random
    rng = random.Random(7)
    points = injection_points(binary, Layout(root)) if kills else []
    ws = Workspace(root, log=b"")
    writer = Writer(ws, pause=0.005 if kills else 0.0)
    kept = 0
    try:
        for i in range(runs):
            time.sleep(0.002)
            prefix = inject(*rng.choice(points), "signal=KILL") if kills and i % 2 else ()
            r = run(binary, ws, prefix=prefix, env=faketime_env(i))
            if not prefix:
                check(r.returncode in (0, 1), f"live writer run {i}: exit {r.returncode} {r.stderr!r}")
            kept += b"kept" in r.stderr
            if os.environ.get("ARKIVATE_TRACE"):
                print(i, r.returncode, r.stderr.decode().strip()[-80:], flush=True)
    finally:
        written = writer.stop()
    last = run(binary, ws, env=faketime_env(runs))
    check(last.returncode == 0, f"live writer: the last run exited {last.returncode}: {last.stderr!r}")
    lost, twice = count_records(ws, written, "live writer" + (" with kills" if kills else ""))
    check(ws.hidden() == [], f"live writer: hidden files remain after the last run: {ws.hidden()}")
    if lost or twice:
        keep = tempfile.mkdtemp(prefix="arkivate-live-failure-")
        shutil.copytree(ws.dir, os.path.join(keep, "log"))
        print(f"  the log directory is kept for a look in {keep}")
    print(f"live writer{' with kills' if kills else ''}: {runs} runs, {written} records, "
          f"{len(ws.archives())} archives, {kept} runs kept the log for the next")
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
            check(ws.archives() == [name], f"{what}: save directory {ws.archives()}")
            with open(os.path.join(ws.logs, name), "rb") as f:
                check(f.read() == archive, f"{what}: the archive is wrong")
            check(ws.read("TSTHOST.LOG") is None, f"{what}: the source was not deleted")
            check(ws.hidden() == [], f"{what}: hidden files remain: {ws.hidden()}")
        finally:
            ws.remove()
    print(f"concurrent: {runs} rounds of {width} runs")


def mounted(target, command, what):
    result = subprocess.run(command, capture_output=True, timeout=30)
    if result.returncode != 0:
        print(f"skipped {what}: cannot mount ({result.stderr.decode().strip()})")
        return False
    return True


def unmount(target):
    for _ in range(50):
        if subprocess.run(["umount", target], capture_output=True).returncode == 0:
            return
        time.sleep(0.1)
    subprocess.run(["umount", "-l", target], capture_output=True)


def test_fuse(binary, root, name, archive, full):
    """A FAT file system through FUSE, which has no O_TMPFILE, no hard links
    and no exclusive rename: as the log's directory (with the save directory
    in it) and as the save directory alone."""
    if os.geteuid() != 0 or not shutil.which("fusefat") or not shutil.which("mkfs.vfat") or not os.path.exists("/dev/fuse"):
        print("skipped FUSE: needs root, /dev/fuse, fusefat and mkfs.vfat")
        return
    for place in ("log directory", "save directory"):
        image = os.path.join(root, "fat.img")
        with open(image, "wb") as f:
            f.truncate(32 << 20)
        subprocess.run(["mkfs.vfat", image], capture_output=True, check=True)
        mount = tempfile.mkdtemp(prefix="arkivate-fat-", dir=root)
        if not mounted(mount, ["fusefat", "-o", "rw+", image, mount], f"FUSE ({place})"):
            return
        try:
            label = f"FAT through FUSE as the {place}"
            layout = Layout(root, directory=mount) if place == "log directory" else Layout(root, save=mount)
            # A first run writes the default file complete, and a run converts.
            ws = layout.make(config=None)
            r = run(binary, ws)
            check(r.returncode == 0 and b"Config File Saved" in r.stdout and ws.hidden() == [],
                  f"{label}: a first run {r.returncode} {r.stderr!r} {ws.hidden()}")
            r = run(binary, ws, env=faketime_env(0))
            check(r.returncode == 0, f"{label}: a run with the default file {r.returncode} {r.stderr!r}")
            layout.drop(ws)
            ws = layout.make()
            r = run(binary, ws)
            check(r.returncode == 0 and CONVERTED in r.stdout and ws.hidden() == [] and ws.read("TSTHOST.LOG") is None,
                  f"{label}: a clean run {r.returncode} {r.stderr!r} {ws.hidden()}")
            (fat_name,) = ws.archives()
            with open(os.path.join(ws.logs, fat_name), "rb") as f:
                fat_archive = f.read()
            layout.drop(ws)
            # A sample of each loop in make check: a FUSE run is slow.
            test_faults(binary, layout, fat_name, fat_archive, full, label=label + ", faults", every=9)
            test_crashes(binary, layout, fat_name, fat_archive, full, label=label + ", kills", every=6)
        finally:
            unmount(mount)
            os.rmdir(mount)
            os.unlink(image)


def test_tmpfs(binary, root, name, archive, full):
    """The whole log directory on tmpfs."""
    if os.geteuid() != 0:
        print("skipped tmpfs: needs root")
        return
    mount = tempfile.mkdtemp(prefix="arkivate-tmpfs-", dir=root)
    if not mounted(mount, ["mount", "-t", "tmpfs", "-o", "size=16m,mode=0755", "tmpfs", mount], "tmpfs"):
        return
    try:
        layout = Layout(root, directory=mount)
        test_faults(binary, layout, name, archive, full, label="tmpfs, faults", every=9)
        test_crashes(binary, layout, name, archive, full, label="tmpfs, kills", every=6)
    finally:
        unmount(mount)
        os.rmdir(mount)


def test_host(binary, root, name, archive):
    """A host that misbehaves: no working directory, a deleted one, one
    deeper than the host's path limit, unsearchable parents, a log directory
    that may be written but not read, a linked log, and the same process id
    in every run."""
    marker = "/ARKIVATE.CFG"
    there = os.path.exists(marker)
    for what, prefix in (("getcwd fails with ENOENT", inject("getcwd", 1, "error=ENOENT")),
                         ("getcwd fails with EACCES", inject("getcwd", 1, "error=EACCES")),
                         ("getcwd fails with ENOMEM", inject("getcwd", 1, "error=ENOMEM"))):
        ws = Workspace(root, config=None)
        try:
            r = run(binary, ws, prefix=prefix)
            check(r.returncode == 2, f"{what}: exit {r.returncode}")
            check_report(r, what)
            check(b"cannot find the current directory" in r.stderr, f"{what}: stderr {r.stderr!r}")
            check(sorted(os.listdir(ws.dir)) == ["LOGS", "TSTHOST.LOG"], f"{what}: files {os.listdir(ws.dir)}")
        finally:
            ws.remove()
    ws = Workspace(root, config=None)
    try:
        os.mkdir(ws.path("gone"))
        r = subprocess.run(["sh", "-c", f'cd gone && rmdir ../gone && exec "{binary}"'], cwd=ws.dir,
                           capture_output=True, timeout=30)
        check(r.returncode == 2 and b"cannot find the current directory" in r.stderr,
              f"a deleted working directory: exit {r.returncode} {r.stderr!r}")
    finally:
        ws.remove()
    check(os.path.exists(marker) == there, "the run wrote a configuration in /")

    # Deeper than the host's path limit: every path is taken from the
    # working directory.
    ws = Workspace(root)
    fds = []
    try:
        fds.append(os.open(ws.dir, os.O_RDONLY | os.O_DIRECTORY))
        for _ in range(24):
            os.mkdir("d" * 200, dir_fd=fds[-1])
            fds.append(os.open("d" * 200, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fds[-1]))
        for entry in ("ARKIVATE.CFG", "TSTHOST.LOG", "LOGS"):
            os.rename(entry, entry, src_dir_fd=fds[0], dst_dir_fd=fds[-1])
        deepest = fds[-1]
        r = subprocess.run([binary], capture_output=True, timeout=30, pass_fds=[deepest],
                           preexec_fn=lambda: os.fchdir(deepest))
        left = os.listdir(deepest)
        check(r.returncode == 0 and CONVERTED in r.stdout and sorted(left) == ["ARKIVATE.CFG", "LOGS"],
              f"a directory {200 * 24} bytes deep: exit {r.returncode} {r.stderr!r} {left}")
    finally:
        for fd in fds:
            os.close(fd)
        subprocess.run(["rm", "-rf", ws.dir])

    if os.geteuid() == 0 and shutil.which("setpriv"):
        # A log directory that may be written and searched, not read; and one
        # whose parents may not be searched.
        for what, mode, parent_mode in (("a -wx log directory", 0o300, 0o755),
                                        ("unsearchable parents", 0o700, 0o600)):
            ws = Workspace(root)
            inner = os.path.join(ws.dir, "inner")
            os.mkdir(inner)
            inner_ws = Workspace(root, directory=inner)
            try:
                for p in (inner, inner_ws.logs, inner_ws.path("ARKIVATE.CFG"), inner_ws.path("TSTHOST.LOG")):
                    os.chown(p, 65534, 65534)
                os.chmod(root, 0o755)
                os.chmod(ws.dir, parent_mode)
                os.chmod(inner, mode)
                r = subprocess.run(NOBODY + [binary], cwd=inner, capture_output=True, timeout=30)
                os.chmod(inner, 0o755)
                check(r.returncode == 0 and CONVERTED in r.stdout and r.stderr == b"",
                      f"{what}: exit {r.returncode} {r.stderr!r}")
                check(inner_ws.archives() == [name] and inner_ws.read("TSTHOST.LOG") is None and inner_ws.hidden() == [],
                      f"{what}: archives {inner_ws.archives()}, hidden {inner_ws.hidden()}")
            finally:
                os.chmod(ws.dir, 0o755)
                os.chmod(inner, 0o755)
                ws.remove()
    else:
        print("skipped the -wx and unsearchable directories: not root or no setpriv")

    # A linked log: beside the link it goes and the link stays; elsewhere
    # both stay, and the next archive starts where this one ended.
    ws = Workspace(root, log=None)
    try:
        ws.write("terminal.log", LOG)
        os.symlink("terminal.log", ws.path("TSTHOST.LOG"))
        r = run(binary, ws)
        check(r.returncode == 0 and ws.read("terminal.log") is None and os.path.islink(ws.path("TSTHOST.LOG"))
              and ws.hidden() == [], f"a link beside its file: exit {r.returncode} {r.stderr!r} {ws.hidden()}")
    finally:
        ws.remove()
    ws = Workspace(root, log=None)
    try:
        os.mkdir(ws.path("elsewhere"))
        with open(ws.path("elsewhere/terminal.log"), "wb") as f:
            f.write(b"R0000000001 first\r\n")
        os.symlink("elsewhere/terminal.log", ws.path("TSTHOST.LOG"))
        r = run(binary, ws, env=faketime_env(0))
        check(r.returncode == 0 and b"another directory" in r.stderr and ws.read("elsewhere/terminal.log"),
              f"a link to another directory: exit {r.returncode} {r.stderr!r}")
        with open(ws.path("elsewhere/terminal.log"), "ab") as f:
            f.write(b"R0000000002 second\r\n")
        run(binary, ws, env=faketime_env(1))
        # Both records stay in the log, which is not this program's to
        # remove; each is in one archive only.
        archived = b"".join(open(os.path.join(ws.logs, a), "rb").read() for a in ws.archives())
        check(sorted(re.findall(rb"^R(\d{10})", archived, re.M)) == [b"0000000001", b"0000000002"],
              f"a link to another directory: archives {ws.archives()}")
    finally:
        ws.remove()

    # The same process id in every run (a PID namespace): names never
    # collide with those a killed run left.
    if os.geteuid() == 0 and shutil.which("unshare"):
        points = injection_points(binary, Layout(root), after=r'linkat\(.*"\d{8}\.LOG"')
        moves = [p for p in points if p[0] == "renameat2"][:2]
        for call, n in moves:
            ws = Workspace(root)
            try:
                ns = ["unshare", "-fp", "--mount-proc"]
                subprocess.run(ns + inject(call, n + 1, "signal=KILL") + [binary], cwd=ws.dir, capture_output=True, timeout=30)
                for day in range(3):
                    if ws.read("TSTHOST.LOG") is None:
                        ws.write("TSTHOST.LOG", LOG)
                    r = subprocess.run(ns + [binary], cwd=ws.dir, capture_output=True, timeout=30, env=faketime_env(day))
                    check(r.returncode == 0, f"same PID, killed before {call} #{n + 1}, run {day}: {r.returncode} {r.stderr!r}")
                check(ws.hidden() == [], f"same PID: hidden files remain {ws.hidden()}")
            finally:
                ws.remove()
    else:
        print("skipped the same-PID runs: not root or no unshare")
    print("host: checked")


def test_limits(binary, root, name, archive):
    """Real limits of the host: a tiny or inode-less file system, a save
    directory and a source that the process may not use."""
    def expect_failure(ws, what, prefix=()):
        r = run(binary, ws, prefix=prefix)
        check(r.returncode == 1, f"{what}: exit {r.returncode}")
        check_report(r, what)
        entries = [e for e in os.listdir(ws.logs) if e != ".fill"]
        check(entries == [], f"{what}: save directory {entries}")

    for options, fill in (("size=64k,mode=0755", False), ("size=1m,nr_inodes=2,mode=0755", True)):
        ws = Workspace(root, log=LOG * 40)
        what = f"tmpfs {options}"
        if not mounted(ws.logs, ["mount", "-t", "tmpfs", "-o", options, "tmpfs", ws.logs], what):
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
            unmount(ws.logs)
            ws.remove()

    if shutil.which("setpriv") and os.geteuid() == 0:
        ws = Workspace(root)
        try:
            os.chmod(root, 0o755)
            os.chmod(ws.dir, 0o755)
            os.chmod(ws.path("ARKIVATE.CFG"), 0o644)
            os.chmod(ws.path("TSTHOST.LOG"), 0o644)
            os.chmod(ws.logs, 0o755)  # not writable for nobody
            expect_failure(ws, "a save directory nobody may write", NOBODY)
            os.chmod(ws.logs, 0o777)
            os.chmod(ws.path("TSTHOST.LOG"), 0o600)  # not readable for nobody
            expect_failure(ws, "a source nobody may read", NOBODY)
            check(ws.read("TSTHOST.LOG") == LOG, "unreadable source: changed")
        finally:
            ws.remove()
        # A log nobody may write: archived, kept, and the run fails after
        # its success report.
        ws = Workspace(root)
        try:
            os.chmod(root, 0o755)
            os.chmod(ws.dir, 0o777)
            os.chmod(ws.logs, 0o777)
            os.chmod(ws.path("TSTHOST.LOG"), 0o644)
            r = run(binary, ws, prefix=NOBODY)
            check(r.returncode == 1 and CONVERTED in r.stdout and SOURCE_NOT_FOUND in r.stdout
                  and b"read-only" in r.stderr and ws.read("TSTHOST.LOG") == LOG and ws.archives() == [name],
                  f"a log nobody may write: exit {r.returncode} {r.stderr!r}")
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
            # A kept log and ignored DEL= lines are said on stderr by runs
            # that succeed, and so is a configuration line that cannot work.
            warned = re.fullmatch(rb"(arkivate: [^\n]*(end-of-file mark|DEL= lines|\.CFG( \([^()]*\))? line \d+: )[^\n]*\n)+", r.stderr)
            if not (r.returncode == 0 and warned):
                check_report(r, what)
            if status != 0:
                check(ws.archives() == [], f"{what}: save directory {ws.archives()}")
                check(ws.read("TSTHOST.LOG") == log, f"{what}: the source was changed")
            # A log kept for the text after its Ctrl-Z keeps its journal:
            # the next archive starts with that text.
            kept = [".TSTHOST.LOG.arkivate"] if b"end-of-file mark" in r.stderr else []
            check(ws.hidden() == kept, f"{what}: hidden files remain: {ws.hidden()}")
        finally:
            ws.remove()

    special = [
        ("the log is a directory", lambda ws: os.mkdir(ws.path("TSTHOST.LOG"))),
        ("the log is a FIFO", lambda ws: os.mkfifo(ws.path("TSTHOST.LOG"))),
        ("the save path is a file", lambda ws: (os.rmdir(ws.logs), ws.write("LOGS", b"x"))),
        ("a link to nothing has the archive's name",
         lambda ws: os.symlink("gone", os.path.join(ws.logs, time.strftime("%Y%m%d.LOG", time.localtime(time.time() - 86400))))),
    ]
    for what, arrange in special:
        ws = Workspace(root, config=b"ALL\r\n", log=None)
        if what in ("the save path is a file", "a link to nothing has the archive's name"):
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


# The trust cases: what another local user could lay in a shared log
# directory, and links, FIFOs and stray files under the program's own names.
OTHER_USER = 54321    # another user who may write in a shared directory
STATION_USER = 54322  # the user the station runs arkivate as
JOURNAL = ".TSTHOST.LOG.arkivate"
ASIDE = ".TSTHOST.LOG.arkivate-old"
# Texts of an exception that no Failure caught: never part of an answer.
INTERNAL = rb"bad_alloc|basic_string|length_error|out_of_range|vector::|std::"
REFUSED = rb"\nError 75 at pgm-ctr: 252$"
MEMORY_LIMIT_KIB = 64 * 1024
# The address space a trust run may take: an allocation that grows with a
# value from a file fails at once instead of filling the machine.
ADDRESS_SPACE = 1 << 30


def as_user(uid):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]


def numbered(first, count, mark=b"R"):
    """Log records that carry their number, `mark` telling whose they are."""
    return b"".join(b"%s%010d via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n" % (mark, n)
                    for n in range(first, first + count))


def record_numbers(data, mark=b"R"):
    return [int(x) for x in re.findall(rb"^" + mark + rb"(\d{10})", data or b"", re.M)]


def journal_text(phase="committing", device=0, inode=0, start=0, to=0, tail=b"", archive="",
                 archive_size=0, joined=0, join_from=0, join_to=0, join_log_size=0):
    """A journal as the program writes one, its FNV-1a checksum right."""
    text = b"arkivate journal 1\n"
    for key, value in (("phase", phase), ("device", device), ("inode", inode), ("from", start),
                       ("to", to), ("tail", tail.hex()), ("archive", archive.encode().hex()),
                       ("archive-size", archive_size), ("joined", joined), ("join-from", join_from),
                       ("join-to", join_to), ("join-log-size", join_log_size)):
        text += f"{key} {value}\n".encode()
    checksum = 14695981039346656037
    for byte in text:
        checksum = ((checksum ^ byte) * 1099511628211) % (1 << 64)
    return text + b"end %d\n" % checksum


def in_save_directory(t, name):
    """An archive's path as the program's journal holds it: the configured
    save directory (LOGS\\) after the log directory's separator."""
    return dos(t.ws.logs) + "\\\\" + name


def snapshot(top):
    """Every entry under `top`, itself included: kind, mode, owner, size,
    mtime, and the bytes of a regular file or the target of a link; None
    when nothing has the name."""
    if not os.path.lexists(top):
        return None
    entries = {}
    for path in [top] + [os.path.join(d, n) for d, ds, fs in os.walk(top) for n in ds + fs]:
        st = os.lstat(path)
        content = None
        if stat.S_ISREG(st.st_mode):
            with open(path, "rb") as f:
                content = f.read(1 << 20)
        elif stat.S_ISLNK(st.st_mode):
            content = os.readlink(path)
        entries[os.path.relpath(path, top)] = (st.st_mode, st.st_uid, st.st_size, st.st_mtime_ns, content)
    return entries


def entries_alone(entries):
    """A snapshot without the time of its top directory: a run that takes
    its turn makes the turn's lock file and removes it again, which changes
    that time and nothing else."""
    if entries is None or "." not in entries:
        return entries
    mode, uid, size, _, content = entries["."]
    return {**entries, ".": (mode, uid, size, None, content)}


def run_measured(binary, cwd, prefix=(), timeout=10, args=()):
    """One run: (exit status, stdout, stderr, peak memory in KiB); the
    status is None when the run hung and was killed. The peak is at least
    this script's own size when the run started (a child's peak starts at
    its parent's), so the script reads only the first part of big files."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        limit = ["prlimit", f"--as={ADDRESS_SPACE}", "--"]
        p = subprocess.Popen(limit + list(prefix) + [binary] + list(args), cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=err, start_new_session=True)
        hung = []
        timer = threading.Timer(timeout, lambda: (hung.append(1), os.killpg(p.pid, signal.SIGKILL)))
        timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        timer.cancel()
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return (None if hung else p.returncode), out.read(), err.read(), usage.ru_maxrss


class TrustCase:
    """A log directory (with its save directory), a decoy directory elsewhere
    that nothing may change, and what the case expects of its runs."""

    def __init__(self, root, kill=True):
        self.ws = Workspace(root, config=b"ALL\r\nKILL=YES\r\n" if kill else b"ALL\r\n", log=numbered(1, 50))
        os.chmod(self.ws.dir, 0o755)
        self.decoys = tempfile.mkdtemp(prefix="arkivate-decoys-", dir=root)
        os.chmod(self.decoys, 0o755)
        self.decoy = os.path.join(self.decoys, "decoy.txt")
        with open(self.decoy, "wb") as f:
            f.write(numbered(1, 8, b"D"))
        os.chmod(self.decoy, 0o600)
        self.kill = kill
        self.user = ()            # the run's user: root unless a row says otherwise
        self.records = set(range(1, 51))
        self.foreign = set()      # records of a planted file: never in the log or an archive
        self.gone = []            # names that the runs remove
        self.status = 0           # None: any ending but a hang
        self.lines = []           # each names a file and matches exactly one stderr line
        self.converts = True      # every record in the archive
        self.untouched = False    # the log directory exactly as it was
        self.same = {}            # files beside the log that stay byte-identical
        self.during = None        # what the case does while its first run runs
        self.after = None         # what it does between its runs; gives the next run's user
        self.leftovers = []       # its files outside both directories
        self.follows_log = False  # the log is a link the station made: read through it
        self.hidden = None        # the hidden names the runs leave, when the case says
        self.live = set()         # records that must stay in the live log, never archived
        self.dry = False          # a --dry-run first, which must end as the run does and change nothing

    def put(self, name, data, mode=0o644, uid=0):
        path = self.ws.path(name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        os.chown(path, uid, uid)
        return path

    def station(self, shared):
        """The station user's directory: its own, or a sticky one all may write."""
        self.user = as_user(STATION_USER)
        for path in (self.ws.path("ARKIVATE.CFG"), self.ws.path("TSTHOST.LOG"), self.ws.logs):
            if os.path.lexists(path):
                os.lchown(path, STATION_USER, STATION_USER)
        if shared:
            os.chmod(self.ws.dir, 0o1777)
        else:
            os.chown(self.ws.dir, STATION_USER, STATION_USER)

    def plant_aside(self, uid=0):
        """A moved-aside log that no run of this user's made."""
        self.foreign = set(range(101, 111))
        return self.put(ASIDE, numbered(101, 10), uid=uid)

    def left_by_first_run(self, *names):
        """The first run was killed where the case planned, leaving these."""
        missing = [name for name in names if not os.path.isfile(self.ws.path(name))]
        if missing:
            raise OSError(f"the first run left no {missing}")

    def log_identity(self):
        st = os.stat(self.ws.path("TSTHOST.LOG"))
        return st.st_dev, st.st_ino

    def remove(self):
        self.ws.remove()
        for path in self.leftovers:
            if isinstance(path, tuple):
                os.killpg(path[1].pid, signal.SIGKILL)
                path[1].wait()
            elif os.path.exists(path):
                os.unlink(path)
        shutil.rmtree(self.decoys, ignore_errors=True)


def trust_fifo_journal(shared, link=False):
    def arrange(t):
        if link:
            os.mkfifo(os.path.join(t.decoys, "fifo"))
            os.symlink(os.path.join(t.decoys, "fifo"), t.ws.path(JOURNAL))
            t.lines = [rb"removed \S*\.TSTHOST\.LOG\.arkivate: it is a link, which is never followed"]
        elif shared:
            t.station(shared=True)
            os.mkfifo(t.ws.path(JOURNAL))
            os.chown(t.ws.path(JOURNAL), OTHER_USER, OTHER_USER)
            t.lines = [rb"left \S*\.TSTHOST\.LOG\.arkivate where it is: it belongs to user 54321"]
            t.same[JOURNAL] = snapshot(t.ws.path(JOURNAL))
        else:
            os.mkfifo(t.ws.path(JOURNAL))
            t.lines = [rb"removed \S*\.TSTHOST\.LOG\.arkivate: not a regular file"]
    return arrange


def trust_config_fifo():
    """The configuration replaced by a FIFO after it was read (the reading
    looks at the name, then opens what it looked at: two opens, each
    closed): the run never opens it again, since its turn is taken by a file
    of its own, so it goes on."""
    def arrange(t):
        config = t.ws.path("ARKIVATE.CFG")
        trace = t.ws.dir + ".trace"
        t.leftovers.append(trace)
        t.user = ["strace", "-o", trace, "-P", "ARKIVATE.CFG", "-e", "inject=openat:delay_enter=1000000:when=3"]

        def swap():
            # Once the reading's opens are closed, the FIFO takes the name.
            give_up = time.time() + 5
            while time.time() < give_up:
                if os.path.exists(trace) and open(trace).read().count("close(") >= 2:
                    break
                time.sleep(0.01)
            os.mkfifo(t.ws.path("fifo"))
            os.rename(t.ws.path("fifo"), config)
        t.during = swap
    return arrange


def trust_config_locked_by_stranger(t):
    """Another user who may read ARKIVATE.CFG holds a lock on it, as the
    runs' turn once was: no run waits for that user."""
    t.station(shared=False)
    config = t.ws.path("ARKIVATE.CFG")
    os.chmod(config, 0o644)
    holder = subprocess.Popen(as_user(OTHER_USER) + ["flock", "-x", config, "sleep", "30"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(0.3)
    t.leftovers.append(("process", holder))


def trust_lock_held_by_stranger(t):
    """The turn's lock file the station user's own, but opened by another
    user while it was open to others, who holds a lock on it: the run stops
    at once and names that user, changing nothing."""
    t.station(shared=False)
    lock = t.ws.path(".arkivate.lock")
    t.put(".arkivate.lock", b"", mode=0o644, uid=STATION_USER)
    holder = subprocess.Popen(as_user(OTHER_USER) + ["flock", "-x", lock, "sleep", "30"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(0.3)
    t.leftovers.append(("process", holder))
    t.status, t.converts = 1, False
    t.lines = [rb"user 54321 holds a lock on \S*\.arkivate\.lock"]


def trust_lock_name_taken(kind):
    """Another user's FIFO or file under the turn's name in a shared
    directory: left as it is, named, and the run goes on alone."""
    def arrange(t):
        t.station(shared=True)
        if kind == "FIFO":
            os.mkfifo(t.ws.path(".arkivate.lock"))
            os.chown(t.ws.path(".arkivate.lock"), OTHER_USER, OTHER_USER)
        else:
            t.put(".arkivate.lock", b"", mode=0o644, uid=OTHER_USER)
        t.same[".arkivate.lock"] = snapshot(t.ws.path(".arkivate.lock"))
        t.lines = [rb"left \S*\.arkivate\.lock .*where it is: it is a " + kind.encode() +
                   rb" of user 54321, so this run takes no turn with other runs in this directory"]
    return arrange


def trust_log_renamed_over():
    """A writer that saves through a rename puts a new log under the log's
    name once the run has held the log alone, while the move aside of it
    waits a second: the new file is the live log, and keeps every record."""
    def arrange(t):
        trace = t.ws.dir + ".trace"
        t.leftovers.append(trace)
        t.user = ["strace", "-o", trace, "-P", "TSTHOST.LOG", "-e", "trace=fcntl,renameat2",
                  "-e", "inject=renameat2:delay_enter=1000000:when=1"]
        t.records, t.live = set(range(1, 61)), set(range(51, 61))
        fresh = t.ws.path("tsthost.new")
        t.leftovers.append(fresh)

        def swap():
            give_up = time.time() + 5
            while time.time() < give_up:
                if os.path.exists(trace) and "F_SETLEASE, F_WRLCK" in open(trace).read():
                    break
                time.sleep(0.005)
            # Within the second the move waits, after the run has looked.
            time.sleep(0.4)
            with open(fresh, "wb") as f:
                f.write(numbered(51, 10))
            os.rename(fresh, t.ws.path("TSTHOST.LOG"))
        t.during = swap
        t.lines = [rb"kept \S*TSTHOST\.LOG: it was replaced while it was being archived"]
    return arrange


def trust_strangers_journal(t):
    """Another user's journal that says every byte of the log is archived: a
    run that believed it would delete the log and lose every record."""
    t.station(shared=True)
    device, inode = t.log_identity()
    log = t.ws.read("TSTHOST.LOG")
    t.put(JOURNAL, journal_text("kept", device, inode, len(log), len(log), log[-64:]), 0o644, OTHER_USER)
    t.lines = [rb"left \S*\.TSTHOST\.LOG\.arkivate where it is: it belongs to user 54321"]
    t.same[JOURNAL] = snapshot(t.ws.path(JOURNAL))


def trust_name_taken(name, kind):
    """Before the station user's first KILL=YES run, another user lays a
    file, a directory or a FIFO under a name of the deletion's in the shared
    sticky directory, where the station user can neither remove nor replace
    it; the terminal writes a new log for a second day. Both days are
    archived and the log deleted as if it were not there, it stays exactly
    as it was, each run names it and its owner, and nothing of the runs'
    own is left beside the log."""
    def arrange(t):
        t.station(shared=True)
        path = t.ws.path(name)
        if kind == "file":
            with open(path, "wb") as f:
                f.write(numbered(201, 5, b"X"))
        elif kind == "directory":
            os.mkdir(path, 0o755)
        else:
            os.mkfifo(path, 0o644)
        os.chown(path, OTHER_USER, OTHER_USER)
        t.same[name] = snapshot(path)
        t.lines = [rb"left \S*" + re.escape(name.encode()) + rb" where it is: it belongs to user 54321"]
        t.hidden = [name]

        def second_day():
            check(not os.path.lexists(t.ws.path("TSTHOST.LOG")), f"{name} as a {kind}: the first day kept the log")
            t.ws.write("TSTHOST.LOG", numbered(51, 20))
            os.chown(t.ws.path("TSTHOST.LOG"), STATION_USER, STATION_USER)
            t.records |= set(range(51, 71))
            return as_user(STATION_USER) + ["env", f"LD_PRELOAD={FAKETIME_LIB}", "FAKETIME=+2d",
                                            "DONT_FAKE_MONOTONIC=1"]
        t.after = second_day
    return arrange


# Another user's file, directory or FIFO under each name the deletion uses.
NAMES_TAKEN_CASES = [(f"another user's {kind} as {name} in a shared directory, two days", True,
                      trust_name_taken(name, kind))
                     for name in (JOURNAL, JOURNAL + "-new", ASIDE) for kind in ("file", "directory", "FIFO")]


def trust_open_journal(t):
    """The station user's own journal, but one that others may write: what
    it says may be theirs (every byte archived, it claims)."""
    t.station(shared=True)
    device, inode = t.log_identity()
    log = t.ws.read("TSTHOST.LOG")
    t.put(JOURNAL, journal_text("kept", device, inode, len(log), len(log), log[-64:]), 0o666, STATION_USER)
    os.chmod(t.ws.path(JOURNAL), 0o666)  # past the umask
    t.lines = [rb"removed \S*\.TSTHOST\.LOG\.arkivate: group or others may write to it"]


def trust_late_records_link(t):
    """A run killed after the log was moved aside; a writer that had it open
    adds records to it; another user lays a link under the log's name to a
    file of the station user's elsewhere: the late records stay in the moved
    log, never appended through the link."""
    t.station(shared=True)
    os.chown(t.decoy, STATION_USER, STATION_USER)
    os.chmod(t.decoy, 0o644)
    t.user = as_user(STATION_USER) + ["strace", "-o", "/dev/null", "-P", ASIDE, "-e",
                                      "inject=unlinkat:signal=KILL:when=1"]
    t.status = None

    def between():
        t.left_by_first_run(ASIDE, JOURNAL)
        with open(t.ws.path(ASIDE), "ab") as f:
            f.write(numbered(51, 5))
        os.symlink(t.decoy, t.ws.path("TSTHOST.LOG"))
        os.lchown(t.ws.path("TSTHOST.LOG"), OTHER_USER, OTHER_USER)
        t.records |= set(range(51, 56))
        t.same[ASIDE] = snapshot(t.ws.path(ASIDE))
        t.converts, t.follows_log = False, True
        t.lines = [rb"TSTHOST\.LOG\S*: it is a link, which is never followed"]
        return as_user(STATION_USER)
    t.after = between


def trust_bad_values(kind):
    """Journals of this user whose checksum is right but whose values no run
    writes; each names the moved-aside log where one stands."""
    def arrange(t):
        device, inode = t.log_identity()
        log = t.ws.read("TSTHOST.LOG")
        fields = dict(device=device, inode=inode, to=len(log), tail=log[-64:],
                      archive=in_save_directory(t, "19970103.LOG"), archive_size=100)
        why = {"join": b"the late records it names are out of range",
               "huge": b"the late records it names are out of range",
               "tail": b"its last bytes do not fit the range it names",
               "drive": b"the archive it names is not in the save directory",
               "outside": b"the archive it names is not in the save directory"}[kind]
        if kind in ("join", "huge"):
            path = t.plant_aside()
            moved = t.ws.read(ASIDE)
            st = os.stat(path)
            fields.update(device=st.st_dev, inode=st.st_ino, to=len(moved), tail=moved[-64:], joined=len(moved))
            if kind == "join":
                fields.update(join_from=len(moved) + 100, join_to=len(moved) + 50)
            else:
                # A sparse moved log long enough for the range: read whole, it
                # would take 2 GiB of memory.
                fields.update(join_from=len(moved), join_to=len(moved) + (2 << 30))
                os.truncate(path, len(moved) + (2 << 30))
            t.same[ASIDE] = snapshot(path)
            t.lines.append(rb"left \S*\.TSTHOST\.LOG\.arkivate-old where it is: no journal")
        elif kind == "tail":
            fields.update(phase="kept", to=10, start=10)
        elif kind == "drive":
            fields.update(archive="D:\\X.LOG")
        elif kind == "outside":
            # A file of the archive's size outside the save directory: taken
            # for the archive, it would let the log go unarchived.
            fields.update(archive=dos(t.decoy), archive_size=os.path.getsize(t.decoy))
        t.put(JOURNAL, journal_text(**fields))
        t.lines.append(rb"removed \S*\.TSTHOST\.LOG\.arkivate: " + why)
    return arrange


def trust_stray_aside(t):
    t.plant_aside()
    t.same[ASIDE] = snapshot(t.ws.path(ASIDE))
    t.lines = [rb"left \S*\.TSTHOST\.LOG\.arkivate-old where it is: no journal",
               rb"kept \S*TSTHOST\.LOG: a file that no journal describes has the name it would be moved to"]


def trust_killed_then_damaged():
    """A run killed at its unlink of the moved log; a writer that had it open
    appends to it; the journal loses a bit; the terminal starts a new log."""
    def arrange(t):
        t.user = ["strace", "-o", "/dev/null", "-P", ASIDE, "-e", "inject=unlinkat:signal=KILL:when=1"]
        t.status = None

        def between():
            t.left_by_first_run(ASIDE, JOURNAL)
            with open(t.ws.path(ASIDE), "ab") as f:
                f.write(numbered(51, 5))
            with open(t.ws.path(JOURNAL), "r+b") as f:
                f.seek(40)
                byte = f.read(1)
                f.seek(40)
                f.write(bytes([byte[0] ^ 1]))
            t.ws.write("TSTHOST.LOG", numbered(61, 10))
            t.records |= set(range(51, 56)) | set(range(61, 71))
            t.same[ASIDE] = snapshot(t.ws.path(ASIDE))
            t.status, t.converts = 0, False  # the day's archive is made already
            t.lines = [rb"removed \S*\.TSTHOST\.LOG\.arkivate: it is damaged",
                       rb"left \S*\.TSTHOST\.LOG\.arkivate-old where it is: no journal"]
            return ()  # root's plain run
        t.after = between
    return arrange


def trust_aside_link(t):
    """The moved-aside name a link to root's private file, with a journal
    that describes that file: what follows byte 100 of it would be joined."""
    data = open(t.decoy, "rb").read()
    st = os.stat(t.decoy)
    os.symlink(t.decoy, t.ws.path(ASIDE))
    t.put(JOURNAL, journal_text("committing", st.st_dev, st.st_ino, 0, 100, data[36:100],
                                in_save_directory(t, "19970103.LOG"), 100, joined=100))
    t.lines = [rb"left \S*\.TSTHOST\.LOG\.arkivate-old where it is: no journal"]


def trust_leftover_link(name):
    """A link to root's private file under a name that a killed run's
    leftover has: the name goes, the file it points to stays as it was."""
    def arrange(t):
        os.symlink(t.decoy, t.ws.path(name))
        t.gone.append(name)
    return arrange


def trust_log_link(owner):
    def arrange(t):
        os.unlink(t.ws.path("TSTHOST.LOG"))
        os.symlink(t.decoy, t.ws.path("TSTHOST.LOG"))
        t.plant_aside()
        t.records = set()
        if owner == "other":
            for path in (t.ws.dir, t.ws.path("ARKIVATE.CFG"), t.ws.path(ASIDE), t.ws.logs):
                os.chown(path, OTHER_USER, OTHER_USER)
            t.status, t.untouched = 2, True
        else:
            os.chown(t.decoy, STATION_USER, STATION_USER)
            os.chmod(t.decoy, 0o644)
            t.station(shared=False)
            os.chown(t.ws.path(ASIDE), STATION_USER, STATION_USER)
            t.status, t.converts, t.follows_log = None, False, True
            t.same[ASIDE] = snapshot(t.ws.path(ASIDE))
    return arrange


def trust_planted_log_link(t):
    """Before the terminal first writes its log, another user lays a link
    under its name in the shared directory, to a file only the station user
    may read."""
    t.station(shared=True)
    os.unlink(t.ws.path("TSTHOST.LOG"))
    os.symlink(t.decoy, t.ws.path("TSTHOST.LOG"))
    os.lchown(t.ws.path("TSTHOST.LOG"), OTHER_USER, OTHER_USER)
    os.chown(t.decoy, STATION_USER, STATION_USER)
    t.records, t.status, t.converts = set(), None, False


def trust_chained_log_link(t):
    """The station's log is its own link to tsthost.dat in the shared
    directory; another user has made tsthost.dat a link to a file only the
    station user may read (0600, in its 0700 directory)."""
    t.station(shared=True)
    os.unlink(t.ws.path("TSTHOST.LOG"))
    os.symlink("tsthost.dat", t.ws.path("TSTHOST.LOG"))
    os.lchown(t.ws.path("TSTHOST.LOG"), STATION_USER, STATION_USER)
    os.symlink(t.decoy, t.ws.path("tsthost.dat"))
    os.lchown(t.ws.path("tsthost.dat"), OTHER_USER, OTHER_USER)
    os.chown(t.decoys, STATION_USER, STATION_USER)
    os.chmod(t.decoys, 0o700)
    os.chown(t.decoy, STATION_USER, STATION_USER)
    t.records, t.status, t.untouched, t.dry = set(), 1, True, True
    t.lines = [rb"cannot open \S*TSTHOST\.LOG \S*: \S*/tsthost\.dat is a link that user %d made in a directory "
               rb"others may write, which is not followed$" % OTHER_USER]


def trust_strangers_log(through_link):
    """Another user's file under the log's name in the shared directory (or
    under the name the station's own link to it leads to): not the station's
    log, never read, nothing changed."""
    def arrange(t):
        t.station(shared=True)
        name = "TSTHOST.LOG"
        if through_link:
            name = "tsthost.dat"
            os.rename(t.ws.path("TSTHOST.LOG"), t.ws.path(name))
            os.symlink(name, t.ws.path("TSTHOST.LOG"))
            os.lchown(t.ws.path("TSTHOST.LOG"), STATION_USER, STATION_USER)
        os.chown(t.ws.path(name), OTHER_USER, OTHER_USER)
        t.records, t.status, t.untouched, t.dry = set(), 1, True, True
        # The station's link beside its file: the run reads the file by its own name.
        t.lines = [rb"cannot open \S*" + name.encode().replace(b".", rb"\.") + rb" \S*: it belongs to user %d, not to user %d who runs "
                   rb"arkivate, in a directory others may write: it is not read" % (OTHER_USER, STATION_USER)]
    return arrange


def trust_save_directory_walk(pub_mode, link_owner):
    """As root, PATH=PUB\\ARKLOGS: PUB a directory with `pub_mode`, ARKLOGS
    a link that `link_owner` made to a directory only root may use (None: a
    directory of root's own instead). Refused, the dry run too, unless every
    directory and link on the way is one no other user could change."""
    def arrange(t):
        t.ws.write("ARKIVATE.CFG", b"ALL\r\nKILL=YES\r\nPATH=PUB\\ARKLOGS\r\n")
        pub = t.ws.path("pub")
        os.mkdir(pub)
        os.chmod(pub, pub_mode)
        t.dry = True
        if link_owner is None:
            os.mkdir(os.path.join(pub, "arklogs"))
            t.ws.logs = os.path.join(pub, "arklogs")
            return
        private = os.path.join(t.decoys, "private")
        os.mkdir(private, 0o700)
        os.symlink(private, os.path.join(pub, "arklogs"))
        os.lchown(os.path.join(pub, "arklogs"), link_owner, link_owner)
        t.status, t.untouched = 2, True
        through = (rb"/pub/arklogs, which is a link that user %d made, " % link_owner if pub_mode == 0o755 else
                   rb"/pub, which may be written by others or by a group other than root's, ")
        t.lines = [rb"the way to PUB\\ARKLOGS\\ \S* goes through \S*" + through]
    return arrange


def trust_unsafe_directory(how, config=True):
    def arrange(t):
        if not config:
            os.unlink(t.ws.path("ARKIVATE.CFG"))
        if how == "other":
            os.chown(t.ws.dir, OTHER_USER, OTHER_USER)
        elif how == "save":
            os.chmod(t.ws.logs, 0o777)
        else:
            os.chmod(t.ws.dir, how)
            if how & 0o020:
                os.chown(t.ws.dir, 0, OTHER_USER)  # a group another user is in
        t.status, t.untouched = 2, True
    return arrange


def trust_root_group_directory(t):
    """Made under a umask of 002: root's own group may write, and so only root."""
    os.chmod(t.ws.dir, 0o775)
    os.chmod(t.ws.logs, 0o775)


def trust_safe_directory(config=True):
    def arrange(t):
        if not config:
            os.unlink(t.ws.path("ARKIVATE.CFG"))
            t.converts = False
    return arrange


def check_trust_run(t, what, results):
    status, out, err, peak = results[-1]
    check(all(s is not None for s, _, _, _ in results), f"{what}: a run hung")
    if t.status is not None:
        check(status == t.status, f"{what}: exit {status}, wanted {t.status}: {err!r}")
    lines = [line for line in err.splitlines() if not line.startswith(b"strace: ")]
    check(all(line.startswith(b"arkivate: ") for line in lines), f"{what}: stderr {err!r}")
    check(not re.search(INTERNAL, err), f"{what}: an internal error on stderr: {err!r}")
    # A case names a file by its DOS path, or by both; the host's name beside
    # a DOS path may be left out of the match.
    for pattern in t.lines:
        named = [line for line in lines
                 if re.search(pattern, line) or re.search(pattern, re.sub(rb" \(/[^()]*\)", b"", line))]
        check(len(named) == 1, f"{what}: {len(named)} stderr lines match {pattern!r}: {err!r}")
    if t.status == 2:
        check(re.search(REFUSED, out) and len(lines) == 1 and
              lines[0].startswith(b"arkivate: refusing to run as root: "), f"{what}: not refused: {out!r} {err!r}")
    check(max(p for _, _, _, p in results) < MEMORY_LIMIT_KIB,
          f"{what}: peak memory {max(p for _, _, _, p in results)} KiB")


def check_trust_records(t, what):
    """Every record of the log in exactly one place: the archive or the live
    log; a kept log holds them all still (a record of a moved-aside log that
    is left where it is counts there). Nothing of the decoys anywhere."""
    log_path = t.ws.path("TSTHOST.LOG")
    live = None
    if os.path.isfile(log_path) and not os.path.islink(log_path):
        with open(log_path, "rb") as f:
            live = f.read(16 << 20)
    archived = []
    for name in t.ws.archives():
        with open(os.path.join(t.ws.logs, name), "rb") as f:
            data = f.read()
        archived += record_numbers(data)
        if not t.follows_log:
            check(b"D00000000" not in data, f"{what}: decoy records in the archive {name}")
    check(live is None or b"D00000000" not in live, f"{what}: decoy records in the log")
    aside = None
    if ASIDE in t.same and os.path.isfile(t.ws.path(ASIDE)):
        with open(t.ws.path(ASIDE), "rb") as f:
            aside = f.read(1 << 20)  # a sparse one is mostly nothing
    in_log, in_aside = set(record_numbers(live)), set(record_numbers(aside))
    strays = sorted(t.foreign & (set(archived) | in_log))
    check(not strays, f"{what}: records {strays[:5]} of a planted file in the log or an archive")
    twice = sorted(n for n in set(archived) if archived.count(n) > 1)
    check(not twice, f"{what}: records {twice[:5]} in the archives twice")
    lost = sorted(t.records - set(archived) - in_log - in_aside)
    check(not lost, f"{what}: {len(lost)} records lost, first {lost[:5]}")
    if t.converts:
        missing = sorted(t.records - set(archived) - in_aside - t.live)
        check(not missing, f"{what}: records {missing[:5]} not archived")
    moved = sorted(t.live - in_log)
    check(not moved, f"{what}: records {moved[:5]} are no longer in the live log")
    if t.kill and t.converts and live is not None and not in_log.isdisjoint(archived):
        # Kept: a journal says where the next archive starts.
        journal = t.ws.path(JOURNAL)
        check(os.path.isfile(journal) and not os.path.islink(journal),
              f"{what}: records in the archive and in a log kept without a journal")
    if t.hidden is not None:
        check(t.ws.hidden() == t.hidden, f"{what}: hidden files {t.ws.hidden()}, wanted {t.hidden}")


def place_for_others(binary, root, user, wrapper=()):
    """Where `user` (a setpriv prefix) can reach its working directories by
    their paths and start the binary through `wrapper`, wherever the tree
    and TMPDIR lie: (directory, the binary's copy in it). The directory is
    `root` when every directory above it is open to others; else a fresh one
    in /tmp or / that all may search, which the caller removes. A text
    saying why when no such place works."""
    why = "no directory tried"
    for parent in (None, "/tmp", "/"):
        place = root
        try:
            if parent is not None:
                place = tempfile.mkdtemp(prefix="arkivate-for-others-", dir=parent)
            os.chmod(place, 0o755)
            copy = os.path.join(place, "arkivate-for-others")
            shutil.copy2(binary, copy)
            os.chmod(copy, 0o755)
            started = subprocess.run(user + ["sh", "-c", 'cd "$0" && exec "$@"', place] + list(wrapper)
                                     + [copy, "--version"], capture_output=True, timeout=30)
            if started.returncode == 0:
                return place, copy
            why = f"in {place}: exit {started.returncode}, {started.stderr.decode(errors='replace').strip()}"
        except (OSError, subprocess.SubprocessError) as error:
            why = f"in {place}: {error}"
        if place != root:
            shutil.rmtree(place, ignore_errors=True)
    return why


def test_trust(binary, root):
    """Files another user could lay in a shared directory, FIFOs and links
    under the program's own names, stray and damaged files, root in unsafe
    directories: no record lost, nothing outside the two directories
    changed, no hang, and one line naming the file that was not used."""
    if os.geteuid() != 0 or not all(shutil.which(tool) for tool in ("setpriv", "strace", "prlimit")):
        print("skipped the trust cases: not root, or no setpriv, strace or prlimit")
        return
    # The station user's runs start the binary under strace, which looks it
    # up by its path as that user, and work in directories made below it.
    place = place_for_others(binary, root, as_user(STATION_USER), ["strace", "-o", "/dev/null"])
    if isinstance(place, str):
        print(f"skipped the trust cases: the station user can start no copy of arkivate here ({place})")
        return
    trust_root, started_binary = place
    try:
        run_trust_cases(started_binary, trust_root)
    finally:
        if trust_root != root:
            shutil.rmtree(trust_root, ignore_errors=True)


def run_trust_cases(binary, root):
    """The table, each case's directories made under `root`."""
    cases = [
        ("a FIFO as root's journal, KILL=NO", False, trust_fifo_journal(shared=False)),
        ("a FIFO as root's journal, KILL=YES", True, trust_fifo_journal(shared=False)),
        ("another user's FIFO as the journal in a shared directory, KILL=NO", False, trust_fifo_journal(shared=True)),
        ("another user's FIFO as the journal in a shared directory, KILL=YES", True, trust_fifo_journal(shared=True)),
        ("the journal a link to a FIFO elsewhere, KILL=NO", False, trust_fifo_journal(False, link=True)),
        ("the journal a link to a FIFO elsewhere, KILL=YES", True, trust_fifo_journal(False, link=True)),
        ("a FIFO renamed over ARKIVATE.CFG after it was read", True, trust_config_fifo()),
        ("a new log renamed over the log while it is moved aside", True, trust_log_renamed_over()),
        ("another user holds a lock on ARKIVATE.CFG", True, trust_config_locked_by_stranger),
        ("another user holds a lock on the turn's lock file", True, trust_lock_held_by_stranger),
        ("another user's FIFO under the turn's name in a shared directory", True, trust_lock_name_taken("FIFO")),
        ("another user's file under the turn's name in a shared directory", True, trust_lock_name_taken("file")),
        ("another user's journal in a shared directory, KILL=NO", False, trust_strangers_journal),
        ("another user's journal in a shared directory, KILL=YES", True, trust_strangers_journal),
        *NAMES_TAKEN_CASES,
        ("the station user's journal, writable by others", True, trust_open_journal),
        ("journal: join-to below join-from, with a moved log", True, trust_bad_values("join")),
        ("journal: a join range of 2 GiB", True, trust_bad_values("huge")),
        ("journal: a tail longer than its range", True, trust_bad_values("tail")),
        ("journal: the archive D:\\X.LOG", True, trust_bad_values("drive")),
        ("journal: an archive outside the save directory", True, trust_bad_values("outside")),
        ("a moved-aside log that no journal describes", True, trust_stray_aside),
        ("killed at the unlink of the moved log, late records, a damaged journal", True,
         trust_killed_then_damaged()),
        ("root: the moved-aside name a link to a private file", True, trust_aside_link),
        ("root: the journal's next version a link to a private file", True,
         trust_leftover_link(".TSTHOST.LOG.arkivate-new")),
        ("root: the archive's temporary name a link to a private file", True,
         trust_leftover_link("LOGS/.arkivate.tmp")),
        ("the station user: late records, and another user's link as the log", True, trust_late_records_link),
        ("root: a log linked elsewhere in another user's directory", True, trust_log_link("other")),
        ("the station user: its log linked elsewhere, a stray moved log", True, trust_log_link("station")),
        ("the station user: another user's link as the log to a private file", True, trust_planted_log_link),
        ("the station user: its own link to another user's link to a private file", True, trust_chained_log_link),
        ("the station user: another user's file as the log in a shared directory", True, trust_strangers_log(False)),
        ("the station user: its own link to another user's file in a shared directory", True,
         trust_strangers_log(True)),
        ("root: the save directory another user's link in a world-writable directory", True,
         trust_save_directory_walk(0o777, OTHER_USER)),
        ("root: the save directory another user's link in a sticky directory", True,
         trust_save_directory_walk(0o1777, OTHER_USER)),
        ("root: the save directory another user's link in root's own directory", True,
         trust_save_directory_walk(0o755, OTHER_USER)),
        ("root: the save directory root's own in a sticky directory", True, trust_save_directory_walk(0o1777, None)),
        ("root in a directory another user owns", True, trust_unsafe_directory("other")),
        ("root in a directory another user owns, no configuration", True, trust_unsafe_directory("other", False)),
        ("root in a group-writable directory, no configuration", True, trust_unsafe_directory(0o775, False)),
        ("root in a directory only root's group may write", True, trust_root_group_directory),
        ("root in a sticky shared directory", True, trust_unsafe_directory(0o1777)),
        ("root with a save directory others may write", True, trust_unsafe_directory("save")),
        ("root in its own 0755 directory", True, trust_safe_directory()),
        ("root in its own 0755 directory, no configuration", True, trust_safe_directory(False)),
    ]
    for what, kill, arrange in cases:
        t = TrustCase(root, kill=kill)
        try:
            # A case whose files are not as it planned (an earlier run did
            # something else) fails, and the table goes on.
            arrange(t)
            decoys, before = snapshot(t.decoys), snapshot(t.ws.dir)
            results = []
            if t.dry:
                status, out, err, _ = run_measured(binary, t.ws.dir, t.user, args=["--dry-run"])
                check(status == t.status, f"{what}: the dry run's exit {status}, wanted {t.status}: {out!r}")
                check(out.endswith(b"\n") and f"exit status {t.status}".encode() in out.splitlines()[-1],
                      f"{what}: the dry run's outcome: {out!r}")
                if t.status == 2:
                    check(re.search(rb"\| Error 75 at pgm-ctr: 252\n", out), f"{what}: the dry run refuses not: {out!r}")
                check(snapshot(t.ws.dir) == before and snapshot(t.decoys) == decoys, f"{what}: the dry run changed files")
            if t.during:
                swapper = threading.Thread(target=t.during)
                swapper.start()
            results.append(run_measured(binary, t.ws.dir, t.user))
            if t.during:
                swapper.join()
            if t.after:
                t.user = t.after()
                results.append(run_measured(binary, t.ws.dir, t.user))
            if os.environ.get("ARKIVATE_TRACE"):
                for status, out, err, peak in results:
                    print(f"{what}: exit {status}, {peak} KiB, {err.decode(errors='replace').strip()}")
            check_trust_run(t, what, results)
            check(snapshot(t.decoys) == decoys, f"{what}: a file outside the two directories changed")
            if t.untouched:
                check(entries_alone(snapshot(t.ws.dir)) == entries_alone(before),
                      f"{what}: the log directory changed")
            for name, was in t.same.items():
                check(snapshot(t.ws.path(name)) == was, f"{what}: {name} changed")
            for name in t.gone:
                check(not os.path.lexists(t.ws.path(name)), f"{what}: {name} is still there")
            if not t.untouched:
                check_trust_records(t, what)
        except (OSError, subprocess.SubprocessError) as error:
            check(False, f"{what}: {error!r}")
        finally:
            t.remove()
    print(f"trust: {len(cases)} cases")


# --- The dry run against the run that follows --------------------------------
# Random station states: configurations, logs, save directories and what
# earlier runs left (some of them real runs killed at an I/O call). In each,
# `--dry-run` must leave every entry as it was, and then the run on the same
# day must end as the report said: its exit status, its console text and
# stderr line for line, and the files it changed exactly those the Changes
# lines name, in the state they give.

DRY_TITLE = b"arkivate --dry-run: what a run would do now; nothing is changed"
DRY_COLUMN = 15
DRY_CHANGE = [
    ("create", re.compile(rb"create .* \((/[^()]*)\): (\d+) bytes?, \d+ lines?")),
    ("write", re.compile(rb"write .* \((/[^()]*)\): (\d+) bytes?")),
    ("append", re.compile(rb"append to .* \((/[^()]*)\): (\d+) bytes?")),
    ("move", re.compile(rb"move .* \((/[^()]*)\) to .* \((/[^()]*)\)")),
    ("remove", re.compile(rb"remove .* \((/[^()]*)\)")),
]
DRY_BAD_LINES = [b"KIL=YES", b" LOG=X.LOG", b"KILL = YES", b"# a comment", b"free text", b"EVER 7",
                 b"XCALLS=1 11 CALLSIGN", b"", b"DEL=S", b"ALLOW=NO", b"KILL= YES", b"DAY=03"]


def dry_tree(top):
    """Every entry under `top` by its full path, as snapshot() gives it, with
    its inode as well (files here are far below snapshot's 1 MiB)."""
    return {os.path.normpath(os.path.join(top, name)): entry + (os.lstat(os.path.join(top, name)).st_ino,)
            for name, entry in snapshot(top).items()}


def dry_report(out):
    """The report's sections: label -> the text of each of its lines."""
    sections, label = {}, None
    for line in out.split(b"\n")[1:]:
        head, text = line[:DRY_COLUMN], line[DRY_COLUMN:]
        if head.strip():
            label = head.strip().rstrip(b":").decode()
            sections[label] = []
        if label is not None and (head.strip() or text):
            sections[label].append(text)
    return sections


def dry_quoted(lines):
    """A Console or Stderr section as the text it shows, one line a line
    (whether the last line had its line end the report cannot show)."""
    if lines == [b"(none)"]:
        return []
    return [line[2:] if line.startswith(b"| ") else b"?" + line for line in lines]


def dry_lines(data):
    lines = data.split(b"\n")
    return lines[:-1] if lines[-1] == b"" else lines


def dry_day(index):
    return time.gmtime(852076800 + 86400 * index)


def dry_state(rng, top, binary, points):
    """A random station state under `top`: the log directory `top`/station,
    files elsewhere in `top`/elsewhere. Returns (today's day index, what the
    state is, a file object held open on the log or None)."""
    station, elsewhere = os.path.join(top, "station"), os.path.join(top, "elsewhere")
    os.makedirs(station)
    os.makedirs(elsewhere)
    today = rng.randrange(59, 71)  # 1 to 12 March 1997: the 1st and 8th are built-in days
    said = []

    def pick(name, options, weights=None):
        value = rng.choices(options, weights)[0]
        said.append(f"{name}={value!r}")
        return value

    # The configuration's lines.
    lines = []
    kill = pick("kill", [b"KILL=YES", b"KILL=NO", b"kill=y", b"KILL=ON", None], [5, 2, 1, 1, 2])
    if kill:
        lines.append(kill)
    lines += rng.sample([b"DEL=SWITCH", b"DEL=DL3", b"DEL=G4", b"DEL=S"], rng.randrange(3))
    day = time.strftime("%d", dry_day(today)).encode()
    # Most days archive, so that most states reach the conversion.
    days = pick("days", [None, b"ALL", b"*", b"DAYS=" + day, b"DAYS=01,08,15", b"DAYS=ALL", b"DAYS=all",
                         b"DAYS=", b"DAYS=3", b"EVERY 1", b"EVERY 7", b"DAYS=" + day + b",31"],
                [2, 6, 1, 3, 1, 2, 1, 1, 1, 1, 1, 1])
    if days:
        lines.append(days)
    host_station = os.path.realpath(station)
    dos_station = b"C:" + host_station.replace("/", "\\").encode()
    log_name, log_line = pick("log name", [
        ("TSTHOST.LOG", None), ("TSTHOST.LOG", b"LOG=TSTHOST.LOG"), ("TSTHOST.LOG", b"LOG=tsthost.log"),
        ("SUB/STATION.LOG", b"LOG=SUB\\STATION.LOG"), ("TSTHOST.LOG", b"LOG=" + dos_station + b"\\TSTHOST.LOG"),
        (None, b"LOG="), (None, b"LOG= TSTHOST.LOG"), (None, b"LOG=" + b"L" * 300), ("OTHER.LOG", b"LOG=OTHER.LOG")],
        [6, 2, 1, 1, 1, 1, 1, 1, 1])
    if log_line:
        lines.append(log_line)
    save_name, path_line = pick("path", [
        ("LOGS", None), ("LOGS", b"PATH=LOGS"), ("LOGS", b"PATH=LOGS\\"), ("LOGS", b"PATH=logs"),
        ("LOGS", b"PATH=" + dos_station + b"\\LOGS\\"), ("SAVE/OLD", b"PATH=SAVE\\OLD"),
        ("LOGS", b"PATH=LOGS ")], [6, 1, 1, 1, 1, 1, 1])
    if path_line:
        lines.append(path_line)
    for _ in range(rng.choices([0, 1, 2], [6, 2, 1])[0]):
        lines.insert(rng.randrange(len(lines) + 1), rng.choice(DRY_BAD_LINES))
    if rng.random() < 0.02:
        lines.append(b"#" * 16367)
    end = pick("config line end", [b"\r\n", b"\n"], [12, 1])
    config = pick("config", ["file", "missing", "directory"], [30, 2, 1])

    # The save directory, and the log.
    save = os.path.join(station, save_name)
    save_kind = pick("save", ["directory", "missing", "file"], [12, 1, 1])
    if save_kind == "directory":
        os.makedirs(save)
    elif save_kind == "file":
        os.makedirs(os.path.dirname(save), exist_ok=True)
        with open(save, "wb") as f:
            f.write(b"not a directory\r\n")
    log_end = pick("record end", [b"\r\n", b"\n", b"\r"], [6, 2, 1])
    records = numbered(1, rng.randrange(0, 25)).replace(b"\r\n", log_end)
    content = pick("log", ["records", "empty", "ctrl-z at the end", "text after ctrl-z", "missing",
                           "a directory"], [12, 1, 1, 2, 1, 1])
    if content == "ctrl-z at the end":
        records += b"\x1a"
    elif content == "text after ctrl-z":
        at = rng.randrange(len(records) + 1)
        records = records[:at] + b"\x1a" + records[at:]
    elif content == "empty":
        records = b""
    how = pick("log kind", ["file", "read-only", "link beside", "link elsewhere", "held open", "a FIFO",
                            "a second name elsewhere"], [10, 1, 1, 1, 1, 1, 1])
    log = os.path.join(station, log_name or "TSTHOST.LOG")
    os.makedirs(os.path.dirname(log), exist_ok=True)
    if content == "a directory":
        os.mkdir(log)
    elif how == "a FIFO":
        os.mkfifo(log)
    elif content != "missing":
        target = {"link beside": os.path.join(os.path.dirname(log), "REAL.LOG"),
                  "link elsewhere": os.path.join(elsewhere, "real.log")}.get(how, log)
        with open(target, "wb") as f:
            f.write(records)
        if target != log:
            os.symlink(os.path.relpath(target, os.path.dirname(log)), log)
        if how == "a second name elsewhere":
            os.link(log, os.path.join(elsewhere, "hard.log"))

    def write_config(config_lines):
        if config == "file":
            with open(os.path.join(station, "ARKIVATE.CFG"), "wb") as f:
                f.write(b"".join(line + end for line in config_lines))

    # What earlier runs left.
    earlier = pick("earlier", ["nothing", "killed run", "finished run", ".arkivate.tmp", "archive there",
                               "archive name a directory", "damaged journal", "stray moved log",
                               "archive there in lower case"],
                   [4, 6, 1, 1, 1, 1, 1, 1, 1])
    archive = os.path.join(save, time.strftime("%Y%m%d.LOG", dry_day(today - 1)))
    if earlier in ("killed run", "finished run", "damaged journal"):
        # An earlier day's run (or one today) on every day, KILL=YES.
        back = pick("earlier day", [0, 1, 2])
        write_config([line for line in lines if not line.upper().startswith((b"KILL", b"DAYS", b"EVERY"))]
                     + [b"ALL", b"KILL=YES"])
        prefix = ()
        if earlier != "finished run" and points:
            call, n = rng.choice(points)
            said.append(f"killed at {call} #{n}")
            prefix = inject(call, n, "signal=KILL")
        subprocess.run(list(prefix) + [binary, "/Q"], cwd=station, capture_output=True,
                       env=faketime_env(today - back), timeout=30)
        # The terminal wrote on: to the log, or to a new one where it went,
        # and (a writer that had it open) to the log moved aside.
        aside = os.path.join(os.path.dirname(log), "." + os.path.basename(log) + ".arkivate-old")
        if rng.random() < 0.4 and (os.path.isfile(log) or not os.path.lexists(log)) and not os.path.islink(log):
            with open(log, "ab") as f:
                f.write(numbered(100, rng.randrange(1, 4)))
        if rng.random() < 0.4 and os.path.isfile(aside):
            with open(aside, "ab") as f:
                f.write(numbered(150, rng.randrange(1, 4)))
        journal = os.path.join(os.path.dirname(log), os.path.basename(log) + ".arkivate")
        journal = os.path.join(os.path.dirname(journal), "." + os.path.basename(journal))
        if earlier == "damaged journal" and os.path.isfile(journal):
            with open(journal, "r+b") as f:
                f.truncate(rng.randrange(os.path.getsize(journal)))
    elif earlier == "stray moved log":
        with open(os.path.join(os.path.dirname(log), "." + os.path.basename(log) + ".arkivate-old"), "wb") as f:
            f.write(numbered(200, 3))
    elif earlier == ".arkivate.tmp" and save_kind == "directory":
        with open(os.path.join(save, ".arkivate.tmp"), "wb") as f:
            f.write(b"half an archive")
    elif earlier == "archive there" and save_kind == "directory":
        with open(archive, "wb") as f:
            f.write(b"an archive\r\n")
    elif earlier == "archive name a directory" and save_kind == "directory":
        os.mkdir(archive)
    elif earlier == "archive there in lower case" and save_kind == "directory":
        with open(os.path.join(save, os.path.basename(archive).lower()), "wb") as f:
            f.write(b"an archive\r\n")
    if config != "file" and os.path.isfile(os.path.join(station, "ARKIVATE.CFG")):
        os.unlink(os.path.join(station, "ARKIVATE.CFG"))  # the earlier run's
    if config == "directory":
        os.makedirs(os.path.join(station, "ARKIVATE.CFG"), exist_ok=True)
    write_config(lines)
    if how == "read-only" and os.path.isfile(log):
        os.chmod(log, 0o444)
    held = open(log, "rb") if how == "held open" and os.path.isfile(log) else None
    # Directories others may write, which root does not work in.
    modes = pick("modes", [None, "save 0777", "station 0775", "station 1777"], [40, 1, 1, 1])
    if modes == "save 0777" and save_kind == "directory":
        os.chmod(save, 0o777)
    elif modes:
        os.chmod(station, int(modes.split()[1], 8))
    said.append(f"day {time.strftime('%Y-%m-%d', dry_day(today))}")
    return today, ", ".join(said), held


def dry_predicted(changes, sizes):
    """The state the Changes lines leave each name they name in: its size
    (following a link), or None where it is gone; and the lines not read.
    `sizes` are the files' sizes before the run."""
    state, unread = {}, []
    for line in changes:
        for kind, pattern in DRY_CHANGE:
            m = pattern.fullmatch(line)
            if m:
                break
        else:
            unread.append(line)
            continue
        path = os.path.normpath(m.group(1).decode())
        if kind in ("create", "write"):
            state[path] = int(m.group(2))
        elif kind == "append":
            was = state[path] if path in state else sizes.get(path)
            state[path] = (was or 0) + int(m.group(2))
        elif kind == "move":
            to = os.path.normpath(m.group(2).decode())
            state[to] = state[path] if path in state else sizes.get(path)
            state[path] = None
        else:
            state[path] = None
    return state, unread


def dry_check_case(binary, top, today, what, seen, unsized=()):
    """The dry run in the state under `top`, held against the run that
    follows on the same day. `unsized`: files the run may leave whose size
    the dry run cannot know (a journal that stays, naming the archive's
    device and inode, which only a run that made the archive has)."""
    station = os.path.join(top, "station")
    env = faketime_env(today)
    before = dry_tree(top)
    for path in before:
        for left in (".arkivate", ".arkivate-old", ".arkivate.tmp"):
            if path.endswith(left):
                seen["left " + left] = seen.get("left " + left, 0) + 1
    try:
        dry = subprocess.run([binary, "--dry-run"], cwd=station, capture_output=True, env=env, timeout=30)
    except subprocess.TimeoutExpired:
        check(False, f"{what}: the dry run hung")
        return
    touched = dry_tree(top)
    check(touched == before, f"{what}: the dry run changed " +
          ", ".join(os.path.relpath(p, top) for p in sorted(set(before) | set(touched))
                    if before.get(p) != touched.get(p)))
    # The files' sizes before the run, that appends add to.
    sizes = {path: os.stat(path).st_size for path in before if os.path.exists(path)}
    try:
        ran = subprocess.run([binary], cwd=station, capture_output=True, env=env, timeout=60)
    except subprocess.TimeoutExpired:
        check(False, f"{what}: the run hung")
        return
    after = dry_tree(top)

    if not check(dry.stdout.startswith(DRY_TITLE + b"\n"), f"{what}: the dry run printed {dry.stdout[:300]!r}"):
        return
    report = dry_report(dry.stdout)
    seen["exit %d" % ran.returncode] = seen.get("exit %d" % ran.returncode, 0) + 1
    for label, kind in ((b"Earlier runs", "earlier work"), (b"Changes", "changes")):
        if report.get(label.decode()) not in (None, [b"none"], [b"left nothing unfinished"]):
            seen[kind] = seen.get(kind, 0) + 1
    check(dry.returncode == ran.returncode,
          f"{what}: the dry run exits {dry.returncode}, the run {ran.returncode}")
    outcome = b"exit status %d" % ran.returncode + (b": a run would fail" if ran.returncode else b"")
    check(report.get("Outcome") == [outcome], f"{what}: Outcome {report.get('Outcome')}, the run exits "
          f"{ran.returncode}")
    if dry.returncode == 0:
        check(dry.stderr == b"", f"{what}: the dry run exits 0 with stderr {dry.stderr!r}")
    else:
        # Why: the run's own last line, where it says one.
        why = dry_lines(ran.stderr)[-1:]
        expected = b"arkivate: a run would fail (exit status %d)" % dry.returncode
        if why:
            expected += b": " + why[0].removeprefix(b"arkivate: ")
        check(dry.stderr == expected + b"\n", f"{what}: the dry run's stderr {dry.stderr!r}, the run's "
              f"{ran.stderr!r}")
    for label, data in (("Console", ran.stdout), ("Stderr", ran.stderr)):
        said, did = dry_quoted(report.get(label, [])), dry_lines(data)
        check(said == did, f"{what}: the report's {label} differs from the run's (- report, + run):\n" +
              "\n".join(line for line in difflib.ndiff([repr(x) for x in said], [repr(x) for x in did])
                        if line[:1] in "-+"))

    changes = report.get("Changes", [])
    if changes == [b"none"]:
        changes = []
    state, unread = dry_predicted(changes, sizes)
    check(unread == [], f"{what}: Changes lines not understood: {unread}")
    for path, size in state.items():
        check(path == top or path.startswith(top + "/"), f"{what}: a change outside the directories: {path}")
        if size is None:
            check(not os.path.lexists(path), f"{what}: {path} is still there; the dry run said it goes")
        else:
            now = os.stat(path).st_size if os.path.isfile(path) else None
            if path in unsized:
                check(now is not None, f"{what}: {path} is not there; the dry run said it is written")
            else:
                check(now == size, f"{what}: {path} holds {now} bytes; the dry run said {size}")
    for path in set(before) | set(after):
        if path in state or path == top:
            continue
        # The turn's lock file that a killed run left goes with the next
        # turn: it holds no state, and no report names it.
        if os.path.basename(path) == ".arkivate.lock" and not after.get(path):
            continue
        was, now = before.get(path), after.get(path)
        # A directory's time changes with its entries; those are checked.
        same = was and now and was[0] == now[0] and (stat.S_ISDIR(was[0]) or was[4] == now[4])
        check(same, f"{what}: {os.path.relpath(path, top)} {'changed' if was and now else 'went' if was else 'came'}"
                    f", and the dry run did not say so")


def dry_kill_points(binary, root):
    """(call, n) for each call of a KILL=YES run over a short log, as the
    earlier runs of the random states make them: where to kill one."""
    ws = Workspace(root, config=b"ALL\r\nKILL=YES\r\n", log=numbered(1, 12))
    try:
        r, calls = trace_calls(binary, ws)
        assert r.returncode == 0, r
    finally:
        ws.remove()
    counts, points = {}, []
    for call, _, started in calls:
        counts[call] = counts.get(call, 0) + 1
        if started and call in SYSCALLS:
            points.append((call, counts[call]))
    return points


def chattr(path, flags):
    """chattr `flags` ("+a", "-i") on `path`; False where the host refuses
    (not root, or a file system without the attributes)."""
    return shutil.which("chattr") is not None and \
        subprocess.run(["chattr", flags, path], capture_output=True).returncode == 0


def dry_fixed_cases():
    """States the random ones do not reach, each held against the runs of
    `days` days in a row (each finding what the one before left), around a
    log of records under `log` (TSTHOST.LOG) and its save directory LOGS:
    `lines` added to ALL and KILL=YES; `earlier`: a run the day before
    made an archive and the checksum list, and the terminal wrote on;
    `attributes` [(name, flag)] set with chattr on names under the station
    directory; `mount`: LOGS is a new mount of that file system type;
    `journal_stays`: the run is refused after its archive is named, and
    leaves the journal that names the archive's device and inode, which
    the dry run cannot know (its size is not compared). A run refused every
    day must be said to fail every day."""
    cases = [
        dict(what="an append-only log", attributes=[("TSTHOST.LOG", "+a")], days=2, journal_stays=True),
        dict(what="an immutable save directory", attributes=[("LOGS", "+i")]),
        # The archive is named by a link and its line appended: both go
        # through in a directory that lets no name be taken away.
        dict(what="an append-only save directory that has its checksum list", earlier=True,
             attributes=[("LOGS", "+a")], days=2),
        # File systems the kernel makes up.
        dict(what="a save directory on sysfs", lines=[b"PATH=C:\\sys\\kernel\\"]),
        dict(what="a save directory on sysfs kept for another file system",
             lines=[b"PATH=C:\\sys\\kernel\\debug"]),
        dict(what="a save directory on proc", lines=[b"PATH=C:\\proc\\"]),
        dict(what="a save directory on devpts", lines=[b"PATH=C:\\dev\\pts\\"]),
        dict(what="a save directory on mqueue", mount="mqueue"),
        dict(what="a save directory on hugetlbfs", mount="hugetlbfs"),
    ]
    # Log names whose journal's temporary (".<log>.arkivate-new", 14 more)
    # and moved-aside name are longer than a name may be, from 242 on.
    for length, days in ((241, 2), (242, 2), (245, 1), (246, 1), (255, 1)):
        name = "L" * (length - 4) + ".LOG"
        cases.append(dict(what=f"a log name of {length} characters", lines=[b"LOG=" + name.encode()], log=name,
                          days=days))
    return cases


def test_dry_fixed(binary, root):
    """The dry run in each of dry_fixed_cases, held against the runs."""
    cases, skipped, started, seen = dry_fixed_cases(), [], len(failures), {}
    for case in cases:
        what, log = case["what"], case.get("log", "TSTHOST.LOG")
        top = tempfile.mkdtemp(prefix="arkivate-dry-", dir=root)
        station = os.path.join(top, "station")
        save = os.path.join(station, "LOGS")
        os.makedirs(save)
        os.chmod(top, 0o755)
        set_on, mounted_here = [], False
        try:
            if case.get("mount"):
                mounted_here = subprocess.run(["mount", "-t", case["mount"], "none", save],
                                              capture_output=True).returncode == 0
                if not mounted_here:
                    skipped.append(what + " (cannot mount it)")
                    continue
                os.chmod(save, 0o755)
            with open(os.path.join(station, "ARKIVATE.CFG"), "wb") as f:
                f.write(b"".join(line + b"\r\n" for line in [b"ALL", b"KILL=YES"] + case.get("lines", [])))
            with open(os.path.join(station, log), "wb") as f:
                f.write(numbered(1, 5))
            today = 70
            if case.get("earlier"):
                subprocess.run([binary, "/Q"], cwd=station, capture_output=True, env=faketime_env(today - 1),
                               timeout=30)
                check(os.path.isfile(os.path.join(save, ".arkivate.sha256")), f"{what}: the earlier run listed nothing")
                with open(os.path.join(station, log), "wb") as f:
                    f.write(numbered(10, 5))
            for name, flag in case.get("attributes", []):
                if not chattr(os.path.join(station, name), flag):
                    break
                set_on.append(os.path.join(station, name))
            else:
                unsized = {os.path.join(station, "." + log + ".arkivate")} if case.get("journal_stays") else ()
                for day in range(today, today + case.get("days", 1)):
                    dry_check_case(binary, top, day, f"{what}, day {day - today + 1}", seen, unsized=unsized)
                continue
            skipped.append(what + " (chattr refused here)")
        finally:
            for path in set_on:
                chattr(path, "-ai")
            if mounted_here:
                unmount(save)
            shutil.rmtree(top, ignore_errors=True)
    print(f"dry run: {len(cases) - len(skipped)} fixed states; {len(failures) - started} failures"
          + (f"; skipped: {', '.join(skipped)}" if skipped else ""))


def test_dry_run(binary, root, full, seed, only_case=None):
    """The dry run in random station states, each held against the run
    that follows it on the same day."""
    if not shutil.which("strace"):
        print("dry run: strace is missing; the earlier runs are not killed")
    points = dry_kill_points(binary, root) if shutil.which("strace") else []
    cases = 600 if full else 80
    started, seen = len(failures), {}
    for i in range(cases) if only_case is None else [only_case]:
        rng = random.Random(seed * 1000003 + i)
        top = tempfile.mkdtemp(prefix="arkivate-dry-", dir=root)
        held = None
        try:
            today, state, held = dry_state(rng, top, binary, points)
            was = len(failures)
            dry_check_case(binary, top, today, f"dry run case {i} ({state})", seen)
            if len(failures) > was:
                print(f"  rerun: {sys.argv[0]} --binary {binary} --only dry --seed {seed} --dry-case {i}",
                      flush=True)
        finally:
            if held:
                held.close()
            for d, ds, fs in os.walk(top):
                for n in ds + fs:
                    if not os.path.islink(os.path.join(d, n)):
                        os.chmod(os.path.join(d, n), 0o755)
            shutil.rmtree(top, ignore_errors=True)
    print(f"dry run: {cases if only_case is None else 1} random states, seed {seed}: "
          + ", ".join(f"{n} {kind}" for kind, n in sorted(seen.items())) + f"; {len(failures) - started} failures")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--only", default="")
    parser.add_argument("--full", action="store_true", help="every point of every loop (make reliability)")
    parser.add_argument("--seed", type=int,
                        help="the dry run's random states: printed, so that a failure can be rerun "
                             "(the sample's are always the same; --full takes new ones each time)")
    parser.add_argument("--dry-case", type=int, help="only this one of the dry run's states")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    root = tempfile.mkdtemp(prefix="arkivate-reliability-")
    full = args.full
    try:
        name, archive = reference(binary, root)
        tests = {
            "faults": lambda: (test_faults(binary, Layout(root), name, archive, full),
                               test_lease_errors(binary, root, name, archive),
                               test_sync_failures(binary, Layout(root), name, archive)),
            "crashes": lambda: test_crashes(binary, Layout(root), name, archive, full),
            "default": lambda: (test_default_file(binary, root, full),
                                test_default_file_named(binary, root, full)),
            "order": lambda: (test_order(binary, root), test_order(binary, root, taken=True),
                              test_list_append_order(binary, root), test_list_note_order(binary, root),
                              test_late_tail_order(binary, root)),
            "audit": lambda: test_audit(binary, root, full),
            "writer": lambda: test_writer_faults(binary, root, full),
            "live": lambda: (test_live_writer(binary, root, 1000 if full else 100),
                             test_live_writer(binary, root, 1000 if full else 60, kills=True)),
            "concurrent": lambda: test_concurrent(binary, root, name, archive, 200 if full else 40),
            "fuse": lambda: test_fuse(binary, root, name, archive, full),
            "tmpfs": lambda: test_tmpfs(binary, root, name, archive, full),
            "host": lambda: test_host(binary, root, name, archive),
            "limits": lambda: test_limits(binary, root, name, archive),
            "bad": lambda: test_bad_inputs(binary, root),
            "trust": lambda: test_trust(binary, root),
            "large": lambda: test_large(binary, root, full),
            "dry": lambda: (test_dry_run(binary, root, full,
                                         args.seed if args.seed is not None else
                                         int(time.time()) % 100000 if full else 1, args.dry_case),
                            args.dry_case is None and test_dry_fixed(binary, root)),
        }
        only = [t for t in args.only.split(",") if t]
        for key, test in tests.items():
            if not only or key in only:
                started = time.time()
                test()
                print(f"  ({key}: {time.time() - started:.1f} s)", flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    if failures:
        print(f"{len(failures)} invariant(s) broken")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
