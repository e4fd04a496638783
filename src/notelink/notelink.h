// Note deep links: "tavry://note/<vault>/<note>" with an optional "#fragment", naming one note of
// one vault independently of its path.
//
//   std::optional<Link> link = Parse("tavry://note/00..01/00..02#Plan%20B");
//   link->fragment;    // "Plan B"
//   link->String();    // "tavry://note/00..01/00..02#Plan%20B"
//
// Thread safety: pure functions.
#ifndef TAVRY_NOTELINK_NOTELINK_H_
#define TAVRY_NOTELINK_NOTELINK_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavry::notelink {

using Id = std::array<uint8_t, 16>;

struct Link {
  Id vault{};
  Id note{};
  std::string fragment;  // a heading or block inside the note; "" for none

  // The identifiers as 32 lower-case hexadecimal digits.
  std::string VaultHex() const;
  std::string NoteHex() const;

  // "tavry://note/" VaultHex "/" NoteHex, then "#" and the fragment when there is one, every byte
  // of it other than ASCII letters, digits and -_.!~*'() written as %XX (upper-case hex).
  std::string String() const;

  friend bool operator==(const Link&, const Link&) = default;
};

// The link a text names, or nullopt. White space around the text is ignored; the scheme and the
// word "note" match regardless of letter case; the identifiers are 32 hexadecimal digits each
// (either case), not all zero; one trailing "/" is allowed; a query ("?" before any "#") is not.
// The fragment is percent-decoded ("+" stays "+") and trimmed of white space; an invalid escape
// fails the whole parse.
std::optional<Link> Parse(std::string_view text);

}  // namespace tavry::notelink

#endif  // TAVRY_NOTELINK_NOTELINK_H_
