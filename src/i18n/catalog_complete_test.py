#!/usr/bin/env python3
"""Every text the program passes to Tr() as a literal has its German entry in the catalog, so that
a German desktop never meets an English line among German ones.

    catalog_complete_test.py SRC_DIR
"""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1])
# A C++ string literal, possibly several side by side, which the compiler joins.
LITERALS = r'((?:"(?:[^"\\]|\\.)*"\s*)+)'


def joined(literals):
    return ''.join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals))


catalog = (src / 'i18n' / 'catalog_de.cpp').read_text(encoding='utf-8')
known = {joined(m.group(1)) for m in re.finditer(r'\{\s*' + LITERALS + ',', catalog)}
missing = []
for path in sorted(src.rglob('*.cpp')):
    if '_test' in path.name:
        continue
    text = path.read_text(encoding='utf-8', errors='replace')
    for m in re.finditer(r'\bTr\(\s*' + LITERALS, text):
        message = joined(m.group(1))
        if message not in known:
            line = text.count('\n', 0, m.start()) + 1
            missing.append(f'{path.relative_to(src)}:{line}: {message}')
if missing:
    print('these texts have no German entry in src/i18n/catalog_de.cpp:')
    print('\n'.join(missing))
    sys.exit(1)
print(f'every one of the Tr() texts has its German entry ({len(known)} entries)')
