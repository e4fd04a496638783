/*
 * Text gathers in held_, and finished sentences are cut off its front. PassStart holds everything
 * back until the leading breaks and a thinking block are gone; then Scan walks on from resume_,
 * asks SentenceEnd at each mark, and has Emit cut where a sentence ends. When the text runs out
 * too soon, the offsets in resume_, wait_ and think_searched_ save where the look stopped, so a
 * reply fed byte by byte is not searched from its start again each time.
 */
#include "assist/internal/sentence_splitter.h"

#include <charconv>

#include "base/trim_space.h"

namespace tavry::assist::internal {
namespace {

constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";
constexpr std::string_view kBreaks = " \t\r\n";

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Space(char c) { return Blank(c) || c == '\r' || c == '\n'; }

void DropLeadingBreaks(std::string& s) {
  s.erase(0, std::min(s.find_first_not_of(kBreaks), s.size()));
}

}  // namespace

bool IsMarker(std::string_view text, long long* id) {
  // The shortest marker is "[c1]", four bytes, so "[c]" is refused.
  if (text.size() < 4 || text.substr(0, 2) != "[c" || text.back() != ']') return false;
  std::string_view digits = text.substr(2, text.size() - 3);
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  if (id != nullptr) {
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *id);
    // Too many digits for the type still make a marker; the id is then -1.
    if (ec != std::errc()) *id = -1;
  }
  return true;
}

std::vector<std::string> SentenceSplitter::Feed(std::string_view text) {
  held_.append(text);
  std::vector<std::string> out;
  if (PassStart(false)) Scan(false, out);
  return out;
}

std::vector<std::string> SentenceSplitter::Finish() {
  std::vector<std::string> out;
  if (PassStart(true)) {
    Scan(true, out);
    std::string_view rest = base::TrimSpace(held_);
    if (!rest.empty()) out.emplace_back(rest);
  }
  held_.clear();
  resume_ = 0;
  wait_ = {};
  think_searched_ = 0;
  started_ = false;
  return out;
}

bool SentenceSplitter::PassStart(bool final) {
  if (started_) return true;
  DropLeadingBreaks(held_);
  if (held_.empty()) return false;
  if (held_.starts_with(kThinkOpen)) {
    // Only the text not yet searched, and the close's length before it, can hold the close.
    size_t from = think_searched_ > kThinkClose.size() ? think_searched_ - kThinkClose.size() : 0;
    // With 20 bytes searched the look starts at 12, so a close cut in two by the last feed is
    // still found.
    size_t close = held_.find(kThinkClose, from);
    if (close == std::string::npos) {
      think_searched_ = held_.size();
      if (final) held_.clear();  // a reply that never left its thinking gives nothing
      return false;
    }
    held_.erase(0, close + kThinkClose.size());
    DropLeadingBreaks(held_);
  } else if (!final && held_.size() < kThinkOpen.size() && kThinkOpen.starts_with(held_)) {
    // "<thi" may yet become the opener; at the end of the reply it is plain text.
    return false;
  }
  started_ = true;
  return true;
}

size_t SentenceSplitter::SentenceEnd(size_t mark, bool final) {
  const size_t n = held_.size();
  size_t end = mark + 1;
  // After "3." the next byte could be the 5 of "3.50", so a mark at the end of the text decides
  // nothing yet.
  if (end == n) return final ? end : std::string::npos;
  if (!Space(held_[end]) && held_[end] != '[') return mark;
  // A wait at this mark resumes where the last look stopped, so text that keeps the sentence
  // open (blanks, markers, an unclosed "[") is looked at once, however thinly it streams.
  size_t k = end, searched = 0;
  if (wait_.mark == mark) {
    k = wait_.next;
    end = wait_.end;
    searched = wait_.searched;
  }
  auto wait = [&](size_t next, size_t searched_to) {
    wait_ = {mark, next, end, searched_to};
    return final ? end : std::string::npos;
  };
  for (;;) {
    while (k < n && Blank(held_[k])) ++k;
    if (k == n) return wait(k, 0);
    if (held_[k] != '[') break;
    size_t close = held_.find(']', std::max(k, searched));
    searched = 0;
    if (close == std::string::npos) return wait(k, n);
    if (!IsMarker(std::string_view(held_).substr(k, close + 1 - k))) break;
    end = k = close + 1;
  }
  // A break from the loop leaves k below n and end no greater than k, so this read stays inside
  // held_. In "Yes. [c1]x" the byte after the marker is no white space, so the mark ends nothing.
  return Space(held_[end]) ? end : mark;
}

void SentenceSplitter::Emit(size_t end, size_t skip, std::vector<std::string>& out) {
  // A view into held_, so it has to be copied out before the erase.
  std::string_view sentence = base::TrimSpace(std::string_view(held_).substr(0, end));
  if (!sentence.empty()) out.emplace_back(sentence);
  held_.erase(0, end + skip);
  DropLeadingBreaks(held_);
  // Both hold offsets into the text just cut, and would point at the wrong bytes.
  resume_ = 0;
  wait_ = {};
}

void SentenceSplitter::Scan(bool final, std::vector<std::string>& out) {
  for (size_t i = resume_; i < held_.size();) {
    char c = held_[i];
    if (c == '\n') {
      Emit(i, 1, out);
      i = 0;
      continue;
    }
    if (c != '.' && c != '!' && c != '?') {
      ++i;
      continue;
    }
    size_t end = SentenceEnd(i, final);
    if (end == std::string::npos) {
      resume_ = i;  // wait here for more text
      return;
    }
    if (end == i) {
      ++i;
      continue;
    }
    Emit(end, 0, out);
    i = 0;
  }
  resume_ = held_.size();
}

}  // namespace tavry::assist::internal
