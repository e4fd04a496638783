/*
 * Builds the request for tidying a text and decides whether the reply may stand in for it. The
 * parser only gathers pieces until Finish, then strips the wrapping and compares word counts with
 * the input, giving either the cleaned text or a refusal, and a summary after it. Order and
 * punctuation play no part in that comparison, so sentences may be regrouped freely.
 */
#include "assist/cleanup.h"

#include <algorithm>
#include <map>

#include "assist/internal/words.h"
#include "assist/prompts.h"
#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::assist {
namespace {

bool Apostrophe(char32_t r) { return r == U'\'' || r == U'\u2019'; }

// Counts words in lower case, so capitals never make a difference. From "Meet at 10" it keeps
// "meet" and "10" and leaves out "at".
std::map<std::string, int> WordCounts(std::string_view text) {
  std::map<std::string, int> counts;
  std::string lower = base::ToLower(text);
  std::u32string word;
  auto end_word = [&] {
    // Apostrophes are cut only at the ends: 'room' in quotes counts as room, while don't stays one
    // word.
    size_t a = 0, b = word.size();
    while (a < b && Apostrophe(word[a])) ++a;
    while (b > a && Apostrophe(word[b - 1])) --b;
    bool digit = std::any_of(word.begin() + a, word.begin() + b,
                             [](char32_t r) { return base::IsDecimalDigit(r); });
    // The length is in code points, not bytes, so accented letters do not make a short word count.
    if (b - a > 3 || (b > a && digit)) {
      std::string utf8;
      for (size_t i = a; i < b; ++i) base::AppendRune(utf8, word[i]);
      ++counts[utf8];
    }
    word.clear();
  };
  for (size_t pos = 0; pos < lower.size();) {
    base::DecodedRune d = base::DecodeRune(lower, pos);
    if (base::IsLetter(d.rune) || base::IsDecimalDigit(d.rune) || Apostrophe(d.rune)) {
      word.push_back(d.rune);
    } else {
      end_word();
    }
    pos += d.width;
  }
  // The last word has no separator after it to close it.
  end_word();
  return counts;
}

bool HasDigit(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How many more times the words of `a` occur in `a` than in `b`; `numbers_differ` is set when
// a word holding a digit is among them.
int Missing(const std::map<std::string, int>& a, const std::map<std::string, int>& b,
            bool& numbers_differ) {
  int sum = 0;
  for (const auto& [word, n] : a) {
    auto it = b.find(word);
    // Only a surplus counts: three uses against one add 2, and one against three adds 0.
    int more = std::max(0, n - (it == b.end() ? 0 : it->second));
    if (more > 0 && HasDigit(word)) numbers_differ = true;
    sum += more;
  }
  return sum;
}

class CleanupParser : public Parser {
 public:
  explicit CleanupParser(std::string input) : input_(std::move(input)) {}

  std::vector<Result> Feed(std::string_view text) override {
    // Nothing is given out early, because the check needs the whole reply.
    reply_.append(text);
    return {};
  }

  std::vector<Result> Finish() override {
    std::vector<Result> out;
    if (finished_) return out;
    finished_ = true;
    std::string_view text = base::TrimSpace(internal::StripThink(reply_));
    // For a reply of backticks alone the search gives npos, which min turns into the full length.
    // On the next line npos + 1 wraps to 0, so empty text stays empty.
    text.remove_prefix(std::min(text.find_first_not_of('`'), text.size()));
    text = text.substr(0, text.find_last_not_of('`') + 1);
    if (text.empty() || !IsReflow(input_, text)) {
      out.emplace_back(std::in_place_type<Refusal>);
      out.emplace_back(std::in_place_type<Summary>, Summary{0, 1, true});
    } else {
      out.emplace_back(std::in_place_type<Cleaned>, Cleaned{std::string(text)});
      out.emplace_back(std::in_place_type<Summary>, Summary{1, 0, false});
    }
    return out;
  }

 private:
  std::string input_;
  std::string reply_;
  bool finished_ = false;
};

}  // namespace

namespace internal {

std::string_view StripThink(std::string_view reply) {
  constexpr std::string_view kClose = "</think>";
  size_t close = reply.find(kClose);
  if (close == std::string_view::npos || !base::TrimSpace(reply).starts_with("<think>")) {
    return reply;
  }
  return reply.substr(close + kClose.size());
}

}  // namespace internal

bool IsReflow(std::string_view input, std::string_view output) {
  std::map<std::string, int> in = WordCounts(input), out = WordCounts(output);
  int n = 0;
  for (const auto& [word, count] : in) n += count;
  // With no counted word there is nothing to compare, so any reply that is not blank passes.
  if (n == 0) return !base::TrimSpace(output).empty();
  // The share is rounded down: 10 words give 1 + 2 = 3.
  int limit = static_cast<int>(0.12 * n) + 2;
  // The slack is for words the tidying may join or split; a number is a detail it must keep.
  bool numbers_differ = false;
  // Both directions are needed, one for words dropped and one for words made up. Each has the full
  // limit to itself, and either can set the number flag.
  int lost = Missing(in, out, numbers_differ), added = Missing(out, in, numbers_differ);
  return !numbers_differ && lost <= limit && added <= limit;
}

int CleanupTask::MaxTokens() const {
  // Rounds up, so 1,000 bytes give 250 and a limit of 2 * 250 + 200 = 700.
  int64_t t = (static_cast<int64_t>(text_.size()) + 3) / 4;
  return static_cast<int>(std::clamp<int64_t>(2 * t + 200, 400, 4000));
}

std::vector<Message> CleanupTask::Messages() const {
  std::string user;
  // The language line is left out when no name is found for the text.
  std::string_view name = internal::LanguageName(internal::LangOf(text_));
  if (!name.empty()) user = "Language: " + std::string(name) + "\n\n";
  user += base::TrimSpace(text_);
  return {{"system", std::string(Prompt(tasks_ ? "cleanup+tasks" : "cleanup"))},
          {"user", std::move(user)}};
}

std::unique_ptr<Parser> CleanupTask::NewParser() const {
  return std::make_unique<CleanupParser>(text_);
}

}  // namespace tavry::assist
