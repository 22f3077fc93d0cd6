#!/usr/bin/env python3
"""zaridev's patterns against Python's re, applied line by line.

Every combination of literal or regular-expression pairs, case kept or
ignored (-i), any match or whole words only (-w), in files of UTF-8,
Windows-1252, UTF-16 LE and BE, with LF or CR LF line ends, each run with
the line ends kept and with --crlf: the dry run's counts and diff and the
real run's bytes must equal what Python's re makes of the same lines.

    pattern_test.py ZARIDEV
"""
import itertools
import os
import re
import subprocess
import sys
import tempfile

ZARIDEV = sys.argv[1]

# Every text fits into Windows-1252, so that each file says the same.
LINES = [
    "Herr Müller kam.",
    "HERR MÜLLER ging, müllerin blieb.",
    "Frau Jürgen-Müller, x_müller, 2müller, ßmüller, Müller2.",
    "Straße und STRASSE; STRAßE.",
    "Name, Vorname; Übel, Ärger",
    "Über über ÜBER (x) (X) überall",
    "Preis $1 kostet 12 €",
    "  ",
    "",
    "Ende ohne Treffer",
]

# The pairs, in order: each works on what the ones before it left.
PAIRS = {
    False: [  # plain texts, their special characters included
        ("müller", "Schulz"),
        ("über", "über über"),  # what a pair brings in is not searched again
        ("Straße", "Weg"),
        (".", "!"),
        ("(x)", "[x]"),
        ("Preis $1", "Kosten $2"),
    ],
    True: [  # regular expressions
        (r"(\w+), (\w+)", "$2 $1"),
        (r"m(ü)ller", "M${1}LLER"),
        (r"(?P<vor>Herr|Frau) (?P<name>\w+)", "${name}, ${vor}"),
        (r"\d+", "<$0>"),
        (r"\s+$", ""),
        (r"(?=ü)", "^"),
        (r"ß", "ss"),
        (r"Preis", "€$$"),
        (r"e*", "-"),
    ],
}

ENCODINGS = {  # file name part: how the text becomes bytes
    "u8": lambda text: text.encode("utf-8"),
    "w1252": lambda text: text.encode("cp1252"),
    "u16le": lambda text: b"\xff\xfe" + text.encode("utf-16-le"),
    "u16be": lambda text: b"\xfe\xff" + text.encode("utf-16-be"),
}


def expand(template, match):
    """$1, ${1}, $name, ${name}, $$ as zaridev reads them."""
    def group(m):
        if m.group(0) == "$$":
            return "$"
        name = m.group(1) or m.group(2)
        value = match.group(int(name) if name.isdigit() else name)
        return value or ""
    return re.sub(r"\$\$|\$\{(\w+)\}|\$(\w+)", group, template)


def reference(line, pairs, regex, ignore_case, word):
    """The line after every pair, and the replacements made."""
    count = 0
    for search, replace in pairs:
        pattern = search if regex else re.escape(search)
        if word:
            pattern = r"(?<!\w)(?:" + pattern + r")(?!\w)"
        flags = re.IGNORECASE if ignore_case else 0
        if regex:
            line, n = re.subn(pattern, lambda m, r=replace: expand(r, m), line, flags=flags)
        else:
            line, n = re.subn(pattern, lambda m, r=replace: r, line, flags=flags)
        count += n
    return line, count


def file_lines(end):
    """The lines with their ends: the LF file lacks one at its very end."""
    ends = [end] * len(LINES)
    if end == "\n":
        ends[-1] = ""
    return list(zip(LINES, ends))


def expected(end, crlf, pairs, regex, ignore_case, word):
    """The text of the file after the run, its replacements and its changes."""
    text, total, changes = "", 0, []
    for number, (line, line_end) in enumerate(file_lines(end), 1):
        after, n = reference(line, pairs, regex, ignore_case, word)
        total += n
        if after != line:
            changes.append((number, line, after))
        text += after + ("\r\n" if crlf else line_end)
    return text, total, changes


def parse_dry_run(out):
    """Per file: its replacements and its diff as (number, before, after)."""
    counts, diffs, current, number, before = {}, {}, None, 0, None
    for raw in out.split(b"\n"):
        line = raw[:-1] if raw.endswith(b"\r") else raw
        head = re.match(rb"^(\S+\.txt): (\d+) Ersetzung", line)
        if head:
            counts[head.group(1).decode()] = int(head.group(2))
        elif line.startswith(b"--- "):
            current = os.path.basename(line[4:].decode())
            diffs[current] = []
        elif line.startswith(b"+++ "):
            pass
        elif line.startswith(b"@@ -"):
            number = int(line.split()[1][1:])
        elif current and line.startswith(b"-"):
            before = line[1:]
        elif current and line.startswith(b"+"):
            diffs[current].append((number, before, line[1:]))
    return counts, diffs


def total_of(out):
    match = re.search(rb", (\d+) Ersetzung", out)
    return int(match.group(1)) if match else None


def run(folder, args):
    return subprocess.run([ZARIDEV, "replace", folder, "*.txt", *args, "--no-backup"],
                          capture_output=True, check=False)


def main():
    failures, rows = [], 0
    for regex, ignore_case, word, crlf in itertools.product([False, True], repeat=4):
        pairs = PAIRS[regex]
        options = (["-E"] if regex else []) + (["-i"] if ignore_case else []) + \
                  (["-w"] if word else []) + (["--crlf"] if crlf else [])
        pair_args = [a for s, r in pairs for a in ("-s", s, "-r", r)]
        with tempfile.TemporaryDirectory() as folder:
            want = {}
            for (kind, encode), (end_name, end) in itertools.product(ENCODINGS.items(),
                                                                     [("lf", "\n"), ("crlf", "\r\n")]):
                name = f"{kind}-{end_name}.txt"
                original = "".join(line + e for line, e in file_lines(end))
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(encode(original))
                want[name] = (kind, encode, expected(end, crlf, pairs, regex, ignore_case, word))

            dry = run(folder, options + pair_args + ["-n", "--diff", "-v"])
            counts, diffs = parse_dry_run(dry.stdout)
            real = run(folder, options + pair_args)
            row = " ".join(options) or "(plain)"
            if dry.returncode != 0 or real.returncode != 0:
                failures.append(f"{row}: exit {dry.returncode}/{real.returncode}: {dry.stderr!r} {real.stderr!r}")
                continue
            total = 0
            for name, (kind, encode, (text, count, changes)) in sorted(want.items()):
                rows += 1
                total += count
                where = f"{row} {name}"
                with open(os.path.join(folder, name), "rb") as f:
                    got = f.read()
                if got != encode(text):
                    failures.append(f"{where}: file\n  got  {got!r}\n  want {encode(text)!r}")
                if counts.get(name, 0) != count:
                    failures.append(f"{where}: dry run counts {counts.get(name)}, want {count}")
                # The diff shows every file's lines in UTF-8.
                shown = [(n, b.decode(), a.decode()) for n, b, a in diffs.get(name, [])]
                if shown != changes:
                    failures.append(f"{where}: dry run diff\n  got  {shown}\n  want {changes}")
            if total == 0:
                failures.append(f"{row}: no replacement at all: the row tests nothing")
            if total_of(dry.stdout) != total or total_of(real.stdout) != total:
                failures.append(f"{row}: totals dry {total_of(dry.stdout)}, real {total_of(real.stdout)}, "
                                f"want {total}")
    for failure in failures:
        print("FAIL", failure)
    print(f"{rows} rows, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
