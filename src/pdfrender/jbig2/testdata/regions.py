#!/usr/bin/env python3
"""Splits standalone JBIG2 files into their segments and prints, as one JSON line per file named on
the command line, the page and the region segments the decoding procedures can decode without
symbols: generic, refinement, pattern dictionary and halftone segments, with each one's parameters
and the offset of its data in the file. Test-only: the tests decode and compose the regions and
compare the page with an independent decoder's. A file that needs other segments gets
{"unsupported": reason}."""
import json
import struct
import sys


def u32(b, o):
    return struct.unpack_from(">I", b, o)[0]


def s32(b, o):
    return struct.unpack_from(">i", b, o)[0]


def region_info(b, o):
    w, h, x, y = struct.unpack_from(">IIII", b, o)
    return {"w": w, "h": h, "x": x, "y": y, "op": b[o + 16] & 7}


def unknown_length(b, start, mmr):
    # An immediate generic region of unknown length ends in 00 00 (MMR) or FF AC, then a row count.
    marker = b"\x00\x00" if mmr else b"\xff\xac"
    i = b.find(marker, start)
    while i >= 0 and i + 6 > len(b):
        i = -1
    if i < 0:
        raise ValueError("end of unknown-length region not found")
    return i + 2 + 4 - start


def headers(b):
    if b[:8] != b"\x97JB2\r\n\x1a\n":
        raise ValueError("not a standalone file")
    flags = b[8]
    o = 9 if flags & 2 else 13
    sequential = flags & 1
    segs = []
    while o < len(b):
        num = u32(b, o)
        sflags = b[o + 4]
        o += 5
        count = b[o] >> 5
        if count == 7:
            count = u32(b, o) & 0x1FFFFFFF
            o += 4 + (count + 8) // 8
        else:
            o += 1
        size = 1 if num <= 256 else 2 if num <= 65536 else 4
        refs = []
        for _ in range(count):
            refs.append(int.from_bytes(b[o:o + size], "big"))
            o += size
        o += 4 if sflags & 0x40 else 1
        length = u32(b, o)
        o += 4
        seg = {"num": num, "type": sflags & 0x3F, "refs": refs, "length": length}
        segs.append(seg)
        if sequential:
            seg["offset"] = o
            if length == 0xFFFFFFFF:
                mmr = b[o + 17] & 1
                seg["length"] = unknown_length(b, o + 18, mmr)
            o += seg["length"]
        if seg["type"] == 51:
            break
    if not sequential:
        for seg in segs:
            seg["offset"] = o
            o += seg["length"]
    return segs


def describe(b, seg):
    t, o = seg["type"], seg["offset"]
    end = o + seg["length"]
    out = {"num": seg["num"], "refs": seg["refs"], "end": end}
    if t == 48:
        w, h = u32(b, o), u32(b, o + 4)
        f = b[o + 16]
        out.update(kind="page", w=w, h=h, default_pixel=(f >> 2) & 1,
                   striped=h == 0xFFFFFFFF)
    elif t in (36, 38, 39):
        out.update(kind="generic", immediate=t != 36, **region_info(b, o))
        f = b[o + 17]
        mmr, template = f & 1, (f >> 1) & 3
        out.update(mmr=mmr, template=template, tpgdon=(f >> 3) & 1)
        p = o + 18
        at = []
        if not mmr:
            n = 8 if template == 0 else 2
            at = [struct.unpack_from("b", b, p + i)[0] for i in range(n)]
            p += n
        out.update(at=at + [0] * (8 - len(at)), data=p)
    elif t in (40, 42, 43):
        out.update(kind="refine", immediate=t != 40, **region_info(b, o))
        f = b[o + 17]
        template = f & 1
        out.update(template=template, tpgron=(f >> 1) & 1)
        p = o + 18
        at = [0, 0, 0, 0]
        if template == 0:
            at = [struct.unpack_from("b", b, p + i)[0] for i in range(4)]
            p += 4
        out.update(at=at, data=p)
    elif t == 16:
        f = b[o]
        out.update(kind="patterns", mmr=f & 1, template=(f >> 1) & 3, pw=b[o + 1], ph=b[o + 2],
                   graymax=u32(b, o + 3), data=o + 7)
    elif t in (20, 22, 23):
        out.update(kind="halftone", immediate=t != 20, **region_info(b, o))
        f = b[o + 17]
        p = o + 18
        gw, gh, gx, gy = u32(b, p), u32(b, p + 4), s32(b, p + 8), s32(b, p + 12)
        rx, ry = struct.unpack_from(">HH", b, p + 16)
        out.update(mmr=f & 1, template=(f >> 1) & 3, skip=(f >> 3) & 1, combop=(f >> 4) & 7,
                   defpixel=(f >> 7) & 1, gw=gw, gh=gh, gx=gx, gy=gy, rx=rx, ry=ry, data=p + 20)
    elif t == 50:
        out.update(kind="stripe", row=u32(b, o))
    elif t in (49, 51, 52, 53, 62):
        return None
    else:
        raise ValueError("segment type %d" % t)
    return out


def listing(path):
    b = open(path, "rb").read()
    try:
        segs = headers(b)
        items = [d for d in (describe(b, s) for s in segs) if d]
    except (ValueError, struct.error, IndexError) as e:
        return {"unsupported": str(e)}
    pages = [d for d in items if d["kind"] == "page"]
    if len(pages) != 1:
        return {"unsupported": "%d pages" % len(pages)}
    return {"segments": items}


def main():
    for path in sys.argv[1:]:
        print(json.dumps(listing(path)))


if __name__ == "__main__":
    main()
