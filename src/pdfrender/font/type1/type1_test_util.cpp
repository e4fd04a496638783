/*
 * Builds small Type 1 programs in memory for the tests. Assemble turns readable charstring words
 * into bytes, which a ProgramSpec carries by glyph and subroutine. PrivatePart writes these out as
 * PostScript text, encrypting each charstring on its own, and Wrap encrypts that whole text a
 * second time and packs it as PFB, binary PFA or hexadecimal PFA. The lead-in of the outer layer
 * is not part of PrivatePart: Pfa, Pfb and EexecCipher put eexec_lead in front, and a test that
 * calls Encrypt or Wrap directly must supply its own.
 */
#include "pdfrender/font/type1/type1_test_util.h"

#include <fmt/format.h>

#include <map>
#include <sstream>
#include <stdexcept>

namespace tavry::pdfrender::font::type1::testing {
namespace {

// Operators of two bytes are stored as 1200 plus their second byte: seac is 1206 and is written as
// 12, 6.
const std::map<std::string, int, std::less<>>& Ops() {
  static const std::map<std::string, int, std::less<>> ops = {
      {"hstem", 1},
      {"vstem", 3},
      {"vmoveto", 4},
      {"rlineto", 5},
      {"hlineto", 6},
      {"vlineto", 7},
      {"rrcurveto", 8},
      {"closepath", 9},
      {"callsubr", 10},
      {"return", 11},
      {"hsbw", 13},
      {"endchar", 14},
      {"rmoveto", 21},
      {"hmoveto", 22},
      {"vhcurveto", 30},
      {"hvcurveto", 31},
      {"dotsection", 1200},
      {"vstem3", 1201},
      {"hstem3", 1202},
      {"seac", 1206},
      {"sbw", 1207},
      {"div", 1212},
      {"callothersubr", 1216},
      {"pop", 1217},
      {"setcurrentpoint", 1233},
  };
  return ops;
}

// Picks the shortest form that holds v, unless long_form asks for five bytes. One byte covers -107
// to 107, so 0 becomes 139. Two bytes cover 108 to 1131 on either side of zero: 1131 - 108 = 1023
// gives 250, 255, and -1131 gives 254, 255.
void PutInt(std::string& out, int64_t v, bool long_form) {
  if (!long_form && v >= -107 && v <= 107) {
    out.push_back(static_cast<char>(v + 139));
  } else if (!long_form && v >= 108 && v <= 1131) {
    v -= 108;
    out.push_back(static_cast<char>(247 + v / 256));
    out.push_back(static_cast<char>(v % 256));
  } else if (!long_form && v >= -1131 && v <= -108) {
    v = -v - 108;
    out.push_back(static_cast<char>(251 + v / 256));
    out.push_back(static_cast<char>(v % 256));
  } else {
    // The long form is 255 and then four bytes, highest first: 100000 becomes 255, 0, 1, 134, 160.
    auto u = static_cast<uint32_t>(static_cast<int32_t>(v));
    out.push_back(static_cast<char>(255));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(u >> s));
  }
}

// The count is of the stored bytes, lead-in included, and exactly one space separates RD from the
// data. An empty charstring with a lenIV of 4 therefore starts "4 RD ".
std::string Counted(std::string_view bytes) {
  return fmt::format("{} RD ", bytes.size()) + std::string(bytes);
}

std::string EncryptString(const ProgramSpec& spec, const std::string& plain) {
  // Only a negative lenIV means plain storage. With 0 the string is still encrypted, just without
  // lead-in bytes.
  if (spec.len_iv < 0) return plain;
  return Encrypt(std::string(static_cast<size_t>(spec.len_iv), 'L') + plain, 4330);
}

std::string Trailer() {
  std::string out;
  for (int i = 0; i < 8; i++) out += std::string(64, '0') + "\n";
  return out + "cleartomark\n";
}

// The length is written lowest byte first: 300 becomes 2C 01 00 00 in hexadecimal.
std::string Segment(int type, std::string_view data) {
  std::string out = {static_cast<char>(0x80), static_cast<char>(type)};
  auto n = static_cast<uint32_t>(data.size());
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>(n >> s));
  return out + std::string(data);
}

}  // namespace

std::string Encrypt(std::string_view plain, uint16_t r) {
  std::string out(plain.size(), '\0');
  for (size_t i = 0; i < plain.size(); i++) {
    auto c = static_cast<uint8_t>(static_cast<uint8_t>(plain[i]) ^ (r >> 8));
    out[i] = static_cast<char>(c);
    // The key moves on with the cipher byte, not the plain one, so a reader can follow it from the
    // stored bytes. The cast keeps the low 16 bits, which the cipher relies on.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

std::string Assemble(std::string_view program) {
  std::string out;
  std::istringstream words{std::string(program)};
  for (std::string w; words >> w;) {
    // Operator names are tried first; "esc:" then gives a two-byte operator by number, even one
    // that Ops doesn't list.
    if (auto it = Ops().find(w); it != Ops().end()) {
      if (it->second >= 1200) out.push_back(12);
      out.push_back(static_cast<char>(it->second % 1200));
    } else if (w.starts_with("esc:")) {
      out.push_back(12);
      out.push_back(static_cast<char>(std::stoi(w.substr(4))));
    } else if (w.starts_with("i32:")) {
      PutInt(out, std::stoll(w.substr(4)), true);
    } else {
      size_t used = 0;
      int64_t v = std::stoll(w, &used);
      // stoll stops at the first character that is no digit, so "12x" would pass as 12 without
      // this check. A word with no leading number makes stoll itself throw.
      if (used != w.size()) throw std::invalid_argument("Assemble: unknown word " + w);
      PutInt(out, v, false);
    }
  }
  return out;
}

std::string PrivatePart(const ProgramSpec& spec) {
  std::string out =
      "dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} "
      "executeonly def\n";
  // A reader that finds no lenIV assumes 4, so a spec with any other len_iv must set write_len_iv
  // too, unless the mismatch is wanted.
  if (spec.write_len_iv) out += fmt::format("/lenIV {} def\n", spec.len_iv);
  if (!spec.subrs.empty()) {
    out += fmt::format("/Subrs {} array\n", spec.subrs.size());
    for (size_t i = 0; i < spec.subrs.size(); i++) {
      // An absent subroutine leaves a gap: it still counts in the array size, and those after it
      // keep their index.
      if (!spec.subrs[i]) continue;
      out += fmt::format("dup {} ", i) + Counted(EncryptString(spec, *spec.subrs[i])) + " NP\n";
    }
    out += "ND\n";
  }
  out += fmt::format("2 index /CharStrings {} dict dup begin\n", spec.glyphs.size());
  // Names are written in the order given, unchecked, so tests can include duplicates or an empty
  // name.
  for (const auto& [name, code] : spec.glyphs) {
    out += "/" + name + " " + Counted(EncryptString(spec, code)) + " ND\n";
  }
  out +=
      "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
      "mark currentfile closefile\n";
  return out;
}

std::string EexecCipher(const ProgramSpec& spec) {
  return Encrypt(spec.eexec_lead + PrivatePart(spec), 55665);
}

std::string Wrap(std::string_view clear, std::string_view plain_private, Form form, bool trailer) {
  const std::string text = "%!PS-AdobeFont-1.0: Test 001.000\n12 dict begin\n" +
                           std::string(clear) + "currentdict end\ncurrentfile eexec\n";
  const std::string cipher = Encrypt(plain_private, 55665);
  const std::string tail = trailer ? Trailer() : "";
  switch (form) {
    case Form::kPfb:
      // The PFB ends with a bare marker, 0x80 and 3, which has no length field.
      return Segment(1, text) + Segment(2, cipher) + (trailer ? Segment(1, tail) : "") +
             std::string{static_cast<char>(0x80), 3};
    case Form::kBinaryPfa:
      return text + cipher + "\n" + tail;
    case Form::kHexPfa:
      break;
  }
  std::string out = text;
  for (size_t i = 0; i < cipher.size(); i++) {
    out += fmt::format("{:02x}", static_cast<uint8_t>(cipher[i]));
    // Breaks the line after 32 cipher bytes, which are 64 digits.
    if (i % 32 == 31) out += '\n';
  }
  return out + "\n" + tail;
}

std::string Pfa(const ProgramSpec& spec, bool hex) {
  return Wrap(spec.clear, spec.eexec_lead + PrivatePart(spec),
              hex ? Form::kHexPfa : Form::kBinaryPfa);
}

std::string Pfb(const ProgramSpec& spec) {
  return Wrap(spec.clear, spec.eexec_lead + PrivatePart(spec), Form::kPfb);
}

}  // namespace tavry::pdfrender::font::type1::testing
