"""Times python3-diff-match-patch on the texts of bench_textdiff, for comparison.

Usage: /usr/bin/python3 bench/textdiff_baseline.py [SHARED_DIR]
"""

import gzip
import json
import sys
import timeit

import diff_match_patch


def final_text(shared, trace):
    with gzip.open(f"{shared}/bench-data/editing-traces/{trace}.json.gz", "rt", encoding="utf-8") as f:
        return json.load(f)["endContent"]


def replace(s, where, cut, new):
    at = int(where * len(s))
    return s[:at] + new + s[at + cut:]


def main():
    shared = sys.argv[1] if len(sys.argv) > 1 else "../shared"
    base = (final_text(shared, "seph-blog1") + final_text(shared, "rustcode"))[:100000]
    edited = replace(base, 0.85, 0, "\nA new line 😀.\n")
    edited = replace(edited, 0.60, 12, "replacement")
    edited = replace(edited, 0.35, 30, "")
    edited = replace(edited, 0.10, 0, "NEW WORDS, café ")
    other = replace(base, 0.50, 0, "other device ")
    dmp = diff_match_patch.diff_match_patch()

    def semantic():
        diffs = dmp.diff_main(base, edited, False)
        dmp.diff_cleanupSemantic(diffs)

    def no_deadline():
        dmp.Diff_Timeout = 0
        dmp.diff_main(base, edited, False)
        dmp.Diff_Timeout = 1.0

    runs = {
        "BM_Diff100KB/lines:0": lambda: dmp.diff_main(base, edited, False),
        "BM_Diff100KB/lines:1": lambda: dmp.diff_main(base, edited, True),
        "BM_Diff100KBNoDeadline": no_deadline,
        "BM_DiffSemantic100KB": semantic,
        "BM_PatchMerge100KB": lambda: dmp.patch_apply(dmp.patch_make(base, edited), other),
    }
    for name, run in runs.items():
        number = 5
        best = min(timeit.repeat(run, number=number, repeat=5)) / number
        print(f"{name:28s} {best * 1e6:12.0f} us")


if __name__ == "__main__":
    main()
