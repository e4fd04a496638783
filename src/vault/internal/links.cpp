#include <re2/re2.h>

#include "base/markdown_scan.h"
#include "base/trim_space.h"
#include "base/utf8.h"
#include "canvas/board_text.h"
#include "vault/internal/link_index.h"
#include "wikilink/internal/masks.h"
#include "wikilink/link.h"

namespace tavry::vault::internal {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::vector<bool> FenceMask(const std::vector<std::string_view>& lines) {
  std::vector<bool> mask(lines.size(), false);
  base::FenceState fence;
  for (size_t i = 0; i < lines.size(); i++) mask[i] = fence.Step(lines[i]);
  return mask;
}

std::string NoteTitle(std::string_view text) {
  if (canvas::IsWhiteboard(text)) return canvas::ExtractTitle(text);
  static const RE2 kTitleLine(R"(^\x{FEFF}?[ \t]*#[ \t]+(.+?)[ \t]*$)");
  std::string_view first = text.substr(0, text.find('\n'));
  while (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  // The pattern matches no invalid byte; such bytes stand in the title as U+FFFD, as elsewhere.
  std::string valid;
  if (!base::ValidUTF8(first)) {
    valid = base::ToValidUTF8(first);
    first = valid;
  }
  re2::StringPiece title;
  if (!RE2::FullMatch(re2::StringPiece(first.data(), first.size()), kTitleLine, &title)) return "";
  return std::string(base::TrimSpace(std::string_view(title.data(), title.size())));
}

std::string IndexableText(std::string_view text) {
  if (canvas::IsWhiteboard(text)) return canvas::IndexText(text);
  return std::string(text);
}

namespace {

// The wiki links of one line: "[[", one or more characters that are not brackets, "]]", unless the
// "[[" stands in a code span. A plain scan rather than a pattern, since every line of every note
// passes here while the index builds.
template <typename Visit>
void EachWikiLink(std::string_view line, wikilink::internal::CodeSpanTest& code, Visit visit) {
  size_t i = line.find("[[");
  if (i != std::string_view::npos) code.Reset(line);
  while (i != std::string_view::npos) {
    size_t j = i + 2;
    while (j < line.size() && line[j] != '[' && line[j] != ']') j++;
    if (j > i + 2 && j + 1 < line.size() && line[j] == ']' && line[j + 1] == ']') {
      if (!code.Covers(i)) visit(line.substr(i + 2, j - i - 2), i > 0 && line[i - 1] == '!');
      i = line.find("[[", j + 2);
    } else {
      i = line.find("[[", i + 1);
    }
  }
}

}  // namespace

void EachLink(const SnapshotResolver& r, std::string_view rel, std::string_view text, Memo* memo,
              const LinkVisitor& visit) {
  std::vector<std::string_view> lines = SplitLines(text);
  std::vector<bool> fenced = FenceMask(lines);
  size_t slash = rel.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? "" : rel.substr(0, slash);
  std::string last_target;
  int64_t last_line = -1;
  std::string last_fragment;
  auto report = [&](const std::string& target, int64_t line, const std::string& fragment,
                    bool embed) {
    visit(target, line, fragment, embed);
    last_target = target;
    last_line = line;
    last_fragment = fragment;
  };
  wikilink::internal::CodeSpanTest code;
  for (size_t n = 0; n < lines.size(); n++) {
    if (fenced[n]) continue;
    std::string_view line = lines[n];
    int64_t ln = static_cast<int64_t>(n);
    EachWikiLink(line, code, [&](std::string_view inner, bool embed) {
      auto hit = ResolveMemo(r, folder, inner, memo);
      if (!hit || hit->first == rel) return;
      if (!embed && hit->first == last_target && ln == last_line && hit->second == last_fragment)
        return;
      report(hit->first, ln, hit->second, embed);
    });
    if (line.find('#') == std::string_view::npos) continue;
    for (const auto& link : wikilink::Parse(line)) {
      if (!link.tag) continue;
      auto target = r.FirstByTag(link.inner);
      if (!target || *target == rel) continue;
      if (*target == last_target && ln == last_line && last_fragment.empty()) continue;
      report(*target, ln, "", false);
    }
  }
}

std::string FinalName(std::string_view inner) {
  std::vector<std::string> segments = wikilink::Segments(inner);
  return segments.empty() ? "" : segments.back();
}

std::string ReplaceLinkName(std::string_view inner, std::string_view name) {
  return wikilink::ReplaceName(inner, name, "");
}

}  // namespace tavry::vault::internal
