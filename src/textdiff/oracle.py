"""Expected results for textdiff_test from Debian's python3-diff-match-patch.

Usage: oracle.py OUT.json TRACES_DIR

Writes {"cases": [...], "matches": [...]}. Each case holds three texts a, b, c, the diff time-out
in seconds (0: none, so that the results do not depend on the machine's speed), and what the
library makes of them: the diff of a and b without and with line mode, that diff after semantic
and after efficiency clean-up, the patches from a to b, and those patches applied to c. Each match
holds a text, a pattern, an expected place and where match_main finds the pattern.

The pairs are generated from fixed seeds, and taken from recorded editing sessions in TRACES_DIR.
"""

import gzip
import json
import random
import sys

import diff_match_patch

# Pieces the generated texts are made of: words, spaces and punctuation, line ends, and code
# points beyond ASCII (accented letters, combining marks, emoji with modifiers, CJK).
PIECES = (
    "the cat sat on a mat and then it ran off to see what was there".split()
    + [" ", " ", " ", ". ", ", ", "\n", "\n\n", "\r\n", "\t", "-", "(", ")", "#", "*"]
    + ["café", "e\u0301", "n\u0303o", "😀", "👍🏽", "漢字", "日本", "Ωmega", "ß", "\u00a0", "\u3000"]
)


def make_text(rng, pieces):
    return "".join(rng.choice(PIECES) for _ in range(pieces))


def mutate(rng, text, edits):
    """text with `edits` random insertions, deletions and replacements."""
    for _ in range(edits):
        at = int(rng.random() * (len(text) + 1))
        kind = rng.random()
        cut = int(rng.random() * 6) if kind < 0.66 else 0
        new = make_text(rng, 1 + int(rng.random() * 3)) if kind > 0.33 else ""
        text = text[:at] + new + text[at + cut:]
    return text


def mutate_lines(rng, text, edits):
    """text with whole lines inserted, deleted, duplicated or edited."""
    lines = text.split("\n")
    for _ in range(edits):
        at = int(rng.random() * len(lines))
        kind = rng.random()
        if kind < 0.25:
            del lines[at]
        elif kind < 0.5:
            lines.insert(at, make_text(rng, 8))
        elif kind < 0.75:
            lines.insert(at, lines[at])
        else:
            lines[at] = mutate(rng, lines[at], 2)
        if not lines:
            lines = [""]
    return "\n".join(lines)


def generated_cases():
    rng = random.Random(20240607)
    cases = [
        ("", "", ""), ("", "abc", ""), ("abc", "", "abc"), ("abc", "abc", "abd"),
        ("a", "b", "a"), ("cat", "cut", "the cat"), ("abcxxx", "xxxdef", "abcxxx"),
        ("xxxabc", "defxxx", "xxxabc"), ("😀a😀", "😀b😀", "😀a😀"), ("e\u0301", "e\u0300", "e\u0301"),
        ("aaaaaaaaaa", "aaaaaaaaaaaaaaa", "aaaaaaa"), ("a\n\nb\n", "a\n\nc\nb\n", "a\nb\n"),
        ("The cat.\nThe dog.", "The cat!\nA dog.", "The big cat.\nThe dog."),
        ("\x01\x02abc", "\x01\x02abd", "\x01\x02abc"),
    ]
    for i in range(160):
        a = make_text(rng, 2 + int(rng.random() * 40))
        b = mutate(rng, a, 1 + int(rng.random() * 4))
        c = mutate(rng, a, int(rng.random() * 3))
        cases.append((a, b, c))
    for i in range(60):
        a = "\n".join(make_text(rng, 6 + int(rng.random() * 10)) for _ in range(10 + int(rng.random() * 40)))
        b = mutate_lines(rng, a, 1 + int(rng.random() * 5))
        c = mutate(rng, a, 1 + int(rng.random() * 3))
        cases.append((a, b, c))
    for i in range(20):
        # Unrelated texts: diffs with many small edits.
        cases.append((make_text(rng, 30), make_text(rng, 30), make_text(rng, 30)))
    for i in range(30):
        # Long deletions and insertions, which patches cut into pieces; with two of them, the
        # second patch is not cut (the library only looks at the places the patches first had).
        a = make_text(rng, 160)
        b = a
        for _ in range(1 + i % 2):
            at = int(rng.random() * len(b))
            b = b[:at] + make_text(rng, int(rng.random() * 30)) + b[at + 40 + int(rng.random() * 80):]
        c = mutate(rng, a, 3)
        cases.append((a, b, c))
    return cases


def replay(path, stride, gap):
    """Pairs of texts from a recorded editing session: the text after every `stride`
    transactions and `gap` transactions later, while it is short enough for the Python library
    to diff quickly."""
    with gzip.open(path, "rt", encoding="utf-8") as f:
        trace = json.load(f)
    text = trace["startContent"]
    pairs = []
    older = None
    for i, txn in enumerate(trace["txns"]):
        for pos, delete, insert in txn["patches"]:
            text = text[:pos] + insert + text[pos + delete:]
        if i % stride == 0:
            older = text
        elif i % stride == gap:
            pairs.append((older, text))
        if len(pairs) == 12 or len(text) > 15000:
            break
    return pairs


def trace_cases(traces):
    rng = random.Random(7)
    cases = []
    for name, stride in (("sveltecomponent", 1500), ("rustcode", 800), ("seph-blog1", 3000)):
        for older, newer in replay(f"{traces}/{name}.json.gz", stride, 100):
            cases.append((older, newer, mutate(rng, older, 3)))
    return cases


def patch_json(p):
    return [p.start1, p.start2, p.length1, p.length2, p.diffs]


def expected(dmp, a, b, c, timeout):
    dmp.Diff_Timeout = timeout
    diff = dmp.diff_main(a, b, False)
    semantic = list(diff)
    dmp.diff_cleanupSemantic(semantic)
    efficiency = list(diff)
    dmp.diff_cleanupEfficiency(efficiency)
    patches = dmp.patch_make(a, b)
    text, applied = dmp.patch_apply(patches, c)
    return {
        "a": a, "b": b, "c": c, "timeout": timeout,
        "diff": diff,
        "diff_lines": dmp.diff_main(a, b, True),
        "semantic": semantic,
        "efficiency": efficiency,
        "patches": [patch_json(p) for p in patches],
        "patched": text,
        "applied": applied,
    }


def matches(dmp):
    rng = random.Random(99)
    out = []
    for _ in range(200):
        text = make_text(rng, 5 + int(rng.random() * 400))
        start = int(rng.random() * len(text))
        pattern = mutate(rng, text[start:start + 1 + int(rng.random() * 32)], int(rng.random() * 3))
        pattern = pattern[:32] or "x"
        loc = start + int(rng.random() * 200) - 100
        out.append([text, pattern, loc, dmp.match_main(text, pattern, loc)])
    for _ in range(60):
        # Long texts that repeat themselves: exact matches both within and beyond the distance
        # that still scores, on either side of the expected place.
        unit = make_text(rng, 1 + int(rng.random() * 6))
        text = mutate(rng, unit * (1 + 4000 // len(unit)), int(rng.random() * 8))
        start = int(rng.random() * len(text))
        pattern = mutate(rng, text[start:start + 1 + int(rng.random() * 32)], int(rng.random() * 3))
        pattern = pattern[:32] or "x"
        loc = start + int(rng.random() * 3000) - 1500
        out.append([text, pattern, loc, dmp.match_main(text, pattern, loc)])
    return out


def main():
    out_path, traces = sys.argv[1], sys.argv[2]
    dmp = diff_match_patch.diff_match_patch()
    cases = []
    for i, (a, b, c) in enumerate(generated_cases() + trace_cases(traces)):
        # Every third pair again with a time-out that is never reached, which turns the
        # half-match shortcut on.
        cases.append(expected(dmp, a, b, c, 0))
        if i % 3 == 0:
            cases.append(expected(dmp, a, b, c, 3600))
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump({"cases": cases, "matches": matches(dmp)}, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
