/*
 * LoadTokens builds a list in which a piece's index is its id, and Text uses those ids to join
 * pieces into words. Each id in the file must equal the number of pieces read before it, so gaps,
 * repeats and reordering fail the load and lookup needs no map. The place of the blank is checked
 * last, once the list is complete.
 */
#include "dictation/tokens.h"

#include <fmt/format.h>

#include <charconv>

#include "base/line_reader.h"
#include "base/quote.h"
#include "base/trim_space.h"

namespace tavry::dictation {
namespace {

constexpr std::string_view kWordStart = "\u2581";

// A decimal integer as the whole text, with an optional sign.
bool ParseID(std::string_view s, int64_t* out) {
  // from_chars accepts a minus but no plus, so one plus is taken off first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  // The end must be reached too, since from_chars would read "3x" as 3 and stop.
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

bool IsSpecialPiece(std::string_view piece) {
  // The size test comes first because front() and back() need a non-empty view.
  return piece.size() >= 2 && piece.front() == '<' && piece.back() == '>';
}

std::string Tokens::Text(const std::vector<int32_t>& ids) const {
  std::string out;
  for (int32_t id : ids) {
    if (id < 0 || id >= Len()) continue;
    std::string_view piece = pieces_[static_cast<size_t>(id)];
    if (IsSpecialPiece(piece)) continue;
    for (size_t at = 0;;) {
      size_t mark = piece.find(kWordStart, at);
      // Without a further mark, npos - at still covers the rest, and substr stops at the end of
      // the piece.
      out.append(piece.substr(at, mark - at));
      if (mark == std::string_view::npos) break;
      out.push_back(' ');
      at = mark + kWordStart.size();
    }
  }
  if (!out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

base::Result<Tokens> LoadTokens(std::istream& in) {
  base::LineReader lines(in, kMaxTokenLine, base::Error::New("tokens: reading failed"),
                         base::Error::New("tokens: a line is longer than 64 KiB"));
  Tokens t;
  std::string_view line;
  for (int number = 1;; ++number) {
    TAVRY_ASSIGN_OR_RETURN(bool more, lines.Next(&line));
    if (!more) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skipped lines still advance number, so errors name the line as counted in the file.
    if (base::TrimSpace(line).empty()) continue;
    size_t space = line.rfind(' ');
    if (space == std::string_view::npos) {
      return base::Error::New(fmt::format("tokens: line {}: no id", number));
    }
    std::string_view id_text = line.substr(space + 1);
    int64_t id = 0;
    // After two pieces only id 2 fits; 3 or a second 1 is refused.
    if (!ParseID(id_text, &id) || id != t.Len()) {
      return base::Error::New(
          fmt::format("tokens: line {}: id {}, want {}", number, base::Quote(id_text), t.Len()));
    }
    t.pieces_.emplace_back(line.substr(0, space));
  }
  if (t.pieces_.empty()) return base::Error::New("tokens: empty");
  // Searching from the end lets the last of several blanks count. With none, blank_ stays -1 and
  // fails the check below, as the list is not empty here.
  for (int i = t.Len() - 1; i >= 0; --i) {
    if (t.pieces_[static_cast<size_t>(i)] == "<blk>") {
      t.blank_ = i;
      break;
    }
  }
  if (t.blank_ != t.Len() - 1) {
    return base::Error::New(
        fmt::format("tokens: <blk> must be the last token (found at {} of {})", t.blank_, t.Len()));
  }
  return t;
}

}  // namespace tavry::dictation
