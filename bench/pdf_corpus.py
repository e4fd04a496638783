#!/usr/bin/env python3
"""Writes a PDF of about the size asked for (fonts, annotations, pages with content streams,
arrays of numbers and strings), for the PDF syntax benchmarks to run through `qpdf --qdf`.
Usage: pdf_corpus.py OUT MEGABYTES [OPERATOR_LINES [MAX_PAGES]]: each page's content has about
OPERATOR_LINES lines (default 16: a file of objects; a few hundred: pages as producers write
them, mostly stream data); MAX_PAGES stops the file short of its size at that many pages."""
import random
import sys

out_path, megabytes = sys.argv[1], int(sys.argv[2])
lines = int(sys.argv[3]) if len(sys.argv) > 3 else 16
max_pages = int(sys.argv[4]) if len(sys.argv) > 4 else None
rng = random.Random(68)
objects = []  # bodies, object n + 1 at index n


def add(body):
    objects.append(body)
    return len(objects)


def content():
    ops = []
    for _ in range(rng.randrange(lines // 4, lines * 3 // 4)):
        x, y = rng.uniform(0, 600), rng.uniform(0, 800)
        ops.append('BT /F%d %d Tf %.2f %.2f Td [(Word) -%d (s and more) %d (text)] TJ ET'
                   % (rng.randrange(8), rng.randrange(6, 20), x, y, rng.randrange(300),
                      rng.randrange(99)))
        ops.append('%.3f %.3f %.3f rg %.1f %.1f %.1f %.1f re f' % (
            rng.random(), rng.random(), rng.random(), x, y, rng.uniform(1, 90), rng.uniform(1, 90)))
    return '\n'.join(ops)


add('<< /Type /Catalog /Pages 2 0 R >>')
add('PAGES')
fonts = [add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica%d /Encoding /WinAnsiEncoding '
             '/FirstChar 32 /LastChar 126 /Widths [%s] >>'
             % (i, ' '.join(str(rng.randrange(200, 900)) for _ in range(95)))) for i in range(8)]
resources = add('<< /Font << %s >> /ProcSet [/PDF /Text] >>'
                % ' '.join('/F%d %d 0 R' % (i, f) for i, f in enumerate(fonts)))
pages, size = [], 0
while size < megabytes << 20 and (max_pages is None or len(pages) < max_pages):
    annots = []
    for _ in range(rng.randrange(2, 10)):
        rect = ' '.join('%.4f' % rng.uniform(0, 800) for _ in range(4))
        annots.append(add('<< /Type /Annot /Subtype /Link /Rect [%s] /Border [0 0 %d] '
                          '/C [%.3f %.3f %.3f] /A << /S /URI /URI (https://example.org/%d\\)x) >> '
                          '/NM <%032x> /F 4 >>' % (rect, rng.randrange(3), rng.random(),
                                                   rng.random(), rng.random(),
                                                   rng.randrange(10**6), rng.getrandbits(128))))
    data = content()
    stream = add('<< /Length %d >>\nstream\n%s\nendstream' % (len(data), data))
    pages.append(add('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources %d 0 R '
                     '/Contents %d 0 R /Annots [%s] >>'
                     % (resources, stream, ' '.join('%d 0 R' % a for a in annots))))
    size += sum(len(objects[a - 1]) for a in annots) + len(objects[stream - 1]) + 200
objects[1] = '<< /Type /Pages /Count %d /Kids [%s] >>' % (
    len(pages), ' '.join('%d 0 R' % p for p in pages))

with open(out_path, 'wb') as f:
    f.write(b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n')
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(f.tell())
        f.write(('%d 0 obj\n%s\nendobj\n' % (n, body)).encode('latin-1'))
    xref = f.tell()
    f.write(('xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)).encode())
    for off in offsets:
        f.write(('%010d 00000 n \n' % off).encode())
    f.write(('trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n'
             % (len(objects) + 1, xref)).encode())
