/*
 * Judges text by its words: LangOf guesses a language from counts of common words, and Overlap
 * measures what share of a text's longer words also occur in a source. Both lower the case first,
 * so capitals make no difference. SameOrUnknownLanguage builds on LangOf and Overlap on
 * ContentWords, while Tidy stands apart and cleans up the blanks of one sentence.
 */
#include "assist/internal/words.h"

#include <array>
#include <unordered_set>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::assist::internal {
namespace {

struct Language {
  std::string_view code;
  std::string_view name;
  std::unordered_set<std::string_view> words;
};

const std::array<Language, 4>& Languages() {
  // In code order, so the first of equal counts wins.
  static const std::array<Language, 4> kLanguages = {{
      {"de", "German", {"der",  "die",   "das",  "und", "ist",  "sind", "war", "ein",
                        "eine", "im",    "am",   "zum", "zur",  "mit",  "von", "auf",
                        "für",  "nicht", "auch", "bei", "nach", "dem",  "den", "des"}},
      {"en", "English", {"the", "and",  "is",  "are",  "was",  "were", "of", "to",
                         "in",  "on",   "for", "with", "that", "this", "it", "at",
                         "by",  "from", "as",  "be",   "has",  "have", "not"}},
      {"fr", "French", {"le",  "la",  "les", "et",  "est",  "sont", "un",   "une",
                        "des", "du",  "au",  "aux", "dans", "pour", "avec", "que",
                        "qui", "pas", "sur", "par", "se",   "ne"}},
      {"it", "Italian", {"il",  "la",  "le",  "lo",    "gli", "e",   "\xc3\xa8", "sono",
                         "un",  "una", "del", "della", "dei", "nel", "nella",    "con",
                         "per", "che", "non", "anche", "sul", "alla"}},
  }};
  return kLanguages;
}

bool WordRune(char32_t r) {
  // The apostrophes and the hyphen keep "don't" and "well-known" whole.
  return base::IsLetter(r) || base::IsDecimalDigit(r) || r == U'\'' || r == U'\u2019' || r == U'-';
}

}  // namespace

std::string_view LangOf(std::string_view text) {
  std::array<int, 4> counts{};
  std::string lower = base::ToLower(text);
  for (std::string_view word : base::Fields(lower)) {
    size_t a = word.find_first_not_of(".,;:!?\"'()[]");
    if (a == std::string_view::npos) continue;
    // "(the)," has its first letter at 1 and its last at 3, so the three bytes from 1 give "the".
    word = word.substr(a, word.find_last_not_of(".,;:!?\"'()[]") + 1 - a);
    // A word on several lists counts for each: "la" alone gives French and Italian one apiece, and
    // the tie goes to French.
    for (size_t i = 0; i < counts.size(); ++i) counts[i] += Languages()[i].words.count(word);
  }
  size_t best = 0;
  for (size_t i = 1; i < counts.size(); ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return counts[best] > 0 ? Languages()[best].code : std::string_view();
}

std::string_view LanguageName(std::string_view code) {
  for (const Language& l : Languages()) {
    if (l.code == code) return l.name;
  }
  return {};
}

std::set<std::string> ContentWords(std::string_view text) {
  std::set<std::string> words;
  std::string lower = base::ToLower(text);
  std::string word;
  size_t runes = 0;
  auto end_word = [&] {
    // Counts characters, not bytes: "für" takes four bytes but has three runes, and is left out.
    if (runes > 3) words.insert(word);
    word.clear();
    runes = 0;
  };
  for (size_t pos = 0; pos < lower.size();) {
    base::DecodedRune d = base::DecodeRune(lower, pos);
    if (WordRune(d.rune)) {
      word.append(lower, pos, d.width);
      ++runes;
    } else {
      end_word();
    }
    pos += d.width;
  }
  // The last word may have no separator after it to end it.
  end_word();
  return words;
}

double Overlap(std::string_view text, std::string_view source) {
  std::set<std::string> words = ContentWords(text);
  // A text without such words counts as fully covered, which also keeps the division below from
  // being by zero.
  if (words.empty()) return 1;
  std::set<std::string> from = ContentWords(source);
  size_t shared = 0;
  for (const std::string& w : words) shared += from.count(w);
  // With "green", "apples" and "fall" in the text and the first and last of them in the source,
  // this gives 2/3; swapping the arguments may give another value.
  return static_cast<double>(shared) / static_cast<double>(words.size());
}

bool SameOrUnknownLanguage(std::string_view text, std::string_view source) {
  std::string_view a = LangOf(text), b = LangOf(source);
  // Text without a listed word has no known language, and that is taken as agreement, not as a
  // mismatch.
  return a.empty() || b.empty() || a == b;
}

std::string Tidy(std::string_view sentence) {
  std::string out;
  out.reserve(sentence.size());
  for (size_t i = 0; i < sentence.size(); ++i) {
    if (sentence[i] == ' ' && i + 1 < sentence.size() &&
        (sentence[i + 1] == '.' || sentence[i + 1] == ',')) {
      // "Done ." becomes "Done."; of two blanks before the mark, the first stays.
      continue;
    }
    out.push_back(sentence[i]);
  }
  return std::string(base::TrimSpace(out));
}

}  // namespace tavry::assist::internal
