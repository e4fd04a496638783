// Arbitrary note texts through the link, tag, heading, block and mention scanners and the link
// rewriters: nothing may crash, every offset names the text it reports, every heading is found by
// its own text, and a rewriter changes only the link it targets, which parses back to the new
// target.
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

// The inner texts of the wiki links (not the tags) of `text`, in order.
std::vector<std::string> WikiInners(std::string_view text) {
  std::vector<std::string> out;
  for (const Link& l : Parse(text)) {
    if (!l.tag) out.push_back(l.inner);
  }
  return out;
}

// Writes `inner` in place of wiki link `index` (of `inners`, at runes [start, end)) and checks that
// the text parses back to the same links with only that one changed.
void CheckRewrite(std::string_view text, const std::vector<size_t>& starts,
                  const std::vector<std::string>& inners, size_t index, const Link& l,
                  const std::string& inner) {
  size_t a = starts[l.inner_start.value], b = starts[l.inner_end.value];
  std::string rewritten = std::string(text.substr(0, a)) + inner + std::string(text.substr(b));
  std::vector<std::string> want = inners;
  want[index] = inner;
  Check(WikiInners(rewritten) == want);
}

void CheckLinks(std::string_view text, const std::vector<size_t>& starts) {
  std::vector<Link> links = Parse(text);
  std::vector<std::string> inners = WikiInners(text);
  size_t index = 0;
  for (const Link& l : links) {
    Check(Runes(text, starts, l.inner_start, l.inner_end) == l.inner);
    if (l.tag) {
      Check(IsTagName(l.inner) && !TagKey(l.inner).empty());
      continue;
    }
    Check(l.segments == Segments(l.inner));
    (void)Splits(l.segments);
    // Rewriting each of the first few links; a text of many links would be quadratic.
    if (index < 4) {
      std::string named = ReplaceName(l.inner, "New", l.fragment);
      std::vector<std::string> segments = Segments(named);
      Check(!segments.empty() && (segments.back() == "New" || segments.back().starts_with("New#")));
      CheckRewrite(text, starts, inners, index, l, named);
      std::string moved = ReplaceTarget(l.inner, {"a", "b"}, l.fragment);
      segments = Segments(moved);
      Check(segments.size() == 2 && segments[0] == "a" &&
            (segments[1] == "b" || segments[1].starts_with("b#")));
      CheckRewrite(text, starts, inners, index, l, moved);
      if (!l.fragment.empty()) {
        auto [refragged, changed] = ReplaceFragment(l.inner, l.fragment, "f");
        if (changed) {
          Check(BaseAndFragment(Segments(refragged).back()).second == "f");
          CheckRewrite(text, starts, inners, index, l, refragged);
        }
      }
    }
    index++;
  }
}

void CheckHeadingsAndBlocks(std::string_view text, const std::vector<size_t>& starts) {
  RuneOffset end{static_cast<int64_t>(starts.size() - 1)};
  std::vector<Heading> hs = Headings(text);
  for (const Heading& h : hs) {
    Check(h.level >= 1 && h.level <= 6);
    Check(h.line_start <= h.start && h.end <= h.section_end && h.section_end <= end);
    (void)Runes(text, starts, h.start, h.end);
    // Every heading is found by its own display text.
    if (!h.text.empty()) Check(MatchHeading(hs, h.text).second);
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
