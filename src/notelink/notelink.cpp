/*
 * Turns the text of a note link into a Link and back. Parse works from the outside in: outer white
 * space, prefix, fragment, one trailing slash, then the two identifiers. The first failed check
 * ends it with nullopt, so a caller gets a whole Link or none. String writes one canonical
 * spelling, which Parse reads back to an equal Link as long as neither identifier is all zero and
 * the fragment has no white space at its ends.
 */
#include "notelink/notelink.h"

#include <absl/strings/ascii.h>

#include <algorithm>

#include "base/hex_digit.h"
#include "base/trim_space.h"

namespace tavry::notelink {
namespace {

constexpr std::string_view kPrefix = "tavry://note/";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

std::string Hex(const Id& id) {
  std::string out;
  out.reserve(2 * id.size());
  for (uint8_t b : id) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0xF]);
  }
  return out;
}

// Only `text` is lower-cased, so `prefix` must be lower-case already; a capital in it would never
// match.
bool HasPrefixFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char p, char t) { return p == absl::ascii_tolower(t); });
}

// NUL is not in the set: a string_view made from a literal leaves out the terminator, so find
// misses it and it is written as %00.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string EscapeFragment(std::string_view fragment) {
  std::string out;
  // Unsigned, so that both halves index the table within 0 to 15: 0xC3 gives 12 and 3, hence
  // "%C3". A negative char would shift to a negative index.
  for (unsigned char c : fragment) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kUpperHexDigits[c >> 4]);
      out.push_back(kUpperHexDigits[c & 0xF]);
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // The "%" and two digits must remain: "%2" has 2 bytes left and fails before s[i + 2] is read.
    if (s.size() - i < 3) return std::nullopt;
    const int hi = base::HexDigitValue(s[i + 1]);
    const int lo = base::HexDigitValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
    i += 2;
  }
  return out;
}

std::optional<Id> DecodeId(std::string_view hex) {
  Id id{};
  if (hex.size() != 2 * id.size()) return std::nullopt;
  for (size_t i = 0; i < id.size(); i++) {
    const int hi = base::HexDigitValue(hex[2 * i]);
    const int lo = base::HexDigitValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; })) return std::nullopt;
  return id;
}

}  // namespace

std::string Link::VaultHex() const { return Hex(vault); }
std::string Link::NoteHex() const { return Hex(note); }

std::string Link::String() const {
  std::string out = std::string(kPrefix) + VaultHex() + "/" + NoteHex();
  if (!fragment.empty()) out.append("#").append(EscapeFragment(fragment));
  return out;
}

std::optional<Link> Parse(std::string_view text) {
  text = base::TrimSpace(text);
  if (!HasPrefixFold(text, kPrefix)) return std::nullopt;
  std::string_view rest = text.substr(kPrefix.size());
  std::string_view fragment;
  // The first "#" splits, so later ones stay in the fragment. Cutting it off before the "?" check
  // is what lets "#a?b" through.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (rest.find('?') != std::string_view::npos) return std::nullopt;
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<Id> vault = DecodeId(rest.substr(0, slash));
  std::optional<Id> note = DecodeId(rest.substr(slash + 1));  // a second "/" fails the length
  if (!vault || !note) return std::nullopt;
  Link link{*vault, *note, {}};
  if (!fragment.empty()) {
    std::optional<std::string> decoded = Unescape(fragment);
    if (!decoded) return std::nullopt;
    // Trimmed after decoding, so escaped spaces go too: "%20Intro%20" gives "Intro".
    link.fragment = base::TrimSpace(*decoded);
  }
  return link;
}

}  // namespace tavry::notelink
