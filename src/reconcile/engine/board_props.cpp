/*
 * Carries a note's front matter into a whiteboard's SVG and back by searching the text, without an
 * XML parser. On the way in, the block is reduced to its lines, anything in them that would end
 * the section early is cut in two, and the element is spliced in after the root's start tag. On
 * the way out, the element's bounds are found first, then its sections are joined and parsed as
 * front matter. Both ways must agree on the newline before the element and on how sections are
 * split and joined, or a round trip would alter the file.
 */
#include "reconcile/engine/board_props.h"

#include <re2/re2.h>

#include "frontmatter/block.h"

namespace tavry::reconcile {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr std::string_view kEndTag = "</metadata>";
// Used for writing only; BoardProps finds the tag with a looser pattern.
constexpr std::string_view kStartTag = "<metadata data-tavry=\"properties\">";

// Neither a CDATA closer nor the element's end tag may appear inside the section: each is cut
// after its first characters and the rest put in a new section, which the reader joins back.
std::string EscapeForCdata(std::string_view lines) {
  static constexpr std::string_view kSplit = "]]><![CDATA[";
  std::string out;
  out.reserve(lines.size());
  for (size_t at = 0; at < lines.size();) {
    if (lines.substr(at, kCdataClose.size()) == kCdataClose) {
      // "a]]>b" is written as one section ending in "a]]" and another starting with ">b", which
      // join to the same text.
      out.append("]]").append(kSplit).append(">");
      at += kCdataClose.size();
    } else if (lines.substr(at, 10) == "</metadata") {
      // The match leaves out the ">", so "</metadata >" is cut as well.
      out.append("</meta").append(kSplit).append("data");
      at += 10;
    } else {
      out += lines[at++];
    }
  }
  return out;
}

// Strips line ends only, so spaces that indent the first line still reach the front-matter parser.
std::string_view TrimNewlines(std::string_view s) {
  while (!s.empty() && (s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool Blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The text of the element's content: its CDATA sections joined (text between them dropped), or,
// with none, the content with the five XML entities decoded. Nothing when a section is left open.
std::optional<std::string> ContentText(std::string_view content) {
  std::string joined;
  bool any = false;
  for (size_t at = 0;;) {
    const size_t open = content.find(kCdataOpen, at);
    if (open == std::string_view::npos) break;
    const size_t from = open + kCdataOpen.size();
    const size_t close = content.find(kCdataClose, from);
    if (close == std::string_view::npos) break;
    joined.append(content.substr(from, close - from));
    // Tells an empty section, whose text is "", from content that has no section and needs its
    // entities decoded.
    any = true;
    at = close + kCdataClose.size();
  }
  if (any) return joined;
  // Decoding is a single pass that moves on past each entity, so "&amp;lt;" gives "&lt;" and not
  // "<". Other entities are copied as they stand.
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string decoded;
  decoded.reserve(content.size());
  for (size_t at = 0; at < content.size();) {
    bool matched = false;
    for (const auto& [entity, c] : kEntities) {
      if (content.substr(at, entity.size()) == entity) {
        decoded += c;
        at += entity.size();
        matched = true;
        break;
      }
    }
    if (!matched) decoded += content[at++];
  }
  return decoded;
}

// The end of the element's content: the first end tag outside CDATA sections; npos when there is
// none (a section left open included).
size_t ContentEnd(std::string_view svg, size_t from) {
  for (size_t at = from;;) {
    const size_t end = svg.find(kEndTag, at);
    if (end == std::string_view::npos) return end;
    // In "<![CDATA[p</metadata>q]]></metadata>" the first end tag is at 10 but a section opens at
    // 0, so the search restarts after its closer, at 25, and finds the real end there.
    const size_t open = svg.find(kCdataOpen, at);
    if (open == std::string_view::npos || end < open) return end;
    const size_t close = svg.find(kCdataClose, open + kCdataOpen.size());
    if (close == std::string_view::npos) return std::string_view::npos;
    at = close + kCdataClose.size();
  }
}

}  // namespace

std::string BoardInner(std::string_view front_matter) {
  if (front_matter.empty()) return "";
  const std::string text = std::string(front_matter) + "\n";
  const frontmatter::Block block = frontmatter::Split(text).block.Without("id");
  if (!block.present()) return "";
  bool keyed = false;
  // One keyed entry is enough, so the callback returns false at once. A block without any counts
  // as empty.
  block.VisitKeyed([&](const frontmatter::Entry&) { return !(keyed = true); });
  if (!keyed) return "";
  std::string inner = block.Inner();
  while (!inner.empty() && inner.back() == '\n') inner.pop_back();
  return inner;
}

// Does not look for an element already present, so pass an SVG that carries none, such as the one
// BoardProps returns after taking it out.
std::string WithBoardProps(std::string_view front_matter, std::string_view svg) {
  const std::string inner = BoardInner(front_matter);
  if (inner.empty()) return std::string(svg);
  const size_t start = svg.find("<svg");
  if (start == std::string_view::npos) return std::string(svg);
  const size_t close = svg.find('>', start);
  if (close == std::string_view::npos || svg[close - 1] == '/') return std::string(svg);
  std::string out(svg.substr(0, close + 1));
  // The newline put before the tag is matched by the optional one in the pattern of BoardProps, so
  // it leaves with the element.
  out.append("\n").append(kStartTag).append(kCdataOpen).append("\n");
  out.append(EscapeForCdata(inner));
  out.append("\n").append(kCdataClose).append(kEndTag);
  out.append(svg.substr(close + 1));
  return out;
}

BoardFrontMatter BoardProps(std::string_view svg) {
  static const RE2 kStart(
      R"re((\n?<metadata(?:\s[^>]*?)?\sdata-tavry\s*=\s*["']properties["'][^>]*>))re");
  re2::StringPiece input(svg.data(), svg.size());
  re2::StringPiece tag;
  if (!RE2::PartialMatch(input, kStart, &tag)) return {"", std::string(svg)};
  // The match points into svg itself, so subtracting the pointers gives its offset.
  const size_t begin = static_cast<size_t>(tag.data() - svg.data());
  const size_t content = begin + tag.size();
  const size_t end = ContentEnd(svg, content);
  if (end == std::string_view::npos) return {"", std::string(svg)};
  // Built early but returned only when the lines are blank or parse; the other exits return the
  // SVG with its element.
  std::string without(svg.substr(0, begin));
  without.append(svg.substr(end + kEndTag.size()));
  const std::optional<std::string> text = ContentText(svg.substr(content, end - content));
  if (!text) return {"", std::string(svg)};
  const std::string_view lines = TrimNewlines(*text);
  if (Blank(lines)) return {"", std::move(without)};
  std::optional<frontmatter::Block> block = frontmatter::ParseInner(lines);
  if (!block) return {"", std::string(svg)};
  return {block->Without("id").Emit(""), std::move(without)};
}

}  // namespace tavry::reconcile
