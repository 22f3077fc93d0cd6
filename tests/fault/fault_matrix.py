#!/usr/bin/env python3
"""Fails the k-th call of each kind of file operation in zaridev's runs
(fault_inject.so preloaded), or kills the run there, and checks after each
that no file and no backup copy was lost or misreported.

usage: fault_matrix.py ZARIDEV FAULT_INJECT_SO [SCENARIO...]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

ZARIDEV, SHIM = sys.argv[1], sys.argv[2]
ONLY = sys.argv[3:]
KINDS = ["open", "write", "link", "rename", "fsync", "syncfs", "unlink", "truncate", "allocate", "mkdir", "chown",
         "xattr"]
FAULTS = ["EIO", "ENOSPC", "EPERM", "KILL"]
MAX_CALLS = int(os.environ.get("FAULT_MAX_CALLS", "40"))  # of each kind, tried one by one

# name: (old bytes, bytes after "alt" -> "NEU" with CR LF line ends); a
# backup copy holds the old lines with CR LF line ends (COPY)
FILES = {
    "a.txt": (b"alt a\nzwei\n", b"NEU a\r\nzwei\r\n"),             # its copy is written
    "b.txt": (b"eins\nalt b\n", b"eins\r\nNEU b\r\n"),
    "c.txt": (b"alt c\r\nzwei\r\n", b"NEU c\r\nzwei\r\n"),         # the old file is its copy
    "d.txt": (b"eins\r\nalt d\r\n", b"eins\r\nNEU d\r\n"),
    "u.txt": (b"nichts\r\n", b"nichts\r\n"),                         # not written
}
SPLIT = b"".join(b"Zeile %d\r\n" % i for i in range(1, 11))
COPY = {name: old.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n") for name, (old, _) in FILES.items()}
# with the line ends kept (zaridev's default): the new bytes, and a copy
# that is the old file's bytes
KEPT = {name: (old, old.replace(b"alt", b"NEU")) for name, (old, _) in FILES.items()}
KEPT_COPY = {name: old for name, (old, _) in FILES.items()}
PIECES = {"%d_s.txt" % (i + 1): SPLIT[i * 27:(i + 1) * 27] for i in range(4)}  # 3 lines each


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def leftovers(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, n) for n in names if n.startswith(".~dz")]
    return found


def zaridev(args, fault=None, cwd=None, env=None):
    env = dict(os.environ, LC_ALL="C.UTF-8", **(env or {}))
    if fault:
        env["LD_PRELOAD"] = SHIM
        env["ZD_FAULT"] = fault
    return subprocess.run([ZARIDEV] + args, env=env, cwd=cwd, capture_output=True, timeout=60)


def counts(args, setup):
    """The calls of each kind that the run makes without a fault."""
    with tempfile.TemporaryDirectory() as tmp:
        folder = setup(tmp)
        out = os.path.join(tmp, "counts")
        env = dict(os.environ, LD_PRELOAD=SHIM, ZD_FAULT_COUNTS=out, LC_ALL="C.UTF-8")
        run = subprocess.run([ZARIDEV] + args(folder), env=env, capture_output=True, timeout=60)
        assert run.returncode == 0, run.stderr.decode()
        return {k: int(n) for k, n in (line.split() for line in open(out))}


def make_files(tmp, names=FILES):
    folder = os.path.join(tmp, "t")
    os.mkdir(folder)
    for name, (old, _) in names.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(old)
    return folder


def written_count(stdout):
    m = re.search(rb"(\d+) Dateien? neu geschrieben", stdout)
    return int(m.group(1)) if m else None


class Problems(list):
    def check(self, ok, text):
        if not ok:
            self.append(text)


def check_replace(folder, run, killed, backup, problems, logged=None, kept=False):
    """`logged`: a file that another program held open and wrote LOG into
    after the run (into the old file, where it stayed). `kept`: the line
    ends were kept."""
    copies = os.path.join(folder, "QK_BACKUP")
    files, wanted = (KEPT, KEPT_COPY) if kept else (FILES, COPY)
    new = []
    for name, (old, after) in files.items():
        now = read(os.path.join(folder, name))
        if name == logged and now == old + b"LOG\r\n":
            now = old
        problems.check(now in (old, after), f"{name} is neither old nor new: {now!r}")
        if now == after and old != after:
            new.append(name)
            if backup:
                problems.check(read(os.path.join(copies, name)) == wanted[name], f"{name} is new, its copy is not its old text")
        copy = read(os.path.join(copies, name))
        problems.check(copy in (None, wanted[name]), f"copy of {name} holds {copy!r}")
        if not killed and copy is not None:
            a, b = os.stat(os.path.join(folder, name)), os.stat(os.path.join(copies, name))
            problems.check((a.st_dev, a.st_ino) != (b.st_dev, b.st_ino), f"{name} shares its inode with its copy")
    if not killed:
        problems.check(not leftovers(folder), f"temporary files left: {leftovers(folder)}")
        if run.returncode == 0:
            changing = [n for n, (o, a) in files.items() if o != a]
            problems.check(sorted(new) == changing, f"exit 0, but only {new} are new")
        else:
            problems.check(run.stderr.strip() != b"", "failed without a message")
        reported = written_count(run.stdout)
        # A folder whose flush failed: its files are new, but may not stay so,
        # and are not counted as written.
        unflushed = "auf den Datenträger geschrieben".encode() in run.stderr
        if reported is not None:
            problems.check(reported == len(new) or (unflushed and reported < len(new)),
                           f"reports {reported} written, {len(new)} are new")
    return new


def after_kill(folder, problems, kept=False):
    """A later run without backup, then the undo: the copies must still be the old texts."""
    zaridev(["replace", folder, "*.txt", "-s", "zwei", "-r", "DREI", "--no-backup", "--crlf"])
    for name in FILES:
        copy = read(os.path.join(folder, "QK_BACKUP", name))
        wanted = KEPT_COPY[name] if kept else COPY[name]
        problems.check(copy in (None, wanted), f"after a kill and a run without backup the copy of {name} holds {copy!r}")


HOLDER = """import sys
f = open(sys.argv[1], "ab")
print("open", flush=True)
sys.stdin.readline()
f.write(b"LOG\\r\\n")
f.close()
"""


def scenario_replace(backup, keep_going=False, held=None, kept=False):
    """`held`: a file that another program holds open for writing meanwhile.
    `kept`: the line ends kept (zaridev's default), else --crlf."""
    def args(folder):
        a = ["replace", folder, "*.txt", "-s", "alt", "-r", "NEU", "--backup" if backup else "--no-backup"]
        a += [] if kept else ["--crlf"]
        return a + (["--keep-going"] if keep_going else [])

    def run(tmp, fault, problems):
        folder = make_files(tmp)
        holder = None
        if held:
            holder = subprocess.Popen([sys.executable, "-c", HOLDER, os.path.join(folder, held)],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            holder.stdout.readline()
        result = zaridev(args(folder), fault)
        if holder:
            holder.communicate(b"\n", timeout=30)
        killed = result.returncode == -signal.SIGKILL
        new = check_replace(folder, result, killed, backup, problems, held, kept)
        told = result.stderr.decode()
        # Every file that did not get its new text is named as failed, or
        # the run stopped for its backup folder, which stops any run.
        # (or its folder could not be listed: then the folder is named)
        if keep_going and not killed and 'Unterverzeichnis "QK_BACKUP" konnte nicht' not in told \
                and "konnte nicht ganz gelesen werden" not in told:
            for name, (old, after) in (KEPT if kept else FILES).items():
                if old != after and name not in new:
                    problems.check(f"/{name}" in told or f" {name}" in told, f"{name} stayed old and is named nowhere")
        if killed and backup:
            after_kill(folder, problems, kept)
    return args, make_files, run


def scenario_second_name(backup):
    """a.txt has a second hard name outside the folder: written over in place."""
    def setup(tmp):
        folder = make_files(tmp)
        os.link(os.path.join(folder, "a.txt"), os.path.join(tmp, "second.txt"))
        return folder

    def args(folder):
        return ["replace", folder, "*.txt", "-s", "alt", "-r", "NEU", "--backup" if backup else "--no-backup", "--crlf"]

    def rollbacks(folder):
        return [n for n in os.listdir(folder) if n.startswith(".~dzr")]

    def run(tmp, fault, problems):
        folder = setup(tmp)
        result = zaridev(args(folder), fault)
        if result.returncode != -signal.SIGKILL:
            check_replace(folder, result, False, backup, problems)
            problems.check(not rollbacks(folder), "a rollback copy stays")
        else:
            if not rollbacks(folder):  # else a.txt may be half written, until the next run
                check_replace(folder, result, True, backup, problems)
            # The next run puts back what the kill left, then does its work
            # (without backup: a backup run would make new copies).
            again = zaridev(args(folder)[:-2] + ["--no-backup", "--crlf"])
            problems.check(again.returncode == 0, f"the next run fails: {again.stderr!r}")
            for name, (_, after) in FILES.items():
                problems.check(read(os.path.join(folder, name)) == after, f"{name} is not new after the next run")
            problems.check(not leftovers(folder), f"temporary files left: {leftovers(folder)}")
            problems.check(not rollbacks(folder), "a rollback copy stays after the next run")
        problems.check(read(os.path.join(tmp, "second.txt")) == read(os.path.join(folder, "a.txt")),
                       "a.txt lost its second name")
    return args, setup, run


def scenario_changed():
    """Another program appends a line to b.txt before the k-th call of a
    kind, in place of the fault."""
    def args(folder):
        return ["replace", folder, "*.txt", "-s", "alt", "-r", "NEU", "--backup"]

    def run(tmp, fault, problems):
        kind, k, what = fault.split(":")
        if what != FAULTS[0]:
            return  # one change per call
        folder = make_files(tmp)
        target, hit = os.path.join(folder, "b.txt"), os.path.join(tmp, "hit")
        result = zaridev(args(folder), f"{kind}:{k}:APPEND", env={"ZD_FAULT_CHANGE": target, "ZD_FAULT_HIT": hit})
        now = read(target)
        old, after = KEPT["b.txt"]
        if not os.path.exists(hit):
            problems.check(now == after, f"b.txt holds {now!r}")
            return
        # The line is never lost: b.txt is the other program's version (left
        # alone, and said so), or the run's work on it.
        problems.check(now in (old + b"fremd\n", after + b"fremd\n"), f"b.txt lost the other program's line: {now!r}")
        if now == old + b"fremd\n":
            problems.check(result.returncode != 0 and b"b.txt" in result.stderr, "b.txt was left without a word")
    return args, make_files, run


def scenario_undo():
    def setup(tmp):
        folder = make_files(tmp)
        first = zaridev(["replace", folder, "*.txt", "-s", "alt", "-r", "NEU", "--backup", "--crlf"])
        assert first.returncode == 0, first.stderr.decode()
        return folder

    def run(tmp, fault, problems):
        folder = setup(tmp)
        result = zaridev(["undo", folder], fault)
        killed = result.returncode == -signal.SIGKILL
        copies = os.path.join(folder, "QK_BACKUP")
        for name, (_, after) in FILES.items():
            old = COPY[name]
            now = read(os.path.join(folder, name))
            problems.check(now in (old, after), f"{name} is neither restored nor new: {now!r}")
            if now != old:
                problems.check(read(os.path.join(copies, name)) == old, f"{name} not restored and its copy is gone")
        if not killed:
            problems.check(not leftovers(folder), f"temporary files left: {leftovers(folder)}")
            if result.returncode == 0:
                problems.check(all(read(os.path.join(folder, n)) == COPY[n] for n in FILES),
                               "exit 0, but not every file restored")
            else:
                problems.check(result.stderr.strip() != b"", "failed without a message")
    return (lambda folder: ["undo", folder]), setup, run


def scenario_split(delete=True):
    def setup(tmp):
        folder = os.path.join(tmp, "t")
        os.mkdir(folder)
        with open(os.path.join(folder, "s.txt"), "wb") as f:
            f.write(SPLIT)
        return folder

    def args(folder):
        return ["split", folder, "s.txt", "--lines", "3", "--crlf"] + (["--delete-originals"] if delete else [])

    def run(tmp, fault, problems):
        folder = setup(tmp)
        result = zaridev(args(folder), fault)
        killed = result.returncode == -signal.SIGKILL
        pieces = {n: read(os.path.join(folder, n)) for n in PIECES}
        for name, bytes_ in pieces.items():
            problems.check(bytes_ in (None, PIECES[name]), f"piece {name} holds {bytes_!r}")
        whole = all(pieces[n] == PIECES[n] for n in PIECES)
        source = read(os.path.join(folder, "s.txt"))
        problems.check(source in (None, SPLIT), "the source changed")
        problems.check(source is not None or whole, "the source is gone, its pieces are not all there")
        problems.check(delete or source is not None, "the source is gone without --delete-originals")
        if not killed:
            problems.check(not leftovers(folder), f"temporary files left: {leftovers(folder)}")
            if result.returncode == 0:
                problems.check(whole and (source is None or not delete), "exit 0, but not split")
            else:
                problems.check(result.stderr.strip() != b"", "failed without a message")
                # gone, but its folder could not be flushed: said so, as it may come back
                unflushed = "auf den Datenträger geschrieben".encode() in result.stderr
                problems.check(source is not None or unflushed, "failed, but the source is gone")
    return args, setup, run


SCENARIOS = {
    "backup": scenario_replace(True),
    "backup-kept": scenario_replace(True, kept=True),
    "no-backup": scenario_replace(False),
    "keep-going": scenario_replace(True, keep_going=True),
    "undo": scenario_undo(),
    "held-open": scenario_replace(True, held="c.txt"),
    "split": scenario_split(),
    "split-keep": scenario_split(delete=False),
    "second-name": scenario_second_name(False),
    "second-name-backup": scenario_second_name(True),
    "changed": scenario_changed(),
}


def main():
    failures = 0
    tried = 0
    for name, (args, setup, run) in SCENARIOS.items():
        if ONLY and name not in ONLY:
            continue
        made = counts(args, setup)
        for kind in KINDS:
            for k in range(1, min(made.get(kind, 0), MAX_CALLS) + 1):
                for fault in FAULTS:
                    injected = f"{kind}:{k}:{fault}"
                    problems = Problems()
                    with tempfile.TemporaryDirectory() as tmp:
                        run(tmp, injected, problems)
                    tried += 1
                    if problems:
                        failures += 1
                        print(f"FAIL {name} {injected}: " + "; ".join(problems))
        print(f"{name}: calls {made}", flush=True)
    print(f"{tried} runs, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
