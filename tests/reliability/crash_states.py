#!/usr/bin/env python3
"""Power cuts: every state the disk could be left in, at every call of a run.

A kill leaves what the program wrote in the page cache; a power cut keeps
only what was durable, and of the rest any part, in any order the file
system chooses. Each scenario below is run once under strace -f (every
file and descriptor call, of arkivate and of a terminal writing beside
it); the calls are replayed on a model of the log directory and the save
directory, starting from a snapshot taken before the run. After every call
that changes or syncs something, each state a power cut could leave is
written out as a real directory, and the next runs are made on it (the same
day, then the next archiving day with new records appended, under
libfaketime). Checked on each state:

- every record that was durable before the cut is still there, once;
- no archive is visible in part;
- the next runs exit as a run on such a directory should, and after them
  every record is in exactly one place (archives and log), in the order a
  run without a cut gives, with no garbled line, and nothing hidden is left
  but a kept log's journal.

Two models of what survives:

- conservative: a file's data is durable only after its fsync, a directory
  entry (create, rename, link, unlink) only after its directory's fsync;
  what is not durable persists in any subset, and an append may persist
  torn at a 512-byte boundary (every subset up to a limit, else each
  prefix, each prefix without one of its calls, and all but one);
- ext4: ordered mode: entries persist in the order they were made (a
  prefix), data written before an entry that names its file persists with
  it, and other data persists as a prefix, torn only at a page boundary.

The terminal is modelled as syncing each record it writes (its data is
durable at once) but never its directory: a log it starts is named durably
only when someone syncs the directory. Where the scenario needs the
terminal at a given moment, the run is made to wait there (strace's
delay_enter/delay_exit, at a call counted from a probe run), and the trace
is checked to show that interleaving.

Scenarios: clean, append, late, new-log, reopen, new-log-page,
new-log-long, kept, kill-no, no-tmpfile; with --full also large (a 5 MiB
log), bigger subsets and every tear point.

  crash_states.py --binary build/default/arkivate [--full] [--only SCENARIO,...]
                  [--model conservative|ext4] [--list-failures]
                  [--state SCENARIO:MODEL:CALL:VARIANT [--keep]]

--list-failures prints one line per failing state, with the command that
runs it alone; --state runs one state (again traced, so after a change of
the code the numbers may move) and --keep leaves its directory for a look.
"""
import argparse
import hashlib
import itertools
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as rel  # noqa: E402  (the suite's helpers: workspaces, runs under libfaketime)

TRACED = ("openat,open,creat,write,pwrite64,writev,pwritev,fsync,fdatasync,sync_file_range,sync,"
          "syncfs,rename,renameat,renameat2,link,linkat,unlink,unlinkat,ftruncate,truncate,fallocate,"
          "mkdir,mkdirat,close,copy_file_range,lseek,dup,dup2,dup3,fcntl,clone,clone3,fork,vfork,execve")
LOG_NAME = "TSTHOST.LOG"
ASIDE = ".TSTHOST.LOG.arkivate-old"
JOURNAL = ".TSTHOST.LOG.arkivate"
JOURNAL_NEW = ".TSTHOST.LOG.arkivate-new"
LOG_LINE = re.compile(rb"R(\d{10}) via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30")
ARCHIVE_LINE = re.compile(rb"R(\d{10}) 07/03/1997 10:15>  10:47")
ARCHIVE_HEADER = 3  # the title, the column heads, the rule
NEXT_DAY_FIRST = 900001  # the records appended before the next day's run
SECTOR, PAGE = 512, 4096


def record(n):
    return b"R%010d via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n" % n


def records(first, last):
    return b"".join(record(n) for n in range(first, last + 1))


# ---------------------------------------------------------------- the trace

def unhex(text):
    """A string or a path of an strace -xx line."""
    return bytes.fromhex(text.replace("\\x", "")) if text else b""


def split_args(text):
    out, depth, quoted, start, i = [], 0, False, 0, 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "<{[(":
            depth += 1
        elif c in ">}])":
            depth -= 1
        elif c == "," and depth == 0:
            out.append(text[start:i].strip())
            start = i + 1
        i += 1
    if text[start:].strip():
        out.append(text[start:].strip())
    return out


FD_ARG = re.compile(r"^(AT_FDCWD|-?\d+)(?:<([^>]*)>)?(\(deleted\))?")
STRING_ARG = re.compile(r'^"((?:\\x[0-9a-f]{2})*)"(\.\.\.)?$')


def fd_arg(text):
    m = FD_ARG.match(text)
    if not m:
        return None, None
    return m.group(1), (unhex(m.group(2)).decode("latin-1") if m.group(2) else None)


def string_arg(text):
    m = STRING_ARG.match(text)
    if not m:
        raise ValueError(f"not a string: {text[:60]}")
    if m.group(2):
        raise ValueError("a string was cut short: raise strace -s")
    return unhex(m.group(1))


class Call:
    def __init__(self, pid, name, args, ret, ret_path, ret_deleted):
        self.pid, self.name, self.args, self.ret = pid, name, args, ret
        self.ret_path, self.ret_deleted = ret_path, ret_deleted


LINE = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\d+|\?)(?:<([^>]*)>)?(\(deleted\))?")


def parse_trace(text):
    """The completed calls of an strace -f -y -xx trace, in the order they
    returned (a call that waited is placed where it resumed)."""
    calls, pending = [], {}
    for line in text.splitlines():
        m = re.match(r"^(\d+) +(.*)$", line)
        if not m:
            continue
        pid, rest = m.group(1), m.group(2)
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[: -len("<unfinished ...>")].rstrip()
            continue
        r = re.match(r"^<\.\.\. \w+ resumed>(.*)$", rest)
        if r:
            rest = pending.pop(pid, "") + r.group(1)
        m = LINE.match(f"{pid} {rest}")
        if not m:
            continue
        ret = None if m.group(4) == "?" else int(m.group(4))
        path = unhex(m.group(5)).decode("latin-1") if m.group(5) else None
        calls.append(Call(int(pid), m.group(2), split_args(m.group(3)), ret, path, bool(m.group(6))))
    return calls


# ---------------------------------------------------------------- the model

class Op:
    """One change to the two directories: data of a file, or an entry."""

    def __init__(self, seq, kind, actor, summary, **fields):
        self.seq, self.kind, self.actor, self.summary = seq, kind, actor, summary
        self.forced = None  # the seq of the sync that made it durable
        self.__dict__.update(fields)


class Boundary:
    def __init__(self, seq, actor, summary):
        self.seq, self.actor, self.summary = seq, actor, summary


class Model:
    """The calls of a trace as changes to the log and save directories."""

    def __init__(self, ws_dir, binary):
        self.root = os.path.realpath(ws_dir)
        self.binary = os.path.realpath(binary)
        self.entries = {"": {}, "LOGS": {}}
        self.base = {}  # inode -> bytes at the snapshot
        self.content = {}  # inode -> bytearray, as the run left it
        self.real_inode = {}  # the traced workspace's inode numbers of the snapshot's files
        self.next_inode = 1
        self.ops, self.boundaries = [], []
        self.fds, self.actor = {}, {}
        self.seq = 0
        self.unsupported = []

    def snapshot(self):
        for key in ("", "LOGS"):
            directory = os.path.join(self.root, key)
            for name in sorted(os.listdir(directory)):
                path = os.path.join(directory, name)
                if os.path.isdir(path):
                    continue
                st = os.stat(path)
                inode = next((i for i, real in self.real_inode.items() if real == st.st_ino), None)
                if inode is None:
                    inode = self.new_inode()
                    with open(path, "rb") as f:
                        self.base[inode] = f.read()
                    self.content[inode] = bytearray(self.base[inode])
                    self.real_inode[inode] = st.st_ino
                self.entries[key][name] = inode
        self.snapshot_entries = {key: dict(e) for key, e in self.entries.items()}

    def base_inodes(self):
        return {i for e in self.snapshot_entries.values() for i in e.values()}

    def new_inode(self):
        inode = self.next_inode
        self.next_inode += 1
        self.base[inode] = b""
        self.content[inode] = bytearray()
        return inode

    def where(self, path):
        """(directory key, name) for a path in the two directories, the
        directory key alone (as (key, None)) for a directory, else None."""
        if path is None:
            return None
        path = os.path.normpath(path)
        if path == self.root:
            return ("", None)
        if path == os.path.join(self.root, "LOGS"):
            return ("LOGS", None)
        parent, name = os.path.split(path)
        if parent == self.root:
            return ("", name)
        if parent == os.path.join(self.root, "LOGS"):
            return ("LOGS", name)
        return None

    @staticmethod
    def shown(loc):
        return loc[1] if loc[0] == "" else f"{loc[0]}/{loc[1]}"

    def at_path(self, call, fd_index, name_index):
        _, base = fd_arg(call.args[fd_index])
        name = string_arg(call.args[name_index]).decode("latin-1")
        if name.startswith("/"):
            return name
        return os.path.join(base or self.root, name)

    def fd_target(self, pid, text):
        fd, path = fd_arg(text)
        table = self.fds.setdefault(pid, {})
        if fd in table:
            return table[fd]
        loc = self.where(path)
        if loc and loc[1] is None:
            return {"dir": loc[0]}
        if loc and loc[1] in self.entries[loc[0]]:
            return {"inode": self.entries[loc[0]][loc[1]], "append": False, "pos": 0}
        return None

    def add(self, kind, actor, summary, **fields):
        self.seq += 1
        op = Op(self.seq, kind, actor, summary, **fields)
        if kind == "data" and actor != "arkivate":
            op.forced = op.seq  # the terminal syncs each record
        self.ops.append(op)
        self.boundaries.append(Boundary(self.seq, actor, summary))
        return op

    def sync(self, actor, summary, inode=None, directory=None, everything=False):
        self.seq += 1
        for op in self.ops:
            if op.forced is not None:
                continue
            if everything or (op.kind == "data" and op.inode == inode):
                op.forced = self.seq
            elif op.kind == "entry" and directory is not None:
                op.unsynced.discard(directory)
                if not op.unsynced:
                    op.forced = self.seq
        self.boundaries.append(Boundary(self.seq, actor, summary))

    def replay(self, calls):
        for call in calls:
            try:
                self.apply(call)
            except (KeyError, ValueError, IndexError) as e:
                self.unsupported.append(f"{call.name}({', '.join(call.args)[:120]}): {e!r}")

    def apply(self, call):
        pid, name = call.pid, call.name
        table = self.fds.setdefault(pid, {})
        actor = self.actor.get(pid, "other")
        if name == "execve":
            if call.ret == 0 or call.ret is None:
                path = string_arg(call.args[0]).decode("latin-1")
                self.actor[pid] = "arkivate" if os.path.realpath(path) == self.binary else "writer"
            return
        if name in ("clone", "clone3", "fork", "vfork"):
            if call.ret and call.ret > 0:
                child = call.ret
                shares = "CLONE_FILES" in " ".join(call.args)
                self.fds[child] = table if shares else dict(table)
                self.actor[child] = actor
            return
        if call.ret is None or call.ret < 0:
            return  # failed or injected: nothing changed
        ret = str(call.ret)
        if name in ("dup", "dup2", "dup3") or (name == "fcntl" and "F_DUPFD" in call.args[1]):
            fd, _ = fd_arg(call.args[0])
            if fd in table:
                table[ret] = table[fd]
            return
        if name in ("openat", "open", "creat"):
            if name == "openat":
                path, flags = self.at_path(call, 0, 1), call.args[2]
            else:
                path = string_arg(call.args[0]).decode("latin-1")
                flags = "O_WRONLY|O_CREAT|O_TRUNC" if name == "creat" else call.args[1]
                if not path.startswith("/"):
                    path = os.path.join(self.root, path)
            if "O_TMPFILE" in flags:
                if self.where(path):
                    table[ret] = {"inode": self.new_inode(), "append": False, "pos": 0}
                return
            loc = self.where(call.ret_path if call.ret_path and not call.ret_deleted else path)
            if loc is None:
                table.pop(ret, None)
                return
            if loc[1] is None:
                table[ret] = {"dir": loc[0]}
                return
            entries = self.entries[loc[0]]
            if loc[1] in entries:
                inode = entries[loc[1]]
                if "O_TRUNC" in flags and self.content[inode]:
                    self.content[inode] = bytearray()
                    self.add("data", actor, f"truncate {self.shown(loc)}", inode=inode, offset=0,
                             data=b"", truncate=True)
            elif "O_CREAT" in flags:
                inode = self.new_inode()
                entries[loc[1]] = inode
                self.add("entry", actor, f"create {self.shown(loc)}" + (f" ({actor})" if actor != "arkivate" else ""),
                         action="link", loc=loc, inode=inode, unsynced={loc[0]})
            else:
                raise KeyError(f"{self.shown(loc)} opened but not known")
            table[ret] = {"inode": inode, "append": "O_APPEND" in flags, "pos": 0, "name": self.shown(loc)}
            return
        if name == "close":
            fd, _ = fd_arg(call.args[0])
            table.pop(fd, None)
            return
        if name == "lseek":
            target = self.fd_target(pid, call.args[0])
            if target and "inode" in target:
                target["pos"] = call.ret
            return
        if name in ("write", "pwrite64"):
            target = self.fd_target(pid, call.args[0])
            if not target or "inode" not in target:
                return
            data = string_arg(call.args[1])[: call.ret]
            inode = target["inode"]
            if name == "pwrite64":
                offset = int(call.args[3])
            else:
                offset = len(self.content[inode]) if target["append"] else target["pos"]
                target["pos"] = offset + len(data)
            content = self.content[inode]
            if len(content) < offset:
                content.extend(b"\0" * (offset - len(content)))
            content[offset:offset + len(data)] = data
            label = target.get("name") or self.name_of(inode) or "an unnamed file"
            self.add("data", actor, f"write {len(data)} bytes at {offset} of {label}"
                     + (f" ({actor})" if actor != "arkivate" else ""), inode=inode, offset=offset,
                     data=data, truncate=False)
            return
        if name == "ftruncate":
            target = self.fd_target(pid, call.args[0])
            if target and "inode" in target:
                size = int(call.args[1])
                inode = target["inode"]
                content = self.content[inode]
                del content[size:]
                content.extend(b"\0" * (size - len(content)))
                self.add("data", actor, f"truncate to {size}", inode=inode, offset=size, data=b"", truncate=True)
            return
        if name in ("fsync", "fdatasync"):
            target = self.fd_target(pid, call.args[0])
            if not target:
                return
            if "dir" in target:
                self.sync(actor, f"fsync {target['dir'] or 'the log directory'}", directory=target["dir"])
            else:
                self.sync(actor, f"fsync {target.get('name') or self.name_of(target['inode']) or 'an unnamed file'}",
                          inode=target["inode"])
            return
        if name in ("sync", "syncfs"):
            self.sync(actor, name, everything=True)
            return
        if name in ("rename", "renameat", "renameat2"):
            if name == "rename":
                old, new = (string_arg(a).decode("latin-1") for a in call.args[:2])
                old, new = (p if p.startswith("/") else os.path.join(self.root, p) for p in (old, new))
            else:
                old, new = self.at_path(call, 0, 1), self.at_path(call, 2, 3)
            src, dst = self.where(old), self.where(new)
            if src is None and dst is None:
                return
            if src is None or dst is None:
                raise ValueError("a rename into or out of the two directories")
            inode = self.entries[src[0]].pop(src[1])
            self.entries[dst[0]][dst[1]] = inode
            self.add("entry", actor, f"rename {self.shown(src)} to {self.shown(dst)}", action="rename",
                     loc=src, to=dst, inode=inode, unsynced={src[0], dst[0]})
            return
        if name in ("link", "linkat"):
            if name == "link":
                old, new = (string_arg(a).decode("latin-1") for a in call.args[:2])
            else:
                old, new = self.at_path(call, 0, 1), self.at_path(call, 2, 3)
            dst = self.where(new)
            if dst is None:
                return
            m = re.match(r"^/proc/(?:self|\d+)/fd/(\d+)$", old)
            if m:
                inode = table[m.group(1)]["inode"]
            else:
                src = self.where(old)
                inode = self.entries[src[0]][src[1]]
            self.entries[dst[0]][dst[1]] = inode
            self.add("entry", actor, f"link {self.shown(dst)}", action="link", loc=dst, inode=inode,
                     unsynced={dst[0]})
            return
        if name in ("unlink", "unlinkat"):
            if name == "unlink":
                path = string_arg(call.args[0]).decode("latin-1")
            else:
                path = self.at_path(call, 0, 1)
            loc = self.where(path)
            if loc is None or loc[1] is None:
                return
            inode = self.entries[loc[0]].pop(loc[1])
            self.add("entry", actor, f"unlink {self.shown(loc)}", action="unlink", loc=loc, inode=inode,
                     unsynced={loc[0]})
            return
        # Calls this program does not make today: should it start to, on the
        # two directories, the model says so rather than miss a change.
        if name in ("writev", "pwritev", "copy_file_range", "fallocate") and self.fd_target(pid, call.args[0]):
            raise ValueError(f"{name} is not modelled")
        if name in ("truncate", "mkdir", "mkdirat"):
            path = self.at_path(call, 0, 1) if name == "mkdirat" else string_arg(call.args[0]).decode("latin-1")
            if self.where(path if path.startswith("/") else os.path.join(self.root, path)):
                raise ValueError(f"{name} is not modelled")

    def name_of(self, inode):
        for key, entries in self.entries.items():
            for name, i in entries.items():
                if i == inode:
                    return self.shown((key, name))
        return None

    # -- states

    def state(self, upto, persisted, torn=None):
        """The directories as a power cut after `upto` leaves them when the
        ops in `persisted` (and every forced op) reached the disk; `torn`
        maps an op to the length of it that did."""
        torn = torn or {}
        entries = {key: {} for key in self.entries}
        contents = {i: bytearray(b) for i, b in self.base.items()}
        for key in entries:
            entries[key] = dict(self.snapshot_entries[key])
        for op in self.ops:
            if op.seq > upto:
                break
            if not ((op.forced is not None and op.forced <= upto) or op.seq in persisted):
                continue
            if op.kind == "data":
                content = contents[op.inode]
                if op.truncate:
                    del content[op.offset:]
                    content.extend(b"\0" * (op.offset - len(content)))
                    continue
                data = op.data[: torn[op.seq]] if op.seq in torn else op.data
                if len(content) < op.offset:
                    content.extend(b"\0" * (op.offset - len(content)))
                content[op.offset:op.offset + len(data)] = data
            elif op.action == "link":
                entries[op.loc[0]][op.loc[1]] = op.inode
            elif op.action == "unlink":
                if entries[op.loc[0]].get(op.loc[1]) == op.inode:
                    del entries[op.loc[0]][op.loc[1]]
            else:
                entries[op.to[0]][op.to[1]] = op.inode
                if entries[op.loc[0]].get(op.loc[1]) == op.inode:
                    del entries[op.loc[0]][op.loc[1]]
        return {key: {name: (inode, bytes(contents[inode])) for name, inode in e.items()}
                for key, e in entries.items()}

    def pending(self, upto):
        """The changes not yet durable after `upto`; data of a file that no
        name could reach (an unnamed archive being written) is left out,
        since no state shows it."""
        named = self.base_inodes() | {op.inode for op in self.ops
                                      if op.seq <= upto and op.kind == "entry" and op.action != "unlink"}
        return [op for op in self.ops if op.seq <= upto and (op.forced is None or op.forced > upto)
                and (op.kind == "entry" or op.inode in named)]


def tear_points(op, unit, full):
    cuts = [c for c in range(1, len(op.data)) if (op.offset + c) % unit == 0]
    if not full and len(cuts) > 2:
        cuts = [cuts[0], cuts[-1]]
    return cuts


def conservative_choices(pending, full):
    """(persisted seqs, torn) for the subsets of the pending ops."""
    limit = 10 if full else 6
    seqs = [op.seq for op in pending]
    if len(seqs) <= limit:
        subsets = [frozenset(c) for r in range(len(seqs) + 1) for c in itertools.combinations(seqs, r)]
    else:
        subsets = [frozenset(seqs[:p]) for p in range(len(seqs) + 1)]
        subsets += [frozenset(seqs[:p]) - {s} for p in range(len(seqs) + 1) for s in seqs[:p]]
        subsets += [frozenset(seqs) - {s} for s in seqs]
    data = {op.seq: op for op in pending if op.kind == "data" and not op.truncate}
    out = []
    for subset in subsets:
        out.append((subset, {}))
        for s in sorted(subset & data.keys()):
            for cut in tear_points(data[s], SECTOR, full):
                out.append((subset, {s: cut}))
    return out


def ext4_choices(model, upto, pending, full):
    """Entries as a prefix of the order they were made in; data written
    before an entry that names its file goes with it; other data of each
    file as a prefix, torn at page boundaries."""
    entries = [op for op in pending if op.kind == "entry"]
    data = [op for op in pending if op.kind == "data"]
    durable = [op for op in model.ops if op.kind == "entry" and op.forced is not None and op.forced <= upto]
    out = []
    for p in range(len(entries) + 1):
        chosen = entries[:p]
        named = {}
        for op in durable + chosen:
            if op.action in ("link", "rename"):
                named[op.inode] = max(named.get(op.inode, 0), op.seq)
        forced = {op.seq for op in data if op.seq < named.get(op.inode, 0)}
        optional = {}
        for op in data:
            if op.seq not in forced:
                optional.setdefault(op.inode, []).append(op)
        base = frozenset(op.seq for op in chosen) | forced
        everything = base | {op.seq for ops in optional.values() for op in ops}
        out.append((base, {}))
        out.append((everything, {}))
        for inode, ops in optional.items():
            others = everything - {op.seq for op in ops}
            for start in (base, others):
                for k in range(len(ops) + 1):
                    prefix = start | {op.seq for op in ops[:k]}
                    out.append((prefix, {}))
                    if k < len(ops) and not ops[k].truncate:
                        for cut in tear_points(ops[k], PAGE, full):
                            out.append((prefix | {ops[k].seq}, {ops[k].seq: cut}))
    return out


def describe(model, pending, persisted, torn):
    if not pending:
        return "nothing pending: every change durable"
    parts = []
    for op in pending:
        if op.seq in torn:
            parts.append(f"+{op.summary} (torn after {torn[op.seq]} bytes)")
        else:
            parts.append(("+" if op.seq in persisted else "-") + op.summary)
    return "; ".join(parts)


def state_key(state):
    h = hashlib.sha256()
    for key in sorted(state):
        for name in sorted(state[key]):
            inode, data = state[key][name]
            h.update(f"{key}/{name}:{inode}:{len(data)}:".encode())
            h.update(data)
    return h.hexdigest()


# ---------------------------------------------------------------- records

def numbered_lines(data, pattern, skip=0):
    """The record numbers of the complete lines that match, and the other
    lines (a last line without its line end among them)."""
    found, bad = [], []
    lines = data.split(b"\r\n")
    tail = lines.pop()
    for line in lines[skip:]:
        m = pattern.fullmatch(line)
        if m:
            found.append(int(m.group(1)))
        else:
            bad.append(line)
    if tail:
        bad.append(tail)
    return found, bad


def log_records(data):
    """Record numbers of the complete lines of a log, and its other lines."""
    return numbered_lines(data, LOG_LINE)


def archive_records(data):
    return numbered_lines(data, ARCHIVE_LINE, ARCHIVE_HEADER)


def state_records(state):
    """Every complete record in a state: archives, the log, the moved log."""
    out = []
    for name in sorted(state["LOGS"]):
        if not name.startswith("."):
            out += archive_records(state["LOGS"][name][1])[0]
    for name in (LOG_NAME, ASIDE):
        if name in state[""]:
            out += log_records(state[""][name][1])[0]
    return out


# ---------------------------------------------------------------- materializing

def checksum(text):
    h = 14695981039346656037
    for c in text:
        h = ((h ^ c) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def patch_journal(data, inode_map, old_dir, new_dir):
    """A journal as it reads in the new directory: the log's inode, the
    archive's path there and the inode of the file now under that path
    (the traced archive, written out anew). A damaged one is left as it is."""
    text = data
    end = text.rfind(b"end ")
    if end < 0 or not text.startswith(b"arkivate journal 1\n"):
        return data
    try:
        if int(text[end + 4:].strip()) != checksum(text[:end]):
            return data
    except ValueError:
        return data
    lines = text[:end].split(b"\n")
    archive = None
    for i, line in enumerate(lines):
        if line.startswith(b"inode "):
            lines[i] = b"inode %d" % inode_map(int(line[6:]))
        elif line.startswith(b"archive "):
            path = bytes.fromhex(line[8:].decode()).replace(rel.dos(old_dir).encode(), rel.dos(new_dir).encode())
            lines[i] = b"archive " + path.hex().encode()
            if path:
                archive = os.path.join(new_dir, "LOGS", path.decode(errors="replace").split("\\")[-1])
    for i, line in enumerate(lines):
        if line.startswith(b"archive-inode ") and line != b"archive-inode 0" and archive:
            try:
                lines[i] = b"archive-inode %d" % os.stat(archive).st_ino
            except FileNotFoundError:
                pass  # the cut took the archive: the journal must be undone
    body = b"\n".join(lines)
    return body + b"end %d\n" % checksum(body)


def patch_note(data, directory):
    """The checksum list's note, its archive's inode made the materialized
    archive's, as the power cut would have left it (the note's numbers are
    twenty digits each)."""
    lines = data.split(b"\n")
    if len(lines) != 4 or lines[0] != b"arkivate checksum note 1" or lines[3] != b"":
        return data
    numbers = lines[2].split(b" ")
    if len(numbers) != 3 or numbers[2] == b"0" * 20:
        return data
    archive = os.path.join(directory, "LOGS", lines[1][66:].decode(errors="replace"))
    try:
        numbers[2] = b"%020d" % os.stat(archive).st_ino
    except FileNotFoundError:
        return data  # the cut took the archive: the note must be dropped
    lines[2] = b" ".join(numbers)
    return b"\n".join(lines)


def materialize(model, state, directory):
    """Writes the state out as real files; a file with two names gets two links."""
    os.makedirs(os.path.join(directory, "LOGS"), exist_ok=True)
    written = {}
    for key in ("", "LOGS"):
        for name in sorted(state[key]):
            inode, data = state[key][name]
            path = os.path.join(directory, key, name)
            if inode in written:
                os.link(written[inode], path)
                continue
            with open(path, "wb") as f:
                f.write(data)
            written[inode] = path
    real = {inode: os.stat(path).st_ino for inode, path in written.items()}
    by_traced = {traced: real[inode] for inode, traced in model.real_inode.items() if inode in real}

    def inode_map(traced):
        return by_traced.get(traced, (1 << 63) - 1)

    for name in (JOURNAL, JOURNAL_NEW):
        path = os.path.join(directory, name)
        if name in state[""] and os.path.exists(path):
            with open(path, "rb") as f:
                data = f.read()
            patched = patch_journal(data, inode_map, model.root, directory)
            if patched != data:
                os.unlink(path)  # not through a link the journal may share
                with open(path, "wb") as f:
                    f.write(patched)
    note = os.path.join(directory, "LOGS", ".arkivate.sha256-next")
    if ".arkivate.sha256-next" in state["LOGS"] and os.path.exists(note):
        with open(note, "rb") as f:
            data = f.read()
        patched = patch_note(data, directory)
        if patched != data:
            os.unlink(note)
            with open(note, "wb") as f:
                f.write(patched)


# ---------------------------------------------------------------- scenarios

CONFIG_KEEP = b"ALL\r\nKILL=NO\r\nDEL=SWITCH\r\n"
FIRST = 40  # records in the log before a run: about 2.5 KiB, several sectors


def start_workspace(root, name, config=rel.CONFIG, log=None):
    ws = rel.Workspace(root, config=config, log=records(1, FIRST) if log is None else log,
                       directory=None)
    final = os.path.join(root, name)
    os.rename(ws.dir, final)
    ws.dir, ws.logs = final, os.path.join(final, "LOGS")
    return ws


def strace(trace, extra=()):
    return ["strace", "-f", "-y", "-xx", "-s", str(1 << 24), "-o", trace, "-e", "trace=" + TRACED] + list(extra)


def count_calls(trace_text, pid_filter, name, until):
    """How many calls `name` the process made up to and including the first
    one whose line matches `until` (strace's `when` counts them so)."""
    n = 0
    for line in trace_text.splitlines():
        m = re.match(r"^(\d+) +(\w+)\(", line) or re.match(r"^(\d+) +<\.\.\. (\w+) resumed>", line)
        if not m or m.group(2) != name or line.split(" ", 1)[1].startswith("<..."):
            continue
        if pid_filter is not None and int(m.group(1)) != pid_filter:
            continue
        n += 1
        if re.search(until, line):
            return n
    return None


def nth_call(calls, binary, name, test):
    """Which call `name` of the arkivate process (as strace's `when` counts
    them) is the first that `test` accepts; `test` sees every call."""
    runs, counts = {}, {}
    for call in calls:
        if call.name == "execve" and call.ret == 0:
            runs[call.pid] = os.path.realpath(string_arg(call.args[0]).decode("latin-1")) == os.path.realpath(binary)
        if not runs.get(call.pid):
            continue
        if call.name == name:
            counts[call.pid] = counts.get(call.pid, 0) + 1
        if test(call):
            return counts[call.pid]
    raise RuntimeError(f"no {name} call of the kind the scenario waits at")


def after_journal_sync(directory, nth):
    """A test for the sync of the log directory after the nth journal rename."""
    seen = [0]
    directory = os.path.realpath(directory)

    def test(call):
        if call.name == "renameat" and len(call.args) > 3 and \
                string_arg(call.args[3]).decode("latin-1") == JOURNAL:
            seen[0] += 1
        return call.name == "fsync" and seen[0] == nth and fd_arg(call.args[0])[1] == directory
    return test


class Scenario:
    name = ""
    full_only = False  # too slow for the default sweep
    day = 0  # the day of the traced run
    kill = True
    no_tmpfile = False

    def __init__(self, binary, root):
        self.binary, self.root = binary, root

    def prepare(self, suffix=""):
        return start_workspace(self.root, self.name + suffix)

    def probe(self, inject=(), alone=False):
        """The calls of a run like the traced one (`alone`: with no terminal
        beside it), in a workspace of its own: where to make it wait is
        counted from them."""
        ws = self.prepare("-probe")
        try:
            trace_once = Scenario.trace_once if alone else type(self).trace_once
            text, _ = trace_once(self, ws, list(inject))
            return ws.dir, parse_trace(text)
        finally:
            shutil.rmtree(ws.dir, ignore_errors=True)

    def trace_env(self):
        return rel.faketime_env(self.day)

    def later_envs(self):
        """The environments of the same day's run and the next day's."""
        return rel.faketime_env(self.day), rel.faketime_env(self.day + 1)

    def run_prefix(self, ws):
        """What a later run goes under: nothing, or the same missing O_TMPFILE."""
        if not self.no_tmpfile:
            return []
        return ["strace", "-f", "-o", "/dev/null", "-P", os.path.realpath(ws.logs), "-e", "trace=openat",
                "-e", "inject=openat:error=EOPNOTSUPP:when=1"]

    def trace(self, ws):
        """Runs the traced run; returns (trace text, run result)."""
        return self.trace_once(ws, self.inject(ws))

    def trace_once(self, ws, inject):
        path = ws.dir + ".trace"
        r = subprocess.run(strace(path, inject) + [self.binary], cwd=ws.dir, capture_output=True,
                           env=self.trace_env(), timeout=60)
        with open(path) as f:
            text = f.read()
        os.unlink(path)
        return text, r

    def inject(self, ws):
        return []

    def arranged(self, model, calls):
        """Whether the trace shows the interleaving the scenario is about."""
        return None


class Clean(Scenario):
    name = "clean"
    about = "a KILL=YES run, nothing else going on"


class KeepLog(Scenario):
    name = "kill-no"
    kill = False
    about = "KILL=NO: the archive is made and the log stays"

    def prepare(self, suffix=""):
        return start_workspace(self.root, self.name + suffix, config=CONFIG_KEEP)


class NoTmpfile(Scenario):
    name = "no-tmpfile"
    no_tmpfile = True
    about = "a host without O_TMPFILE: the archive is written as LOGS/.arkivate.tmp and renamed"

    # The unnamed file is refused at a count of openat calls, which must not
    # depend on what libfaketime finds in /dev/shm at its start: the traced
    # run goes by the clock, and the later runs are set to its date.
    def trace_env(self):
        self.today = time.strftime("%Y-%m-%d", time.gmtime())
        return dict(os.environ, TZ="UTC")

    def later_envs(self):
        at = time.mktime(time.strptime(self.today + " 12:00:00", "%Y-%m-%d %H:%M:%S"))
        return tuple(dict(os.environ, LD_PRELOAD=rel.FAKETIME_LIB, TZ="UTC", DONT_FAKE_MONOTONIC="1",
                          FAKETIME="@" + time.strftime("%Y-%m-%d 12:00:00", time.localtime(at + 86400 * k)))
                     for k in (0, 1))

    def trace(self, ws):
        text, r = Scenario.trace(self, ws)
        if time.strftime("%Y-%m-%d", time.gmtime()) != self.today:
            raise RuntimeError("no-tmpfile: the day changed during the traced run; run it again")
        return text, r

    def inject(self, ws):
        # Where the run asks for an unnamed file, from a dry trace of the
        # same run on a copy.
        probe = ws.dir + ".probe"
        shutil.copytree(ws.dir, probe, symlinks=True)
        path = probe + ".trace"
        try:
            subprocess.run(["strace", "-f", "-o", path, "-e", "trace=openat", self.binary], cwd=probe,
                           capture_output=True, env=self.trace_env(), timeout=60)
            with open(path) as f:
                n = count_calls(f.read(), None, "openat", r"O_TMPFILE")
        finally:
            shutil.rmtree(probe, ignore_errors=True)
            if os.path.exists(path):
                os.unlink(path)
        if n is None:
            raise RuntimeError("no-tmpfile: the run asked for no unnamed file")
        return ["-e", f"inject=openat:error=EOPNOTSUPP:when={n}"]

    def arranged(self, model, calls):
        return any(".arkivate.tmp" in op.summary for op in model.ops)


class Kept(Scenario):
    name = "kept"
    day = 1
    about = ("a log kept the day before (another program had it open) and grown since: archived "
             "from the journal's offset, then deleted")

    def prepare(self, suffix=""):
        ws = start_workspace(self.root, self.name + suffix)
        with open(ws.path(LOG_NAME), "rb"):  # another program has it open: it is kept
            r = rel.run(self.binary, ws, env=rel.faketime_env(0))
        if r.returncode != 0 or b"kept" not in r.stderr or ws.read(JOURNAL) is None:
            raise RuntimeError(f"kept: the day before did not keep the log: {r.returncode} {r.stderr!r}")
        with open(ws.path(LOG_NAME), "ab") as f:
            f.write(records(FIRST + 1, FIRST + 12))
        return ws


WRITER = r"""
import os, re, sys, time
log, journal = sys.argv[1], sys.argv[2]
plan = sys.argv[3]
def rec(n):
    return b'R%%010d via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n' %% n
def wait(test, limit=5.0):
    end = time.time() + limit
    while not test():
        if time.time() > end:
            sys.exit('writer: timed out')
        time.sleep(0.002)
print('ready', flush=True)
if plan == 'append':
    # Records added while the run converts (it waits after the journal).
    wait(lambda: os.path.exists(journal))
    for n in range(%(first)d, %(first)d + 3):
        with open(log, 'ab') as f:
            f.write(rec(n))
elif plan.startswith('late:'):
    # Opens the log while the run holds it (the open waits on the lease) and
    # writes into the moved log; with 'new', then starts a new log under the
    # log's name while the run joins the late records.
    _, late, how, more = plan.split(':')
    late, more, new, now = int(late), int(more), how == 'new', how == 'now'
    ino = os.stat(log).st_ino
    def leased():
        with open('/proc/locks') as f:
            return any('LEASE' in l and re.search(r':%%d\b' %% ino, l) for l in f)
    wait(leased)
    before = os.stat(journal).st_ino
    with open(log, 'ab', buffering=0) as f:
        for n in range(%(first)d, %(first)d + late):
            f.write(rec(n))
    if now:
        # Reopens the log at once, as a terminal that opens it per record.
        with open(log, 'ab', buffering=0) as f:
            for n in range(%(first)d + late, %(first)d + late + more):
                f.write(rec(n))
    if new:
        # (A run that joins nothing removes the journal instead.)
        wait(lambda: not os.path.exists(journal) or os.stat(journal).st_ino != before)
        time.sleep(0.1)
        with open(log, 'ab', buffering=0) as f:
            for n in range(%(first)d + late, %(first)d + late + more):
                f.write(rec(n))
"""

LAUNCHER = r"""
import os, subprocess, sys
writer, arkivate, env = sys.argv[1:5], sys.argv[5], dict(os.environ)
w = subprocess.Popen([sys.executable, '-c'] + writer, stdout=subprocess.PIPE)
w.stdout.readline()
env.update(LD_PRELOAD=os.environ['CRASH_PRELOAD'])
r = subprocess.run([arkivate], env=env)
w.wait()
sys.exit(r.returncode if w.returncode == 0 else 99)
"""


class WithWriter(Scenario):
    plan = ""

    def trace_once(self, ws, inject):
        path = ws.dir + ".trace"
        env = self.trace_env()
        preload = env.pop("LD_PRELOAD")
        env["CRASH_PRELOAD"] = preload
        script = WRITER % {"first": FIRST + 1}
        args = [sys.executable, "-c", LAUNCHER, script, ws.path(LOG_NAME), ws.path(JOURNAL), self.plan, self.binary]
        r = subprocess.run(strace(path, inject) + args, cwd=ws.dir, capture_output=True, env=env,
                           timeout=60)
        with open(path) as f:
            text = f.read()
        os.unlink(path)
        return text, r


class Append(WithWriter):
    name = "append"
    plan = "append"
    about = "a terminal appends records while the run converts: the log is kept"

    def inject(self, ws):
        # The run waits once its journal is durable (its directory synced),
        # while the terminal appends.
        directory, calls = self.probe()
        n = nth_call(calls, self.binary, "fsync", after_journal_sync(directory, 1))
        return ["-e", f"inject=fsync:delay_exit=300000:when={n}"]

    def arranged(self, model, calls):
        return any(op.actor == "writer" for op in model.ops) and model.ops[-1].actor == "arkivate"


class Late(WithWriter):
    name = "late"
    late = 8
    new_log = False
    about = "a terminal that opened the log just before the move writes into the moved log"

    reopen = False
    more = 3  # records the terminal writes to the new log it starts

    @property
    def plan(self):
        how = "now" if self.reopen else "new" if self.new_log else "none"
        return f"late:{self.late}:{how}:{self.more}"

    def inject(self, ws):
        # Before the move the run waits, so that the terminal's open meets the
        # lease; once the journal that notes the late piece is durable it
        # waits again, so that a new log the terminal starts is there before
        # the piece is appended to it.
        _, calls = self.probe(alone=True)
        move = nth_call(calls, self.binary, "renameat2", lambda c: c.name == "renameat2" and string_arg(c.args[3]).decode("latin-1") == ASIDE)
        first = ["-e", f"inject=renameat2:delay_enter=300000:when={move}"]
        directory, calls = self.probe(first)
        n = nth_call(calls, self.binary, "fsync", after_journal_sync(directory, 2))
        return first + ["-e", f"inject=fsync:delay_exit=400000:when={n}"]

    def arranged(self, model, calls):
        late = [op for op in model.ops if op.actor == "writer" and op.kind == "data"]
        created = [op for op in model.ops if op.actor == "writer" and op.kind == "entry"]
        log = [op for op in model.ops if op.kind == "entry" and op.action == "link" and op.loc == ("", LOG_NAME)]
        joined = [op for op in model.ops if op.actor == "arkivate" and op.kind == "data" and log
                  and op.inode == log[0].inode]
        if len(late) != self.late + (self.more if self.new_log else 0) or len(log) != 1 or not joined:
            return False
        if late[0].inode == log[0].inode:
            return False  # the terminal's open came after the move
        if self.reopen:
            notes = [op for op in model.ops if op.kind == "entry" and op.action == "link"
                     and op.loc == ("", JOURNAL_NEW)]
            return log[0].actor == "writer" and len(notes) >= 2 and log[0].seq < notes[1].seq
        return (log[0].actor == "writer") == self.new_log and log[0].seq < joined[0].seq


class NewLog(Late):
    name = "new-log"
    new_log = True
    about = ("a terminal that opened the log just before the move writes into the moved log, then "
             "starts a new log under the log's name while the late records are joined")


class Reopen(NewLog):
    name = "reopen"
    reopen = True
    about = ("a terminal that opened the log just before the move writes into the moved log and "
             "at once starts a new log under the log's name, before the late records are noted")

    def inject(self, ws):
        # As in new-log, but the second wait comes as the run begins to note
        # the late piece, and the terminal starts its new log then.
        _, calls = self.probe(alone=True)
        move = nth_call(calls, self.binary, "renameat2",
                        lambda c: c.name == "renameat2" and string_arg(c.args[3]).decode("latin-1") == ASIDE)
        first = ["-e", f"inject=renameat2:delay_enter=300000:when={move}"]
        _, calls = self.probe(first)
        moved = [False]

        def note(c):
            if c.name == "renameat2" and string_arg(c.args[3]).decode("latin-1") == ASIDE:
                moved[0] = True
            return moved[0] and c.name == "unlinkat" and string_arg(c.args[1]).decode("latin-1") == JOURNAL_NEW
        n = nth_call(calls, self.binary, "unlinkat", note)
        return first + ["-e", f"inject=unlinkat:delay_enter=300000:when={n}"]


class NewLogPage(NewLog):
    name = "new-log-page"
    more = 60
    about = "as new-log, with the late piece appended across a page boundary of the new log"


class NewLogLong(NewLog):
    name = "new-log-long"
    late = 70
    about = "as new-log, with more late records than a page holds"


class Large(Scenario):
    name = "large"
    full_only = True
    about = "a log of over 4 MiB: converted on several threads, the archive's writeback started on the way"

    def prepare(self, suffix=""):
        return start_workspace(self.root, self.name + suffix, log=records(1, 80000))


SCENARIOS = [Clean, Append, Late, NewLog, Reopen, NewLogPage, NewLogLong, Kept, KeepLog, NoTmpfile, Large]


# ---------------------------------------------------------------- the runs after a cut

def later_runs(binary, directory, envs, prefix):
    """The same day's run, then new records and the next day's: their results."""
    ws = rel.Workspace(os.path.dirname(directory), config=None, log=None, directory=directory)
    first = rel.run(binary, ws, prefix=prefix, env=envs[0])
    with open(ws.path(LOG_NAME), "ab") as f:
        f.write(records(NEXT_DAY_FIRST, NEXT_DAY_FIRST + 2))
    second = rel.run(binary, ws, prefix=prefix, env=envs[1])
    final = {"": {}, "LOGS": {}}
    for key in final:
        for name in os.listdir(os.path.join(directory, key)):
            path = os.path.join(directory, key, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    final[key][name] = (None, f.read())
    return first, second, final


LIST = ".arkivate.sha256"


def list_problems(final):
    """After the next runs: every archive in the checksum list exactly once,
    with the digest of the bytes it holds, and the list nothing else."""
    problems = []
    text = final["LOGS"][LIST][1] if LIST in final["LOGS"] else b""
    lines = text.split(b"\n")
    if lines[-1] != b"":
        problems.append(f"the checksum list's last line is torn: {lines[-1][:40]!r}")
    listed = {}
    for line in lines[:-1]:
        digest, _, name = line.partition(b"  ")
        listed.setdefault(name.decode(errors="replace"), []).append(digest.decode(errors="replace"))
    archives = [n for n in final["LOGS"] if not n.startswith(".")]
    for name in archives:
        true = hashlib.sha256(final["LOGS"][name][1]).hexdigest()
        if listed.get(name) != [true]:
            problems.append(f"{name} is listed as {listed.get(name)}, its bytes' digest is {true[:12]}")
    extra = sorted(set(listed) - set(archives))
    if extra:
        problems.append(f"the checksum list names {extra}, which are no archives")
    return problems


def outcome_sequence(final):
    """The records after the runs, archives by name then the log, and the
    lines that are not records."""
    seq, bad = [], []
    for name in sorted(final["LOGS"]):
        if name.startswith("."):
            continue
        found, garbled = archive_records(final["LOGS"][name][1])
        seq.append((name, found))
        bad += [(name, g) for g in garbled]
    for name in (LOG_NAME, ASIDE):
        if name in final[""]:
            found, garbled = log_records(final[""][name][1])
            seq.append((name, found))
            bad += [(name, g) for g in garbled]
    return seq, bad


def stderr_ok(stderr):
    return all(line.startswith("arkivate: kept ") for line in stderr.decode(errors="replace").splitlines())


# What the states of one scenario share, set before the workers are forked.
SHARED = {}


def check_state(job):
    """Writes one state out, makes the next runs on it, and returns what
    went wrong."""
    directory, upto, persisted, torn, required = job
    model, own_archives, reference = SHARED["model"], SHARED["own_archives"], SHARED["reference"]
    binary, prefix, envs, kill, keep = (SHARED[k] for k in ("binary", "prefix", "envs", "kill", "keep"))
    state = model.state(upto, persisted, torn)
    problems = []
    present = state_records(state)
    missing = sorted(set(required) - set(present))
    if missing:
        problems.append(f"records lost in the cut: {summary(missing)}")
    for name, (inode, data) in state["LOGS"].items():
        if name.startswith(".") or inode not in own_archives:
            continue
        if data != own_archives[inode]:
            problems.append(f"the archive {name} is visible in part ({len(data)} of {len(own_archives[inode])} bytes)")
    materialize(model, state, directory)
    if keep:
        materialize(model, state, directory + "-cut")
    try:
        first, second, final = later_runs(binary, directory, envs, prefix)
    except subprocess.TimeoutExpired:
        problems.append("a later run hung")
        return problems
    log_there = LOG_NAME in state[""]
    if first.returncode == 1:
        if log_there or b"No such file or directory" not in first.stderr:
            problems.append(f"the same day's run exited 1: {first.stderr.decode(errors='replace').strip()}")
    elif first.returncode != 0 or not stderr_ok(first.stderr):
        problems.append(f"the same day's run exited {first.returncode}: {first.stderr.decode(errors='replace').strip()}")
    if second.returncode != 0 or rel.CONVERTED not in second.stdout or not stderr_ok(second.stderr):
        problems.append(f"the next day's run exited {second.returncode}: "
                        f"{second.stderr.decode(errors='replace').strip()}")
    seq, bad = outcome_sequence(final)
    if bad:
        problems.append(f"garbled lines: {[(n, g[:40]) for n, g in bad[:3]]}")
    expected = set(present) | set(required) | set(range(NEXT_DAY_FIRST, NEXT_DAY_FIRST + 3))
    if kill:
        flat = [n for _, found in seq for n in found]
        counts = {}
        for n in flat:
            counts[n] = counts.get(n, 0) + 1
        lost = sorted(expected - counts.keys())
        twice = sorted(n for n, k in counts.items() if k > 1)
        if lost:
            problems.append(f"records lost after the next runs: {summary(lost)}")
        if twice:
            problems.append(f"records in two places after the next runs: {summary(twice)}")
        order = [reference.get(n, -1) for n in flat]
        if order != sorted(order) or -1 in order:
            problems.append(f"records out of order: {[(f, summary(found, ordered=True)) for f, found in seq]}")
        hidden = sorted([n for n in final[""] if n.startswith(".")] + ["LOGS/" + n for n in final["LOGS"] if n.startswith(".") and n != LIST])
        if hidden and not (hidden == [JOURNAL] and b"phase kept\n" in final[""][JOURNAL][1]):
            problems.append(f"hidden files left: {hidden}")
        problems += list_problems(final)
    else:
        log = dict(seq).get(LOG_NAME, [])
        lost = sorted(expected - set(log))
        if lost or len(log) != len(set(log)) or log != sorted(log, key=lambda n: reference.get(n, -1)):
            problems.append(f"the kept log lost or doubled records: {summary(log)}")
        for name, found in seq:
            if name != LOG_NAME and (len(found) != len(set(found)) or found != sorted(found, key=lambda n: reference.get(n, -1))):
                problems.append(f"the archive {name} holds records twice or out of order")
        hidden = sorted([n for n in final[""] if n.startswith(".")] + ["LOGS/" + n for n in final["LOGS"] if n.startswith(".") and n != LIST])
        if hidden:
            problems.append(f"hidden files left: {hidden}")
        problems += list_problems(final)
    if not keep:
        shutil.rmtree(directory, ignore_errors=True)
    return problems


def summary(numbers, ordered=False):
    """1-3,7 for [1, 2, 3, 7]; sorted first unless the order is the point."""
    numbers = list(numbers) if ordered else sorted(numbers)
    if not numbers:
        return "none"
    runs, start, prev = [], numbers[0], numbers[0]
    for n in numbers[1:] + [None]:
        if n is not None and n == prev + 1:
            prev = n
            continue
        runs.append(f"{start}" if start == prev else f"{start}-{prev}")
        if n is not None:
            start = prev = n
    return ",".join(runs)


# ---------------------------------------------------------------- the sweep

class Traced:
    """A scenario's run, traced and modelled."""

    def __init__(self, scenario):
        self.scenario = scenario
        for _ in range(3):
            ws = scenario.prepare()
            self.ws = ws
            model = Model(ws.dir, scenario.binary)
            model.snapshot()
            text, r = scenario.trace(ws)
            calls = parse_trace(text)
            model.replay(calls)
            self.model, self.result = model, r
            ok = scenario.arranged(model, calls)
            if ok is None or ok:
                break
            shutil.rmtree(ws.dir, ignore_errors=True)
        else:
            raise RuntimeError(f"{scenario.name}: the run could not be arranged as the scenario needs")
        if r.returncode != 0:
            raise RuntimeError(f"{scenario.name}: the traced run exited {r.returncode}: {r.stderr!r}")
        if model.unsupported:
            raise RuntimeError(f"{scenario.name}: calls the model does not know: {model.unsupported[:3]}")
        # What the run's own archives hold when complete.
        created = {op.inode for op in model.ops if op.kind == "data"} - set(model.base_inodes())
        self.own_archives = {i: bytes(model.content[i]) for i in created}
        # Records that were durable at each call: in the state with only the
        # forced changes, at that call or any before it.
        self.required = []
        durable = set(state_records(model.state(0, frozenset())))
        for b in model.boundaries:
            durable |= set(state_records(model.state(b.seq, frozenset())))
            self.required.append(frozenset(durable))

    def states(self, model_name, full):
        """(call number, variant, description, the call's seq, persisted,
        torn, required) of every state a cut could leave, deduplicated by
        content per call."""
        m = self.model
        for k, b in enumerate(m.boundaries):
            pending = m.pending(b.seq)
            choices = conservative_choices(pending, full) if model_name == "conservative" else \
                ext4_choices(m, b.seq, pending, full)
            seen = set()
            variant = 0
            for persisted, torn in choices:
                key = state_key(m.state(b.seq, persisted, torn))
                if key in seen:
                    continue
                seen.add(key)
                yield (k + 1, variant, describe(m, pending, persisted, torn), b.seq, persisted, torn,
                       self.required[k])
                variant += 1


def sweep(binary, root, names, models, full, workers, only_state=None, keep=False):
    results = []  # (scenario, model, call, variant, call summary, description, problems)
    stats = []
    for cls in SCENARIOS:
        if (names and cls.name not in names) or (not names and cls.full_only and not full):
            continue
        started = time.time()
        scenario = cls(binary, root)
        try:
            traced = Traced(scenario)
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            # Not a state, but a failure all the same: the run did not go as
            # the scenario needs (a changed order of calls, say).
            results.append((cls.name, "-", 0, 0, "the traced run", "none", [str(e)]))
            print(f"{cls.name}: {e}", flush=True)
            continue
        m = traced.model
        prefix = scenario.run_prefix(traced.ws)
        # The order a run without a cut gives.
        end = m.boundaries[-1].seq
        ref_state = m.state(end, frozenset(op.seq for op in m.ops))
        ref_dir = os.path.join(root, f"{cls.name}-reference")
        materialize(m, ref_state, ref_dir)
        envs = scenario.later_envs()
        _, _, ref_final = later_runs(binary, ref_dir, envs, prefix)
        ref_seq, _ = outcome_sequence(ref_final)
        reference = {}
        for _, found in ref_seq:
            for n in found:
                reference.setdefault(n, len(reference))
        shutil.rmtree(ref_dir, ignore_errors=True)
        SHARED.update(model=m, own_archives=traced.own_archives, reference=reference, binary=binary,
                      prefix=prefix, envs=envs, kill=scenario.kill, keep=keep)
        for model_name in models:
            jobs, meta = [], []
            for call, variant, description, upto, persisted, torn, required in traced.states(model_name, full):
                if only_state and (only_state[:3] != (cls.name, model_name, call) or only_state[3] != variant):
                    continue
                directory = os.path.join(root, f"{cls.name}-{model_name}-{call}-{variant}")
                jobs.append((directory, upto, persisted, torn, required))
                meta.append((call, variant, description))
            if workers > 1 and len(jobs) > 1:
                with multiprocessing.get_context("fork").Pool(workers) as pool:
                    outcomes = pool.map(check_state, jobs, chunksize=2)
            else:
                outcomes = [check_state(job) for job in jobs]
            failed = 0
            for (call, variant, description), problems in zip(meta, outcomes):
                b = m.boundaries[call - 1]
                if problems:
                    failed += 1
                results.append((cls.name, model_name, call, variant, f"{b.summary}" + (f" ({b.actor})" if b.actor != "arkivate" else ""),
                                description, problems))
                if keep:
                    directory = os.path.join(root, f"{cls.name}-{model_name}-{call}-{variant}")
                    date = envs[0]["FAKETIME"]
                    print(f"  the state as the cut left it: {directory}-cut\n"
                          f"  after the next runs: {directory}\n"
                          f"  the same day's run by hand: cd {directory}-cut && LD_PRELOAD={rel.FAKETIME_LIB} "
                          f"FAKETIME='{date}' TZ=UTC {binary}")
            stats.append((cls.name, model_name, len(m.boundaries), len(jobs), failed))
        print(f"{cls.name}: {len(m.boundaries)} calls that change or sync ({time.time() - started:.1f} s)", flush=True)
        shutil.rmtree(traced.ws.dir, ignore_errors=True)
    return results, stats


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--full", action="store_true", help="bigger subsets and every tear point")
    parser.add_argument("--only", default="", help="scenarios, comma-separated: " +
                        ", ".join(c.name for c in SCENARIOS))
    parser.add_argument("--model", choices=("conservative", "ext4"), action="append")
    parser.add_argument("--list-failures", action="store_true")
    parser.add_argument("--state", help="SCENARIO:MODEL:CALL:VARIANT, one state alone")
    parser.add_argument("--keep", action="store_true", help="with --state: leave its directory")
    parser.add_argument("--jobs", type=int, default=max(1, min(4, (os.cpu_count() or 2) // 2)))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    models = args.model or ["conservative", "ext4"]
    names = [n for n in args.only.split(",") if n]
    only_state = None
    if args.state:
        s, mo, c, v = args.state.split(":")
        only_state, names, models = (s, mo, int(c), int(v)), [s], [mo]
    keep = args.keep and bool(only_state)
    root = tempfile.mkdtemp(prefix="arkivate-crash-")
    started = time.time()
    try:
        results, stats = sweep(binary, root, names, models, args.full, args.jobs, only_state, keep)
    finally:
        if not keep:
            shutil.rmtree(root, ignore_errors=True)
    failures = [r for r in results if r[6]]
    print()
    print(f"{'scenario':<12} {'model':<13} {'calls':>5} {'states':>7} {'failed':>7}")
    for name, model_name, calls, states, failed in stats:
        print(f"{name:<12} {model_name:<13} {calls:>5} {states:>7} {failed:>7}")
    tried = sum(states for *_, states, _ in stats)
    print(f"{tried} states tried, {len(failures)} failed ({time.time() - started:.1f} s)")
    me = os.path.relpath(os.path.abspath(__file__))
    for i, (scenario, model_name, call, variant, at, description, problems) in enumerate(failures):
        if model_name == "-":
            # The scenario's run itself did not go as it needs.
            print(f"FAIL {scenario}: {'; '.join(problems)}")
            print(f"    python3 {me} --binary {args.binary} --only {scenario}")
            continue
        state_id = f"{scenario}:{model_name}:{call}:{variant}"
        if args.list_failures:
            print(f"{state_id}  after call {call} ({at}): {'; '.join(problems)}")
            print(f"    python3 {me} --binary {args.binary} --state {state_id} --keep")
        elif i < 12 or only_state:
            print(f"FAIL {state_id}: power cut after call {call}, {at}")
            print(f"     state: {description}")
            for p in problems:
                print(f"     {p}")
    if failures and not args.list_failures and len(failures) > 12 and not only_state:
        print(f"... and {len(failures) - 12} more: --list-failures lists them all")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
