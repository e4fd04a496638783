"""Expected lines for line_diff_test from Debian's python3-diff-match-patch, in line mode.

Usage: line_diff_oracle.py OUT.json

Writes {"cases": [{"a", "b", "added", "removed"}]}: pairs of generated texts (fixed seeds; lines
edited, inserted, deleted, moved and blanked, with long lines and text beyond ASCII), and the lines
the library's line-mode diff (no time-out) inserts and deletes, each trimmed of Unicode white space,
blank ones left out, cut at 240 code points followed by "…".
"""

import json
import random
import sys

import diff_match_patch

WHITE = "\t\n\v\f\r \u0085\u00a0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + \
    "\u2028\u2029\u202f\u205f\u3000"
WORDS = "the cat sat on a mat café 漢字 😀 Ωmega e\u0301".split() + ["  ", "\t", "\u00a0"]


def make_line(rng):
    if rng.random() < 0.15:
        return rng.choice(["", "   ", "\t"])
    n = 300 if rng.random() < 0.05 else int(rng.random() * 8)
    return " ".join(rng.choice(WORDS) for _ in range(n))


def edit(rng, lines):
    lines = list(lines)
    for _ in range(1 + int(rng.random() * 6)):
        at = int(rng.random() * (len(lines) + 1))
        kind = rng.random()
        if kind < 0.3:
            lines.insert(at, make_line(rng))
        elif kind < 0.5 and lines:
            del lines[min(at, len(lines) - 1)]
        elif kind < 0.7 and lines:
            lines[min(at, len(lines) - 1)] += " " + rng.choice(WORDS)
        elif kind < 0.85 and lines:
            moved = lines.pop(min(at, len(lines) - 1))
            lines.insert(int(rng.random() * (len(lines) + 1)), moved)
        else:
            lines[at:at] = [make_line(rng) for _ in range(3)]
    return lines


def listed(segment):
    out = []
    for line in segment.split("\n"):
        line = line.strip(WHITE)
        if not line:
            continue
        out.append(line[:240] + "…" if len(line) > 240 else line)
    return out


def main():
    dmp = diff_match_patch.diff_match_patch()
    dmp.Diff_Timeout = 0
    cases = []
    for seed in range(300):
        rng = random.Random(seed)
        before = [make_line(rng) for _ in range(int(rng.random() * 30))]
        after = edit(rng, before)
        a = "\n".join(before) + ("\n" if rng.random() < 0.5 else "")
        b = "\n".join(after) + ("\n" if rng.random() < 0.5 else "")
        chars1, chars2, table = dmp.diff_linesToChars(a, b)
        diffs = dmp.diff_main(chars1, chars2, False)
        dmp.diff_charsToLines(diffs, table)
        added, removed = [], []
        for op, text in diffs:
            if op == dmp.DIFF_INSERT:
                added += listed(text)
            elif op == dmp.DIFF_DELETE:
                removed += listed(text)
        cases.append({"a": a, "b": b, "added": added, "removed": removed})
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        json.dump({"cases": cases}, f, ensure_ascii=False)


main()
