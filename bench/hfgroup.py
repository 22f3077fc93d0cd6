#!/usr/bin/env python3
"""Measures a group of commands with hyperfine, interleaved: every round
runs each command once (after a fresh --prepare), so a slow moment of this
shared machine hits all of them alike. The first rounds are warm-up and
are not counted. Prints min and median of each command, and the ratios of
the named pairs on both.

  hfgroup.py --prepare CMD --runs N --warmup W \\
      name1='command 1' name2='command 2' ... -- ratio-label=a/b:target ...
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile


def main(argv):
    prepare, runs, warmup = None, 5, 1
    commands, ratios = [], []
    args = iter(argv)
    in_ratios = False
    for arg in args:
        if arg == "--prepare":
            prepare = next(args)
        elif arg == "--runs":
            runs = int(next(args))
        elif arg == "--warmup":
            warmup = int(next(args))
        elif arg == "--":
            in_ratios = True
        elif in_ratios:
            label, rest = arg.split("=", 1)
            pair, target = rest.split(":", 1)
            a, b = pair.split("/")
            ratios.append((label, a, b, target))
        else:
            name, command = arg.split("=", 1)
            commands.append((name, command))

    times = {name: [] for name, _ in commands}
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "round.json")
        for round_ in range(warmup + runs):
            call = ["hyperfine", "--runs", "1", "--style", "none", "--export-json", out]
            if prepare:
                call += ["--prepare", prepare]
            for name, command in commands:
                call += ["-n", name, command]
            subprocess.run(call, check=True, stdout=subprocess.DEVNULL)
            if round_ < warmup:
                continue
            for result in json.load(open(out))["results"]:
                times[result["command"]].append(result["times"][0])

    stats = {}
    for name, _ in commands:
        t = times[name]
        stats[name] = (min(t), statistics.median(t))
        print(f"  {name:<28} min {stats[name][0]:7.3f} s   median {stats[name][1]:7.3f} s   ({len(t)} runs)")
    for label, a, b, target in ratios:
        ra = stats[a][0] / stats[b][0]
        rm = stats[a][1] / stats[b][1]
        print(f"  {label:<44} min {ra:5.2f}   median {rm:5.2f}   (target <= {target})")


if __name__ == "__main__":
    main(sys.argv[1:])
