#!/usr/bin/python3
# Prints the unhinted outline points FreeType gives glyphs at 64 ppem (4096 units per em in 26.6),
# sheared and then emboldened as asked, one line a glyph: "gid x y x y ...". The synthetic-style
# test compares its own points with these.
# usage: freetype_points.py FONT SHEAR LEVEL GID...
import ctypes
import sys

import freetype
import freetype.raw as raw


def main():
    path, shear, level = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    face = freetype.Face(path)
    face.set_char_size(64 * 64, 0, 72, 72)
    for gid in map(int, sys.argv[4:]):
        face.load_glyph(gid, freetype.FT_LOAD_NO_HINTING | freetype.FT_LOAD_NO_BITMAP)
        outline = ctypes.byref(face.glyph.outline._FT_Outline)
        if shear:
            raw.FT_Outline_Transform(outline, ctypes.byref(freetype.FT_Matrix(0x10000, shear, 0,
                                                                              0x10000)))
        if level:
            raw.FT_Outline_EmboldenXY(outline, level, level)
        points = face.glyph.outline.points
        print(gid, " ".join(f"{x} {y}" for x, y in points))


main()
