#!/usr/bin/python3
"""Gathers test models into a folder the dev node serves (served/MODEL/FILE) and writes the model
table of those files (test.models, lines "MODEL FILE SIZE SHA256"), for the builds and tests that
deliver models from a dev node.

Usage: test_table.py OUT_DIR MODEL FILE SOURCE [MODEL FILE SOURCE ...]
"""
import hashlib
import os
import shutil
import sys


def main(out, entries):
    served = os.path.join(out, "served")
    lines = ["# Test models served by tavry-devnode --models " + served + "\n"]
    for model, name, source in entries:
        folder = os.path.join(served, model)
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, name)
        shutil.copyfile(source, target)
        digest = hashlib.sha256()
        with open(target, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        lines.append("%s %s %d %s\n" % (model, name, os.path.getsize(target), digest.hexdigest()))
    with open(os.path.join(out, "test.models.tmp"), "w") as f:
        f.writelines(lines)
    os.replace(os.path.join(out, "test.models.tmp"), os.path.join(out, "test.models"))


if __name__ == "__main__":
    args = sys.argv[2:]
    if not args or len(args) % 3:
        sys.exit("usage: test_table.py OUT_DIR MODEL FILE SOURCE [MODEL FILE SOURCE ...]")
    main(sys.argv[1], [args[i:i + 3] for i in range(0, len(args), 3)])
