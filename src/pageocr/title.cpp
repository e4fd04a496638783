/*
 * Picks a title for a page from its text index, or returns an empty string. PageLines splits the
 * index into lines with a typical character height; Title first looks near the top for the tallest
 * line that stands out from the body, then for the first plain line that reads like a title.
 * ReadsAs filters both passes, and TrimTitle shortens the winner.
 */
#include "pageocr/title.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::pageocr {

namespace {

constexpr size_t kTopLines = 12;
constexpr double kTallerThanBody = 1.35;
// Counted in characters, not bytes.
constexpr size_t kLongest = 60;

// Lines that begin like an address or a letter's opening.
constexpr std::array<std::string_view, 22> kAddressed = {
    "herr ",   "frau ",     "familie ", "firma ", "an ",          "mr ",    "mr. ",    "mrs ",
    "mrs. ",   "ms ",       "ms. ",     "dear ",  "sehr geehrte", "liebe ", "lieber ", "hallo ",
    "madame ", "monsieur ", "signor",   "z. hd",  "zhd",          "c/o "};
// Marks of addresses, links and lists of items, not of titles.
constexpr std::array<std::string_view, 6> kNotTitle = {"@", "www.", "http", "·", "|", "•"};

struct TextLine {
  std::string text;
  double height = 0;
};

// Needs a non-empty vector. It takes a copy to sort, and an even count gives the upper middle
// value: 10, 12, 14, 20 yields 14.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<TextLine> PageLines(const pagerender::Index& ix) {
  std::vector<TextLine> lines;
  std::string text;
  std::vector<double> heights;
  auto end_line = [&] {
    std::string_view trimmed = base::TrimSpace(text);
    // A line without a usable box height is dropped, which also keeps Median from getting an empty
    // vector.
    if (!trimmed.empty() && !heights.empty()) {
      lines.push_back({std::string(trimmed), Median(heights)});
    }
    text.clear();
    heights.clear();
  };
  size_t at = 0;
  // `i` advances for line breaks too, since they have boxes of their own.
  for (size_t i = 0; at < ix.text.size(); ++i) {
    base::DecodedRune r = base::DecodeRune(ix.text, at);
    const std::string_view bytes(ix.text.data() + at, r.width);
    at += r.width;
    if (r.rune == '\n') {
      end_line();
      continue;
    }
    if (r.rune == '\r') continue;
    text += bytes;
    if (i < ix.boxes.size() && !base::IsSpace(r.rune)) {
      const double h = ix.boxes[i].Height();
      // Boxes without height, such as default ones, would drag the median down.
      if (h > 0) heights.push_back(h);
    }
  }
  // The last line may have no line feed after it.
  end_line();
  return lines;
}

// `digit_share` is the largest allowed share of digits among visible characters. "A1 B2 C3" has
// enough letters (3 of 6), but its digit share of 0.5 fails at 0.4.
bool ReadsAs(std::string_view text, double digit_share) {
  size_t chars = 0, letters = 0, digits = 0, visible = 0;
  for (size_t at = 0; at < text.size();) {
    base::DecodedRune r = base::DecodeRune(text, at);
    at += r.width;
    ++chars;
    if (base::IsLetter(r.rune)) ++letters;
    if (base::IsDecimalDigit(r.rune)) ++digits;
    if (!base::IsSpace(r.rune)) ++visible;
  }
  if (chars < 4 || letters < 3 || 2 * letters < visible) return false;
  if (static_cast<double>(digits) > digit_share * static_cast<double>(visible)) return false;
  const std::string lower = base::ToLower(text);
  // Matches prefixes of the lowercased text. The trailing space in "an " stops "An der Allee" but
  // lets "Angebot" through.
  for (std::string_view start : kAddressed) {
    if (std::string_view(lower).starts_with(start)) return false;
  }
  for (std::string_view mark : kNotTitle) {
    if (lower.find(mark) != std::string::npos) return false;
  }
  return true;
}

size_t Words(std::string_view text) {
  size_t words = 0;
  for (std::string_view piece : base::Fields(text)) {
    size_t letters = 0;
    for (size_t at = 0; at < piece.size();) {
      base::DecodedRune r = base::DecodeRune(piece, at);
      at += r.width;
      if (base::IsLetter(r.rune)) ++letters;
    }
    // Single letters and bare numbers don't count, so "Nr. 5 A" has one word.
    if (letters >= 2) ++words;
  }
  return words;
}

std::string TrimTitle(std::string_view text) {
  std::vector<std::string_view> fields = base::Fields(text);
  std::u32string runes;
  for (size_t f = 0; f < fields.size(); ++f) {
    if (f > 0) runes.push_back(' ');
    for (size_t at = 0; at < fields[f].size();) {
      base::DecodedRune r = base::DecodeRune(fields[f], at);
      at += r.width;
      runes.push_back(r.rune);
    }
  }
  if (runes.size() > kLongest) {
    // Cuts at the last space from position 60 down to 31, or at 30 characters when there is none.
    // The length check above makes runes[60] valid.
    size_t cut = 30;
    for (size_t i = kLongest; i >= 31; --i) {
      if (runes[i] == ' ') {
        cut = i;
        break;
      }
    }
    runes.resize(cut);
  }
  constexpr std::u32string_view kTrailing = U".,:;-\u2013\u2014";
  // Spaces and marks go in one loop, as removing a mark can bare a space: "Report –" ends as
  // "Report".
  while (!runes.empty() && (base::IsSpace(runes.back()) ||
                            kTrailing.find(runes.back()) != std::u32string_view::npos)) {
    runes.pop_back();
  }
  std::string out;
  for (char32_t r : runes) base::AppendRune(out, r);
  return out;
}

}  // namespace

std::string Title(const pagerender::Index& index) {
  const std::vector<TextLine> lines = PageLines(index);
  if (lines.empty()) return "";
  std::vector<double> heights;
  for (const TextLine& l : lines) heights.push_back(l.height);
  // Taken over all lines, not just the top ones, so that it reflects the body text.
  const double median = Median(heights);
  const size_t top = std::min(lines.size(), kTopLines);
  const TextLine* tallest = nullptr;
  for (size_t i = 0; i < top; ++i) {
    const TextLine& l = lines[i];
    // With a median of 10 a line must reach 13.5. On equal heights the earlier line stays. A page
    // with a single line can't pass and goes on to the next loop.
    if (l.height >= kTallerThanBody * median && ReadsAs(l.text, 0.4) &&
        (!tallest || l.height > tallest->height)) {
      tallest = &l;
    }
  }
  if (tallest) return TrimTitle(tallest->text);
  for (size_t i = 0; i < top; ++i) {
    // Without size as evidence the test is stricter: at most a fifth digits, and at least two
    // words.
    if (ReadsAs(lines[i].text, 0.2) && Words(lines[i].text) > 1) return TrimTitle(lines[i].text);
  }
  return "";
}

}  // namespace tavry::pageocr
