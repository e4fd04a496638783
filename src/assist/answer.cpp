/*
 * Builds the prompt from numbered passages and turns the streamed reply into checked sentences.
 * Feed sends text through the splitter; Handle tests the sentences in order, first for the refusal
 * marker, then with Verify, which strips the citations and compares the rest with the cited
 * passages. Finish takes what the splitter still holds and ends with one Summary. Counters and
 * flags carry over between calls, so a parser serves a single reply.
 */
#include "assist/answer.h"

#include <map>

#include "assist/internal/sentence_splitter.h"
#include "assist/internal/words.h"
#include "assist/prompts.h"
#include "base/trim_space.h"
#include "fmt/format.h"

namespace tavry::assist {
namespace {

constexpr double kMinOverlap = 0.2;

// "NOT_IN_NOTES" in any letter case, with underscores or blanks.
bool HasRefusal(std::string_view s) {
  // Setting 0x20 turns an ASCII capital into its small letter, so these words must stay in lower
  // case.
  constexpr std::string_view kWords[] = {"not", "in", "notes"};
  for (size_t i = 0; i < s.size(); ++i) {
    size_t at = i;
    bool ok = true;
    for (size_t w = 0; ok && w < 3; ++w) {
      if (w > 0) {
        ok = at < s.size() && (s[at] == '_' || s[at] == ' ');
        ++at;
      }
      for (char c : kWords[w]) {
        ok = ok && at < s.size() && (s[at] | 0x20) == c;
        ++at;
      }
    }
    if (ok) return true;
  }
  return false;
}

class AnswerParser : public Parser {
 public:
  explicit AnswerParser(const std::vector<Passage>& passages) {
    for (const Passage& p : passages) passages_[p.id] = p;
  }

  std::vector<Result> Feed(std::string_view text) override {
    std::vector<Result> out;
    // After a refusal the rest of the reply is ignored, even sentences that would pass.
    if (!refused_) Handle(splitter_.Feed(text), out);
    return out;
  }

  std::vector<Result> Finish() override {
    std::vector<Result> out;
    if (!refused_) Handle(splitter_.Finish(), out);
    if (finished_) return out;
    finished_ = true;
    // A reply with nothing kept ends as a refusal even without the marker. A marker after two kept
    // sentences reports 0 kept, though both were already handed out.
    if (!refused_ && kept_ == 0) out.emplace_back(std::in_place_type<Refusal>);
    bool refused = refused_ || kept_ == 0;
    out.emplace_back(std::in_place_type<Summary>, Summary{refused ? 0 : kept_, dropped_, refused});
    return out;
  }

 private:
  void Handle(const std::vector<std::string>& sentences, std::vector<Result>& out) {
    for (const std::string& s : sentences) {
      if (HasRefusal(s)) {
        refused_ = true;
        out.emplace_back(std::in_place_type<Refusal>);
        return;
      }
      if (std::optional<Sentence> kept = Verify(s)) {
        out.push_back(std::move(*kept));
      } else {
        ++dropped_;
      }
    }
  }

  std::optional<Sentence> Verify(std::string_view s) {
    Sentence kept;
    std::string text, cited;
    std::vector<int64_t> seen;
    bool any = false;
    // The first "]" at or after i, found again only once i has passed it, so a sentence of many
    // "[" is read once.
    size_t next_close = s.find(']');
    for (size_t i = 0; i < s.size();) {
      if (next_close != std::string_view::npos && next_close < i) next_close = s.find(']', i);
      size_t close = s[i] == '[' ? next_close : std::string_view::npos;
      long long id = 0;
      if (close == std::string_view::npos || !internal::IsMarker(s.substr(i, close + 1 - i), &id)) {
        text.push_back(s[i++]);
        continue;
      }
      any = true;
      i = close + 1;
      auto p = passages_.find(id);
      // One unknown number sinks the whole sentence, however good its other citations are.
      if (id < 0 || p == passages_.end()) return std::nullopt;
      // A repeated marker is still cut from the text, but its passage is cited and compared once.
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
      seen.push_back(id);
      kept.cites.push_back({p->second.rel, p->second.title, p->second.start, p->second.end});
      cited += p->second.title + " " + p->second.text + " ";
    }
    std::string_view bare = base::TrimSpace(text);
    if (!any || bare.empty()) return std::nullopt;
    // Words can't be compared across languages, so an English sentence citing a German passage
    // passes on its citation alone.
    if (internal::SameOrUnknownLanguage(bare, cited) &&
        internal::Overlap(bare, cited) < kMinOverlap) {
      return std::nullopt;
    }
    // Counted only after the last check, so indexes run 0, 1, 2 without gaps.
    kept.index = kept_++;
    kept.text = internal::Tidy(bare);
    return kept;
  }

  internal::SentenceSplitter splitter_;
  std::map<int64_t, Passage> passages_;
  bool refused_ = false;
  bool finished_ = false;
  int kept_ = 0;
  int dropped_ = 0;
};

}  // namespace

std::vector<Message> AnswerTask::Messages() const {
  std::string user = "Passages:\n\n";
  for (const Passage& p : passages_) {
    // The number after "c" is the id that Verify looks up.
    user += fmt::format("[c{}] {}\n{}\n\n", p.id, p.title, base::TrimSpace(p.text));
  }
  user += "Question: ";
  user += base::TrimSpace(question_);
  return {{"system", std::string(Prompt("answer"))}, {"user", std::move(user)}};
}

std::unique_ptr<Parser> AnswerTask::NewParser() const {
  return std::make_unique<AnswerParser>(passages_);
}

}  // namespace tavry::assist
