// Arbitrary note texts through the link, tag, heading, block and mention scanners and the link
// rewriters: nothing may crash, and every offset names the text it reports.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "wikilink/heading.h"
#include "wikilink/internal/lines.h"
#include "wikilink/link.h"
#include "wikilink/mention.h"
#include "wikilink/tag.h"

namespace {

using namespace tavry::wikilink;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The byte where each code point starts, and the text's end after the last one.
std::vector<size_t> RuneStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); i += tavry::base::DecodeRune(text, i).width) {
    starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

std::string_view Runes(std::string_view text, const std::vector<size_t>& starts, RuneOffset from,
                       RuneOffset to) {
  Check(0 <= from.value && from <= to && static_cast<size_t>(to.value) < starts.size());
  size_t a = starts[from.value], b = starts[to.value];
  return text.substr(a, b - a);
}

void CheckLinks(std::string_view text, const std::vector<size_t>& starts) {
  for (const Link& l : Parse(text)) {
    Check(Runes(text, starts, l.inner_start, l.inner_end) == l.inner);
    if (l.tag) {
      Check(IsTagName(l.inner) && !TagKey(l.inner).empty());
      continue;
    }
    Check(l.segments == Segments(l.inner));
    (void)Splits(l.segments);
    (void)ReplaceName(l.inner, "New", l.fragment);
    (void)ReplaceTarget(l.inner, {"a", "b"}, l.fragment);
    if (!l.fragment.empty()) (void)ReplaceFragment(l.inner, l.fragment, "f");
  }
}

void CheckHeadingsAndBlocks(std::string_view text, const std::vector<size_t>& starts) {
  RuneOffset end{static_cast<int64_t>(starts.size() - 1)};
  std::vector<Heading> hs = Headings(text);
  for (const Heading& h : hs) {
    Check(h.level >= 1 && h.level <= 6);
    Check(h.line_start <= h.start && h.end <= h.section_end && h.section_end <= end);
    (void)Runes(text, starts, h.start, h.end);
    // A display text is found again by itself when reading it once more leaves it unchanged
    // (escapes such as "\\" read anew do not).
    if (!h.text.empty() && HeadingText(h.text) == h.text) Check(MatchHeading(hs, h.text).second);
  }
  std::vector<Block> bs = Blocks(text);
  for (const Block& b : bs) {
    Check(b.end <= b.marker && b.marker <= end && b.start <= end);
    Check(MatchBlock(bs, "^" + b.id).second);
  }
}

void CheckMentions(std::string_view text, const std::vector<size_t>& starts) {
  for (const Mention& m : ParseMentions(text)) {
    std::string_view s = Runes(text, starts, m.start, m.end);
    Check(m.id.size() == 32 && s.front() == '[' && s.back() == ')');
  }
  std::string_view title = text.substr(0, text.find('\n'));
  std::string key = TitleKey(title);
  for (const TitleMention& m : FindTitleMentions(text, title)) {
    Check(m.line_start <= m.start && m.start < m.end && m.end <= m.line_end);
    Check(static_cast<size_t>(m.line_end.value) <= text.size());
    Check(TitleKey(text.substr(m.start.value, m.end.value - m.start.value)) == key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<size_t> starts = RuneStarts(text);
  Check(static_cast<size_t>(internal::CountRunes(text)) == starts.size() - 1);
  CheckLinks(text, starts);
  CheckHeadingsAndBlocks(text, starts);
  CheckMentions(text, starts);
  (void)TagFor(text);
  (void)TitleOfTag(text);
  return 0;
}
