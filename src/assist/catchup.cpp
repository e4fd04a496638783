/*
 * Turns a list of edits into a prompt and checks the reply sentence by sentence. Messages lays out
 * removed and added lines under each person and relative day. The parser keeps a sentence it can
 * put to a person, if it shares enough words with the edits and title or is in another language;
 * others count as dropped. Finish empties the splitter and gives its Summary once.
 */
#include "assist/catchup.h"

#include <time.h>

#include "assist/internal/sentence_splitter.h"
#include "assist/internal/words.h"
#include "assist/prompts.h"
#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "fmt/format.h"

namespace tavry::assist {
namespace {

constexpr double kMinOverlap = 0.2;
constexpr int64_t kHourMs = 3600 * 1000;
// Matched against a lower-cased sentence, so these must be in lower case; the blank in "tu " keeps
// it from matching "Tuesday".
constexpr const char* kOpeners[] = {"your", "du ", "dein", "sie haben",
                                    "vous", "tu ", "lei ", "hai "};
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

struct tm Broken(int64_t unix_ms, base::Zone zone) {
  // Rounds down before 1970 too: -1 ms gives second -1, where plain division would give 0.
  time_t secs = static_cast<time_t>(unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000);
  struct tm out {};
  if (zone == base::Zone::kUTC) {
    gmtime_r(&secs, &out);
  } else {
    localtime_r(&secs, &out);
  }
  return out;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::string Join(const std::vector<std::string>& lines, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += sep;
    out += lines[i];
  }
  return out;
}

class CatchupParser : public Parser {
 public:
  CatchupParser(const std::string& title, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
      names_.push_back({base::ToLower(e.who), false});
      if (e.who == "you") {
        for (const char* opener : kOpeners) names_.push_back({opener, true});
      }
      // Removed lines count as well, since a sentence may tell what was deleted.
      source_ += Join(e.added, "\n") + "\n" + Join(e.removed, "\n") + "\n";
    }
    // With one edit, a sentence naming nobody goes to its author; with more, single_ stays empty
    // and such a sentence is dropped.
    if (edits.size() == 1) single_ = base::ToLower(edits[0].who);
    source_ += "\n" + title;
  }

  std::vector<Result> Feed(std::string_view text) override {
    std::vector<Result> out;
    Handle(splitter_.Feed(text), out);
    return out;
  }

  std::vector<Result> Finish() override {
    std::vector<Result> out;
    Handle(splitter_.Finish(), out);
    if (!finished_) {
      finished_ = true;
      // No Refusal is given here: a reply with nothing kept shows only in the Summary.
      out.emplace_back(std::in_place_type<Summary>, Summary{kept_, dropped_, kept_ == 0});
    }
    return out;
  }

 private:
  struct Name {
    std::string text;
    bool opener;  // a second-person opener: the reader
  };

  void Handle(const std::vector<std::string>& sentences, std::vector<Result>& out) {
    for (const std::string& raw : sentences) {
      std::string_view s = base::TrimSpace(raw);
      if (s.empty()) continue;
      std::optional<std::string> who = Attribute(base::ToLower(s));
      if (!who || (internal::SameOrUnknownLanguage(s, source_) &&
                   internal::Overlap(s, source_) < kMinOverlap)) {
        ++dropped_;
        continue;
      }
      out.emplace_back(std::in_place_type<Narration>,
                       Narration{kept_++, internal::Tidy(s), std::move(*who)});
    }
  }

  // The first match in edit order wins. Names come back in lower case, "Anna" as "anna", and an
  // opener such as "dein" as "you".
  std::optional<std::string> Attribute(std::string_view lower) const {
    for (const Name& n : names_) {
      if (lower.starts_with(n.text)) return n.opener ? std::string("you") : n.text;
    }
    return single_;
  }

  internal::SentenceSplitter splitter_;
  std::vector<Name> names_;
  std::optional<std::string> single_;
  std::string source_;
  int kept_ = 0;
  int dropped_ = 0;
  bool finished_ = false;
};

}  // namespace

namespace internal {

std::string RelativeDay(int64_t unix_ms, const Now& now) {
  if (unix_ms == 0) return "at some point";
  struct tm t = Broken(unix_ms, now.zone), n = Broken(now.unix_ms, now.zone);
  int64_t distance = now.unix_ms - unix_ms;
  if (t.tm_year == n.tm_year && t.tm_yday == n.tm_yday) return "today";
  // Days of the year count from 0. On 1 January 2025 tm_year is 125, so the year tested is 2024, a
  // leap year whose last day is 365.
  int yesterday = n.tm_yday > 0 ? n.tm_yday - 1 : (IsLeap(n.tm_year + 1899) ? 365 : 364);
  // The day number alone would also match other years, so the distance bounds it. An edit at 23:50
  // seen at 00:10 is 20 minutes old but still "yesterday".
  if (distance < 48 * kHourMs && t.tm_yday == yesterday) return "yesterday";
  // From seven days on, a weekday would no longer tell which week.
  if (distance >= 7 * 24 * kHourMs) return fmt::format("{} {}", t.tm_mday, kMonths[t.tm_mon]);
  return kWeekdays[t.tm_wday];
}

std::string_view EditsLanguageName(const std::vector<Edit>& edits) {
  std::string text;
  for (const Edit& e : edits) text += Join(e.added, " ") + " " + Join(e.removed, " ") + " ";
  return LanguageName(LangOf(text));
}

}  // namespace internal

std::vector<Message> CatchupTask::Messages() const {
  std::string user = fmt::format("Note: {}\n", base::TrimSpace(title_));
  std::string_view language = internal::EditsLanguageName(edits_);
  // A language without a name gets no line at all.
  if (!language.empty()) user += fmt::format("Language: {}\n", language);
  for (const Edit& e : edits_) {
    user += fmt::format("\n## {} ({})\n", e.who, internal::RelativeDay(e.when, now_));
    for (const std::string& line : e.removed) user += fmt::format("- {}\n", line);
    for (const std::string& line : e.added) user += fmt::format("+ {}\n", line);
  }
  return {{"system", std::string(Prompt("catchup"))}, {"user", std::move(user)}};
}

std::unique_ptr<Parser> CatchupTask::NewParser() const {
  return std::make_unique<CatchupParser>(title_, edits_);
}

}  // namespace tavry::assist
