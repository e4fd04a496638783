// Hand-made Type 1 programs for tests: a charstring assembler, the encryption and both file
// forms around a private part built from plain charstrings.
#ifndef TAVRY_PDFRENDER_FONT_TYPE1_TYPE1_TEST_UTIL_H_
#define TAVRY_PDFRENDER_FONT_TYPE1_TYPE1_TEST_UTIL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavry::pdfrender::font::type1::testing {

// The inverse of Decrypt: encrypting Decrypt(c, r) with r gives c back.
std::string Encrypt(std::string_view plain, uint16_t r);

// Words separated by spaces: integers (in the shortest Type 1 form, or "i32:N" for the 5-byte
// form) and operator names (hsbw, rmoveto, callothersubr, ...; "esc:N" for any escaped one).
std::string Assemble(std::string_view program);

struct ProgramSpec {
  std::string clear = "/FontName /Test def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
  int64_t len_iv = 4;
  bool write_len_iv = false;  // writes "/lenIV n def"; otherwise the default 4 is implied
  std::vector<std::optional<std::string>> subrs;            // assembled; nullopt skips an index
  std::vector<std::pair<std::string, std::string>> glyphs;  // name, assembled charstring
  std::string eexec_lead = "abcd";  // the four plain bytes that lead the eexec portion
};

// The decrypted private part: lenIV, Subrs and CharStrings, each string encrypted with lenIV
// lead-in bytes (none and unencrypted when lenIV is negative).
std::string PrivatePart(const ProgramSpec& spec);
enum class Form { kPfb, kHexPfa, kBinaryPfa };
// A program from the clear text's font dictionary entries and the plain private part (its four
// lead-in bytes included): the clear text ends in "currentfile eexec", the private part follows
// encrypted, and then (when `trailer`) the trailer. PFB puts them in segments: text, binary,
// text, end.
std::string Wrap(std::string_view clear, std::string_view plain_private, Form form,
                 bool trailer = true);
std::string Pfa(const ProgramSpec& spec, bool hex);
std::string Pfb(const ProgramSpec& spec);
// The eexec cipher of a private part.
std::string EexecCipher(const ProgramSpec& spec);

}  // namespace tavry::pdfrender::font::type1::testing

#endif  // TAVRY_PDFRENDER_FONT_TYPE1_TYPE1_TEST_UTIL_H_
