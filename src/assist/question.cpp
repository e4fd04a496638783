#include "assist/question.h"

#include <array>
#include <string>
#include <vector>

namespace tavry::assist {

namespace {

constexpr std::array<std::string_view, 26> kWords = {
    "who", "what", "when", "where", "why",    "how",   "which",  "whose",  "whom",
    "is",  "are",  "can",  "could", "should", "would", "does",   "do",     "did",
    "wer", "was",  "wann", "wo",    "warum",  "wie",   "welche", "weshalb"};
constexpr std::array<std::string_view, 3> kPrefixes = {"wieso", "wohin", "woher"};
constexpr std::array<std::string_view, 4> kPhrases = {"tell me", "explain the", "kannst du",
                                                      "erkläre mir"};

std::string Lower(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool Operator(std::string_view word) {
  return word.starts_with("in:") || word.starts_with("is:") || word.starts_with("updated:");
}

}  // namespace

bool IsQuestion(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  const std::string_view trimmed = text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
  if (trimmed.ends_with('?') || trimmed.starts_with("\xc2\xbf")) return true;
  std::vector<std::string> words;
  size_t at = 0;
  while (at < trimmed.size() && words.size() < 2) {
    size_t end = trimmed.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = trimmed.size();
    const std::string_view w = trimmed.substr(at, end - at);
    if (!w.empty() && !Operator(w)) words.push_back(Lower(w));
    at = end + 1;
  }
  if (words.empty()) return false;
  for (std::string_view w : kWords) {
    if (words[0] == w) return true;
  }
  for (std::string_view p : kPrefixes) {
    if (words[0].starts_with(p)) return true;
  }
  if (words.size() == 2) {
    const std::string pair = words[0] + " " + words[1];
    for (std::string_view p : kPhrases) {
      if (pair == p) return true;
    }
  }
  return false;
}

}  // namespace tavry::assist
