/*
 * Serializes charstrings into a complete CFF program, building each section as a byte string and
 * joining them in a fixed order. The Top DICT near the front holds absolute offsets of later
 * sections, so it is built twice: with zeros to learn its length, then with the offsets. That
 * works only while its length does not depend on the offsets. Input glyph k becomes id k + 1,
 * after .notdef.
 */
#include <cmath>
#include <cstdio>

#include "pdfrender/font/synth/synth.h"

namespace tavry::pdfrender::font::synth {

namespace {

void Byte(std::string& dst, int b) { dst += static_cast<char>(static_cast<uint8_t>(b)); }

void Be(std::string& dst, uint64_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) Byte(dst, (v >> shift) & 0xFF);
}

// An integer always in the five-byte form, so that the Top DICT keeps its length once its
// offsets are known.
void Fixed5(std::string& dst, int64_t v) {
  Byte(dst, 29);
  Be(dst, static_cast<uint32_t>(static_cast<int32_t>(v)), 4);
}

// Operands precede their operator. The matrix (12 7) is written only when upm is not 1000, the CFF
// default. The Private entry (18) takes a size, then an offset; the size 4 must equal the length
// of priv in CFF.
std::string TopDict(int upm, int64_t charset, int64_t charstrings, int64_t priv) {
  std::string d;
  if (upm != 1000) {
    const double s = 1.0 / upm;
    for (double v : {s, 0.0, 0.0, s, 0.0, 0.0}) AppendDictReal(d, v);
    Byte(d, 12);
    Byte(d, 7);
  }
  Fixed5(d, charset);
  Byte(d, 15);
  Fixed5(d, charstrings);
  Byte(d, 17);
  Fixed5(d, 4);
  Fixed5(d, priv);
  Byte(d, 18);
  return d;
}

}  // namespace

// Offsets count from the byte before the data, so entries of 3 and 5 bytes give 1, 4, 9. The last
// offset is the largest and sets the width of them all. An empty INDEX is its two-byte count
// alone.
void AppendIndex(std::string& dst, std::span<const std::string> entries) {
  Be(dst, entries.size(), 2);
  if (entries.empty()) return;
  uint64_t last = 1;
  for (const std::string& e : entries) last += e.size();
  const int size = last <= 0xFF ? 1 : last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
  Byte(dst, size);
  uint64_t off = 1;
  Be(dst, off, size);
  for (const std::string& e : entries) {
    off += e.size();
    Be(dst, off, size);
  }
  for (const std::string& e : entries) dst += e;
}

void AppendDictInt(std::string& dst, int64_t v) {
  if (v >= -107 && v <= 107) {
    Byte(dst, static_cast<int>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    // 1000 leaves 892 after subtracting 108 and becomes the bytes 250 and 124.
    Byte(dst, static_cast<int>(247 + (v - 108) / 256));
    Byte(dst, static_cast<int>((v - 108) % 256));
  } else if (v >= -1131 && v <= -108) {
    Byte(dst, static_cast<int>(251 + (-v - 108) / 256));
    Byte(dst, static_cast<int>((-v - 108) % 256));
  } else if (v >= -32768 && v <= 32767) {
    Byte(dst, 28);
    Be(dst, static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
  } else {
    Fixed5(dst, v);
  }
}

// Packs the decimal text two nibbles to a byte, with F as the end mark and a second F where the
// last byte needs filling: 0.5 gives 0A 5F, 0.25 gives 0A 25 FF.
void AppendDictReal(std::string& dst, double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10G", v);
  std::vector<int> nibbles;
  for (const char* c = text; *c != '\0'; c++) {
    if (*c >= '0' && *c <= '9') {
      nibbles.push_back(*c - '0');
    } else if (*c == '.') {
      nibbles.push_back(0xA);
    } else if (*c == 'E') {
      if (c[1] == '-') {
        nibbles.push_back(0xC);
        c++;
      } else {
        nibbles.push_back(0xB);
        if (c[1] == '+') c++;
      }
    } else if (*c == '-') {
      nibbles.push_back(0xE);
    }
  }
  nibbles.push_back(0xF);
  if (nibbles.size() % 2 == 1) nibbles.push_back(0xF);
  Byte(dst, 30);
  for (size_t i = 0; i < nibbles.size(); i += 2) Byte(dst, nibbles[i] << 4 | nibbles[i + 1]);
}

std::string CFF(std::span<const Glyph> glyphs, int upm) {
  std::string name_index, string_index, gsubr_index, charset, charstrings;
  const std::string name[] = {"F"};
  AppendIndex(name_index, name);
  std::vector<std::string> strings;
  std::vector<std::string> chars = {std::string("\x8b\x0e")};
  for (size_t k = 0; k < glyphs.size(); k++) {
    strings.push_back("g" + std::to_string(k + 1));
    chars.push_back(glyphs[k].chars);
  }
  AppendIndex(string_index, strings);
  AppendIndex(gsubr_index, {});
  if (glyphs.empty()) {
    Byte(charset, 0);
  } else {
    // Format 2 covers the glyphs with one range of string ids from 391, the first after the CFF
    // standard strings, so string_index must list the names in glyph order. The count leaves out
    // the range's first glyph and would wrap for an empty list.
    Byte(charset, 2);
    Be(charset, 391, 2);
    Be(charset, glyphs.size() - 1, 2);
  }
  AppendIndex(charstrings, chars);
  const std::string priv = "\x8b\x15\x8b\x14";

  std::string top_index;
  const std::string sizing[] = {TopDict(upm, 0, 0, 0)};
  AppendIndex(top_index, sizing);
  const auto charset_at = static_cast<int64_t>(4 + name_index.size() + top_index.size() +
                                               string_index.size() + gsubr_index.size());
  const auto charstrings_at = charset_at + static_cast<int64_t>(charset.size());
  const auto priv_at = charstrings_at + static_cast<int64_t>(charstrings.size());
  top_index.clear();
  const std::string top[] = {TopDict(upm, charset_at, charstrings_at, priv_at)};
  AppendIndex(top_index, top);

  const std::string header("\x01\x00\x04\x04", 4);
  return header + name_index + top_index + string_index + gsubr_index + charset + charstrings +
         priv;
}

}  // namespace tavry::pdfrender::font::synth
