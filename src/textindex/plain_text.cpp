/*
 * Turns Markdown into plain text line by line, then derives the NFC and folded texts with their
 * line offsets. PlainText tracks whether it is inside a fence, drops fence lines and a first-line
 * title, and strips block markers before handing a line to InlineText. InlineText applies its
 * replacements in a fixed order, since the later patterns work on what the earlier ones leave.
 */
#include "textindex/plain_text.h"

#include <re2/re2.h>

#include <vector>

#include "base/trim_space.h"
#include "textindex/fold.h"
#include "textindex/internal/fold_rune.h"
#include "textindex/internal/markdown_patterns.h"

namespace tavry::textindex {
namespace internal {

// The object is never destroyed, so references to it stay valid even while other statics are torn
// down at exit.
const MarkdownPatterns& Patterns() {
  static const MarkdownPatterns* const p = new MarkdownPatterns();
  return *p;
}

}  // namespace internal

namespace {

using internal::Patterns;

// Every match of `re` (one group) in `s` replaced by `label` of its group.
template <class Label>
std::string ReplaceEach(std::string_view s, const RE2& re, Label label) {
  // Matching runs on the whole text from `pos`, and the groups point into it, so a pointer
  // difference gives the offset. Labels go straight to the output and are not scanned again.
  std::string out;
  re2::StringPiece input(s.data(), s.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= s.size() && re.Match(input, pos, s.size(), RE2::UNANCHORED, groups, 2)) {
    size_t at = static_cast<size_t>(groups[0].data() - s.data());
    out.append(s.substr(pos, at - pos));
    out += label(std::string_view(groups[1].data(), groups[1].size()));
    pos = at + groups[0].size();
    if (groups[0].empty()) {  // the patterns never match empty text; guard the loop anyway
      if (pos < s.size()) out.push_back(s[pos]);
      ++pos;
    }
  }
  if (pos < s.size()) out.append(s.substr(pos));
  return out;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  // The rest after the last line feed is a line even when empty, so "a\n" gives two lines and
  // empty text gives one.
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::string WikilinkLabel(std::string_view inside) {
  if (size_t bar = inside.find('|'); bar != std::string_view::npos) {
    return std::string(base::TrimSpace(inside.substr(bar + 1)));
  }
  return std::string(base::TrimSpace(inside));
}

std::string InlineText(std::string_view line) {
  const internal::MarkdownPatterns& p = Patterns();
  std::string s(line);
  RE2::GlobalReplace(&s, p.html_comment, "");
  RE2::GlobalReplace(&s, p.html_tag, "");
  // Images must go before links: the link pattern would also match inside "![alt](x)" and leave a
  // stray "!".
  RE2::GlobalReplace(&s, p.image, R"(\1)");
  RE2::GlobalReplace(&s, p.link, R"(\1)");
  s = ReplaceEach(s, p.wikilink, WikilinkLabel);
  // Runs last so that emphasis inside labels goes too: "[**b**](u)" first becomes "**b**", then
  // "b".
  RE2::GlobalReplace(&s, p.emphasis, "");
  return s;
}

std::string PlainText(std::string_view markdown) {
  const internal::MarkdownPatterns& p = Patterns();
  std::string out;
  out.reserve(markdown.size());
  bool in_fence = false;
  bool first = true;
  std::vector<std::string_view> lines = SplitLines(markdown);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    re2::StringPiece piece(line.data(), line.size());
    std::string kept;
    // Tested before the fence state, as a fence line inside a block is what ends it. Without a
    // closing line, the rest of the text counts as fenced.
    if (RE2::PartialMatch(piece, p.fence)) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence) {
      kept = std::string(base::TrimSpace(line));
    } else if (i == 0 && RE2::PartialMatch(piece, p.title)) {
      continue;
    } else {
      std::string s(line);
      RE2::Replace(&s, p.block_markers, "");
      // The pattern is anchored, so it can match only once the bullet is gone: "- [x] done"
      // becomes "[x] done", then "done".
      RE2::Replace(&s, p.task_box, "");
      kept = std::string(base::TrimSpace(InlineText(s)));
    }
    // `first` is tracked separately because an empty `out` may already hold one empty line, whose
    // line feed would be lost. Dropped lines leave it unchanged, so "# Title\nbody" gives "body"
    // without a leading line feed.
    if (!first) out.push_back('\n');
    out += kept;
    first = false;
  }
  return out;
}

namespace {

// "a\nb" gives 0 and 2. A trailing line feed adds an offset equal to the size, and empty text
// still gives 0.
std::vector<size_t> LineStarts(std::string_view s) {
  std::vector<size_t> starts{0};
  for (size_t nl = s.find('\n'); nl != std::string_view::npos; nl = s.find('\n', nl + 1))
    starts.push_back(nl + 1);
  return starts;
}

}  // namespace

PlainTexts PlainTextsOf(std::string_view markdown) {
  PlainTexts p;
  // Offsets are taken from the finished strings, since normalizing and folding can change byte
  // lengths; hence each text has its own list.
  p.plain = internal::NormalizeNFC(PlainText(markdown));
  p.folded = Fold(p.plain);
  p.plain_lines = LineStarts(p.plain);
  p.folded_lines = LineStarts(p.folded);
  return p;
}

}  // namespace tavry::textindex
