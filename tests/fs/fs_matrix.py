#!/usr/bin/env python3
"""Runs zaridev's replace, undo and split on each file system a user meets
(loop-device images of ext4, xfs, btrfs, FAT32, exFAT and NTFS, tmpfs, and
an SSH folder served by an sshd of its own) and checks every file byte for
byte, and for leftovers. It needs root and, for the FUSE ones, /dev/fuse;
where it cannot mount a file system it says so in one line and goes on.
Everything it mounts or starts it unmounts and stops again.

usage: fs_matrix.py ZARIDEV FAULT_INJECT_SO [FILESYSTEM...]
exit status: 0 all passed, 1 a file system failed, 77 none could be mounted
"""
import contextlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ZARIDEV, SHIM = sys.argv[1], sys.argv[2]
ONLY = sys.argv[3:]

# name: (old bytes, after "alt" -> "NEU" with CR LF line ends, the same with
# the line ends kept)
FILES = {
    "a.txt": (b"alt a\nzwei\n", b"NEU a\r\nzwei\r\n", b"NEU a\nzwei\n"),
    "b.txt": (b"eins\nalt b", b"eins\r\nNEU b\r\n", b"eins\nNEU b"),
    "c.txt": (b"alt c\r\nzwei\r\n", b"NEU c\r\nzwei\r\n", b"NEU c\r\nzwei\r\n"),
    "u.txt": (b"nichts\r\n", b"nichts\r\n", b"nichts\r\n"),
}
# a backup copy holds the old lines, each ending in CR LF
COPY = {name: old.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n") + (b"" if old.endswith(b"\n") else b"\r\n")
        for name, (old, _, _) in FILES.items()}
SPLIT = b"".join(b"Zeile %d\n" % i for i in range(1, 11))
PIECES = {"%d_s.txt" % (i + 1): b"".join(b"Zeile %d\r\n" % n for n in range(3 * i + 1, min(3 * i + 4, 11)))
          for i in range(4)}


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except (FileNotFoundError, NotADirectoryError):
        return None


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def run(command, check=True, **kw):
    done = subprocess.run(command, capture_output=True, timeout=120, **kw)
    if check and done.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(command), (done.stderr or done.stdout).decode(errors="replace")))
    return done


def zaridev(args, env=None):
    return run([ZARIDEV] + args, check=False, env=dict(os.environ, LC_ALL="C.UTF-8", **(env or {})))


class Problems:
    def __init__(self):
        self.found = []

    def check(self, ok, what):
        if not ok:
            self.found.append(what)
        return ok


def leftovers(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.join(folder, n) for n in names if n.startswith(".~dz")]
    return found


def fresh(root, name, files=FILES):
    folder = os.path.join(root, name)
    os.mkdir(folder)
    for file, (old, _, _) in files.items():
        write(os.path.join(folder, file), old)
    return folder


def told(done):
    return (done.stdout + done.stderr).decode(errors="replace")


# --- the scenarios: each gets a folder of its own on the file system ------


def replace_without_backup(root, p, fs):
    folder = fresh(root, "ohne")
    done = zaridev(["replace", "--crlf", folder, "*.txt", "-s", "alt", "-r", "NEU", "--no-backup"])
    p.check(done.returncode == 0, "replace --no-backup: exit %d: %s" % (done.returncode, told(done)))
    for name, (_, new, _) in FILES.items():
        p.check(read(os.path.join(folder, name)) == new, "replace --no-backup: %s holds %r" % (name, read(os.path.join(folder, name))))
    p.check(not os.path.exists(os.path.join(folder, "QK_BACKUP")), "replace --no-backup made QK_BACKUP")


def replace_backup_undo(root, p, fs):
    folder = fresh(root, "mit")
    done = zaridev(["replace", "--crlf", folder, "*.txt", "-s", "alt", "-r", "NEU", "--backup"])
    p.check(done.returncode == 0, "replace --backup: exit %d: %s" % (done.returncode, told(done)))
    for name, (old, new, _) in FILES.items():
        p.check(read(os.path.join(folder, name)) == new, "replace --backup: %s holds %r" % (name, read(os.path.join(folder, name))))
        copy = read(os.path.join(folder, "QK_BACKUP", name))
        if new != old:
            p.check(copy == COPY[name], "replace --backup: the copy of %s holds %r" % (name, copy))
        else:
            p.check(copy in (None, COPY[name]), "replace --backup: the copy of %s holds %r" % (name, copy))
    done = zaridev(["undo", folder])
    p.check(done.returncode == 0, "undo: exit %d: %s" % (done.returncode, told(done)))
    for name in FILES:
        p.check(read(os.path.join(folder, name)) == COPY[name], "undo: %s holds %r" % (name, read(os.path.join(folder, name))))
    p.check(not os.path.exists(os.path.join(folder, "QK_BACKUP")), "undo left QK_BACKUP")


def kept_line_ends_undo(root, p, fs):
    folder = fresh(root, "zeilenenden")
    done = zaridev(["replace", folder, "*.txt", "-s", "alt", "-r", "NEU", "--backup"])  # the default keeps line ends
    p.check(done.returncode == 0, "replace --keep-line-ends: exit %d: %s" % (done.returncode, told(done)))
    for name, (old, _, kept) in FILES.items():
        p.check(read(os.path.join(folder, name)) == kept, "replace --keep-line-ends: %s holds %r" % (name, read(os.path.join(folder, name))))
        copy = read(os.path.join(folder, "QK_BACKUP", name))
        p.check(copy in (None, old) and (copy == old or kept == old), "replace --keep-line-ends: the copy of %s holds %r" % (name, copy))
    done = zaridev(["undo", folder])
    p.check(done.returncode == 0, "undo after --keep-line-ends: exit %d: %s" % (done.returncode, told(done)))
    for name, (old, _, _) in FILES.items():
        p.check(read(os.path.join(folder, name)) == old, "undo after --keep-line-ends: %s holds %r" % (name, read(os.path.join(folder, name))))


def dry_runs(root, p, fs):
    folder = fresh(root, "probe")
    write(os.path.join(folder, "s.txt"), SPLIT)
    before = {n: read(os.path.join(folder, n)) for n in os.listdir(folder)}
    a = zaridev(["replace", "--crlf", folder, "*.txt", "-s", "alt", "-r", "NEU", "--backup", "-n"])
    b = zaridev(["split", "--crlf", folder, "s.txt", "--lines", "3", "--delete-originals", "-n"])
    p.check(a.returncode == 0 and b"4 Dateien w\xc3\xbcrden neu geschrieben" in a.stdout, "replace -n: exit %d: %s" % (a.returncode, told(a)))
    p.check(b.returncode == 0 and b"4_s.txt" in b.stdout, "split -n: exit %d: %s" % (b.returncode, told(b)))
    after = {n: read(os.path.join(folder, n)) for n in os.listdir(folder)}
    p.check(before == after, "a dry run changed the folder: %s" % sorted(set(after) ^ set(before)))


def split(root, p, fs):
    folder = fresh(root, "teilen", {})
    source = os.path.join(folder, "s.txt")
    write(source, SPLIT)
    done = zaridev(["split", "--crlf", folder, "s.txt", "--lines", "3"])
    p.check(done.returncode == 0, "split: exit %d: %s" % (done.returncode, told(done)))
    for name, piece in PIECES.items():
        p.check(read(os.path.join(folder, name)) == piece, "split: %s holds %r" % (name, read(os.path.join(folder, name))))
    p.check(read(source) == SPLIT, "split changed its source")
    done = zaridev(["split", "--crlf", folder, "s.txt", "--lines", "3", "--overwrite", "--delete-originals"])
    p.check(done.returncode == 0, "split --delete-originals: exit %d: %s" % (done.returncode, told(done)))
    p.check(all(read(os.path.join(folder, n)) == b for n, b in PIECES.items()), "split --overwrite: pieces differ")
    p.check(not os.path.exists(source), "split --delete-originals kept its source")
    # A piece name the file system refuses (too long): named, nothing made.
    long = "l" * 250 + ".txt"
    write(os.path.join(folder, long), SPLIT)
    done = zaridev(["split", "--crlf", folder, long, "--lines", "3"])
    p.check(done.returncode == 1 and b"kann nicht erstellt werden" in done.stderr,
            "split to a name too long: exit %d: %s" % (done.returncode, told(done)))
    p.check(sorted(os.listdir(folder)) == sorted(list(PIECES) + [long]), "split to a name too long left %s" % os.listdir(folder))


def two_names(root, p, fs):
    folder = fresh(root, "namen")
    try:
        os.link(os.path.join(folder, "a.txt"), os.path.join(folder, "z.txt"))
    except OSError:
        return "no hard links"
    if os.stat(os.path.join(folder, "a.txt")).st_ino != os.stat(os.path.join(folder, "z.txt")).st_ino:
        return "two names of one file show as two files (SFTP tells no inode)"
    done = zaridev(["replace", "--crlf", folder, "*.txt", "-s", "alt", "-r", "NEU", "--backup"])
    p.check(done.returncode == 0 and b"z.txt" in done.stdout + done.stderr, "two names: exit %d: %s" % (done.returncode, told(done)))
    # z.txt is read only at the end: ntfs-3g gives each name a cache of its
    # own in the kernel, which a write through the other does not refresh.
    p.check(read(os.path.join(folder, "a.txt")) == FILES["a.txt"][1], "two names: a.txt holds %r" % read(os.path.join(folder, "a.txt")))
    p.check(os.stat(os.path.join(folder, "a.txt")).st_ino == os.stat(os.path.join(folder, "z.txt")).st_ino,
            "two names: the names are no longer one file")
    done = zaridev(["undo", folder])
    p.check(done.returncode == 0, "two names: undo: exit %d: %s" % (done.returncode, told(done)))
    for name in ("a.txt", "z.txt"):
        p.check(read(os.path.join(folder, name)) == COPY["a.txt"], "two names: undo: %s holds %r" % (name, read(os.path.join(folder, name))))


def case_folded(root, p, fs):
    folder = fresh(root, "fall", {})
    write(os.path.join(folder, "Fall.txt"), b"x")
    if not os.path.exists(os.path.join(folder, "FALL.TXT")):
        return "names keep their case"
    os.remove(os.path.join(folder, "Fall.txt"))
    # The backup folder under another case is the backup folder.
    os.mkdir(os.path.join(folder, "qk_backup"))
    write(os.path.join(folder, "qk_backup", "a.txt"), b"alt vorher\r\n")
    write(os.path.join(folder, "a.txt"), b"alt jetzt\n")
    done = zaridev(["replace", "--crlf", "-R", folder, "*.txt", "-s", "alt", "-r", "NEU", "--no-backup"])
    p.check(done.returncode == 0, "case: replace -R: exit %d: %s" % (done.returncode, told(done)))
    p.check(read(os.path.join(folder, "qk_backup", "a.txt")) == b"alt vorher\r\n", "case: replace -R wrote into qk_backup")
    done = zaridev(["undo", folder])
    p.check(done.returncode == 0 and read(os.path.join(folder, "a.txt")) == b"alt vorher\r\n",
            "case: undo from qk_backup: exit %d: %s" % (done.returncode, told(done)))
    # A piece whose name stands in another case is a taken name.
    write(os.path.join(folder, "s.txt"), SPLIT)
    write(os.path.join(folder, "1_S.TXT"), b"fremd\n")
    done = zaridev(["split", "--crlf", folder, "s.txt", "--lines", "3"])
    p.check(done.returncode == 1 and b"1_s.txt" in done.stderr, "case: split over 1_S.TXT: exit %d: %s" % (done.returncode, told(done)))
    p.check(read(os.path.join(folder, "1_S.TXT")) == b"fremd\n" and not os.path.exists(os.path.join(folder, "2_s.txt")),
            "case: split over 1_S.TXT wrote")


def changed_meanwhile(root, p, fs):
    folder = fresh(root, "geaendert")
    changed = os.path.join(folder, "b.txt")
    env = {"LD_PRELOAD": SHIM, "ZD_FAULT": "rename:1:CHANGE", "ZD_FAULT_CHANGE": changed}
    done = zaridev(["replace", "--crlf", folder, "*.txt", "-s", "alt", "-r", "NEU", "--no-backup", "--keep-going"], env)
    ours = read(changed)
    if fs == "fat (fusefat)" and ours == FILES["b.txt"][1]:
        return "fusefat keeps a file's times on a write: a change of its size only shows"
    p.check(done.returncode == 1 and b"b.txt" in done.stderr, "changed meanwhile: exit %d: %s" % (done.returncode, told(done)))
    p.check(ours == b"Eins\nalt b", "changed meanwhile: the other program's b.txt became %r" % ours)
    for name in ("a.txt", "c.txt"):
        p.check(read(os.path.join(folder, name)) == FILES[name][1], "changed meanwhile: %s holds %r" % (name, read(os.path.join(folder, name))))


SCENARIOS = [replace_without_backup, replace_backup_undo, kept_line_ends_undo, dry_runs, split, two_names,
             case_folded, changed_meanwhile]


# --- the file systems ------------------------------------------------------


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def loop_device(image):
    device = run(["losetup", "--find", "--show", image]).stdout.decode().strip()
    try:
        yield device
    finally:
        run(["losetup", "--detach", device], check=False)


@contextlib.contextmanager
def mounted_at(point, fuse):
    try:
        yield point
    finally:
        for _ in range(20):  # a FUSE server may still be busy a moment
            if run(["umount", point], check=False).returncode == 0 or not os.path.ismount(point):
                break
            time.sleep(0.25)


@contextlib.contextmanager
def image_fs(work, make, mount, size_mb, block=True, fuse=False):
    image = os.path.join(work, "image")
    with open(image, "wb") as f:
        f.truncate(size_mb << 20)
    run(make + [image])
    point = os.path.join(work, "mnt")
    os.mkdir(point)
    with contextlib.ExitStack() as stack:
        device = stack.enter_context(loop_device(image)) if block else image
        run(mount(device, point))
        yield stack.enter_context(mounted_at(point, fuse))


@contextlib.contextmanager
def tmpfs(work):
    point = os.path.join(work, "mnt")
    os.mkdir(point)
    run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", point])
    with mounted_at(point, False):
        yield point


@contextlib.contextmanager
def ssh_folder(work):
    keys = os.path.join(work, "keys")
    os.mkdir(keys, 0o700)
    for key in ("host", "user"):
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(keys, key)])
    shutil.copy(os.path.join(keys, "user.pub"), os.path.join(keys, "authorized_keys"))
    port = free_port()
    config = os.path.join(keys, "sshd_config")
    write(config, ("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nAuthorizedKeysFile %s\nPermitRootLogin prohibit-password\n"
                   "PasswordAuthentication no\nUsePAM no\nStrictModes no\nPidFile %s\nSubsystem sftp internal-sftp\n"
                   % (port, os.path.join(keys, "host"), os.path.join(keys, "authorized_keys"), os.path.join(keys, "pid"))).encode())
    os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # sshd's privilege separation folder
    served = os.path.join(work, "served")
    os.mkdir(served)
    sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        for _ in range(100):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    break
            if sshd.poll() is not None:
                raise RuntimeError("sshd: " + sshd.stderr.read().decode(errors="replace"))
            time.sleep(0.05)
        point = os.path.join(work, "mnt")
        os.mkdir(point)
        run(["sshfs", "-o", "IdentityFile=%s,port=%d,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes"
             % (os.path.join(keys, "user"), port), "root@127.0.0.1:" + served, point])
        with mounted_at(point, True):
            yield point
    finally:
        sshd.terminate()
        sshd.wait(timeout=10)


def kernel_has(name):
    with open("/proc/filesystems") as f:
        return any(line.split()[-1] == name for line in f if line.strip())


FILESYSTEMS = [
    # name, needs (programs), kernel file system or None, /dev/fuse, how to mount it
    ("tmpfs", [], "tmpfs", False, lambda w: tmpfs(w)),
    ("ext4", ["mkfs.ext4"], "ext4", False,
     lambda w: image_fs(w, ["mkfs.ext4", "-q", "-F"], lambda d, m: ["mount", d, m], 32)),
    ("xfs", ["mkfs.xfs"], "xfs", False, lambda w: image_fs(w, ["mkfs.xfs", "-q", "-f"], lambda d, m: ["mount", d, m], 320)),
    ("btrfs", ["mkfs.btrfs"], "btrfs", False,
     lambda w: image_fs(w, ["mkfs.btrfs", "-q", "-f"], lambda d, m: ["mount", d, m], 128)),
    ("fat (vfat)", ["mkfs.vfat"], "vfat", False,
     lambda w: image_fs(w, ["mkfs.vfat", "-F", "32"], lambda d, m: ["mount", "-t", "vfat", d, m], 64)),
    ("fat (fusefat)", ["mkfs.vfat", "fusefat"], None, True,
     lambda w: image_fs(w, ["mkfs.vfat", "-F", "32"], lambda d, m: ["fusefat", "-o", "rw+", d, m], 64, block=False, fuse=True)),
    ("exfat (kernel)", ["mkfs.exfat"], "exfat", False,
     lambda w: image_fs(w, ["mkfs.exfat"], lambda d, m: ["mount", "-t", "exfat", d, m], 32)),
    ("exfat (exfat-fuse)", ["mkfs.exfat", "mount.exfat-fuse"], None, True,
     lambda w: image_fs(w, ["mkfs.exfat"], lambda d, m: ["mount.exfat-fuse", d, m], 32, fuse=True)),
    ("ntfs (ntfs-3g)", ["mkfs.ntfs", "ntfs-3g"], None, True,
     lambda w: image_fs(w, ["mkfs.ntfs", "-Q", "-F"], lambda d, m: ["ntfs-3g", d, m], 32, block=False, fuse=True)),
    ("sshfs", ["sshfs", "/usr/sbin/sshd", "ssh-keygen"], None, True, lambda w: ssh_folder(w)),
]


def unavailable(needs, kernel, fuse):
    if os.geteuid() != 0:
        return "not root"
    missing = [n for n in needs if not shutil.which(n)]
    if missing:
        return "missing " + ", ".join(missing)
    if kernel and not kernel_has(kernel):
        return "the kernel has no " + kernel
    if fuse and not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    return None


def main():
    failed = 0
    tested = 0
    for name, needs, kernel, fuse, mount in FILESYSTEMS:
        if ONLY and name.split()[0] not in ONLY and name not in ONLY:
            continue
        why = unavailable(needs, kernel, fuse)
        if why:
            print("SKIP %-20s %s" % (name, why))
            continue
        started = time.monotonic()
        problems = Problems()
        notes = []
        with tempfile.TemporaryDirectory(prefix="zd-fs-") as work:
            try:
                with mount(work) as root:
                    for scenario in SCENARIOS:
                        before = len(problems.found)
                        try:
                            note = scenario(root, problems, name)
                        except Exception as error:  # a scenario's own failure is a finding
                            problems.found.append("%s: %r" % (scenario.__name__, error))
                            note = None
                        if note:
                            notes.append("%s: %s" % (scenario.__name__, note))
                        for left in leftovers(root):
                            problems.found.append("%s left %s" % (scenario.__name__, left))
                        if len(problems.found) > before:
                            problems.found[before] = "[%s] %s" % (scenario.__name__, problems.found[before])
            except (RuntimeError, subprocess.TimeoutExpired) as error:
                if not problems.found:
                    print("SKIP %-20s cannot mount: %s" % (name, str(error).strip().splitlines()[-1] if str(error).strip() else error))
                    continue
                problems.found.append("unmount: %s" % error)
        tested += 1
        status = "FAIL" if problems.found else "ok  "
        print("%s %-20s %4.1f s%s" % (status, name, time.monotonic() - started,
                                      "".join("\n     (%s)" % n for n in notes)))
        for found in problems.found:
            print("     " + found)
        failed += bool(problems.found)
    print("%d file systems tested, %d failed" % (tested, failed))
    if tested == 0:
        return 77  # nothing could be mounted here: skipped
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
