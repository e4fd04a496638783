#include "reconcile/engine/note_head.h"

#include <vector>

#include "canvas/svg_over.h"
#include "frontmatter/block.h"
#include "notefile/notefile.h"
#include "reconcile/engine/board_props.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

constexpr std::string_view kIdAttr = "data-tavry-id";

bool Usable(const vsync::NoteID& id) { return !vsync::IsMeta(id) && !vsync::IsReserved(id); }

std::optional<vsync::NoteID> UsableId(std::string_view text) {
  auto id = vsync::ParseNoteIDHex(text);
  if (!id || !Usable(*id)) return std::nullopt;
  return id;
}

// The id a file's value names when it is a stamp: a usable id this vault knows.
std::optional<vsync::NoteID> StampIn(std::string_view value, const OwnIds& ours) {
  auto id = UsableId(value);
  if (!id || (ours && !ours(*id))) return std::nullopt;
  return id;
}

// Whether a file's value may be overwritten with this note's stamp: it is this note's id, or
// another stamp of this vault (a copy's, which the copy's own id replaces).
bool IsStampFor(std::string_view value, const vsync::NoteID& id, const OwnIds& ours) {
  auto named = UsableId(value);
  return named && (*named == id || !ours || ours(*named));
}

struct Span {
  size_t start = 0, end = 0;
};

// The root tag: from the first "<svg" up to the first ">" after it (end is that ">").
std::optional<Span> RootTag(std::string_view text) {
  size_t start = text.find("<svg");
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = text.find('>', start);
  if (end == std::string_view::npos) return std::nullopt;
  return Span{start, end};
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct IdAttr {
  Span span;  // from the blank before the name to just past the closing quote
  std::string_view value;
};

// The root-id attributes of `tag`: white space, the name, optional blanks around "=", and a
// quoted value, outside every other attribute's quoted value.
std::vector<IdAttr> IdAttrs(std::string_view tag) {
  std::vector<IdAttr> found;
  char open = 0;  // the quote of the value the scan is inside, 0 outside
  for (size_t at = 0; at < tag.size(); ++at) {
    if (open != 0) {
      if (tag[at] == open) open = 0;
      continue;
    }
    if (tag[at] == '"' || tag[at] == '\'') {
      open = tag[at];
      continue;
    }
    if (at == 0 || !IsSpace(tag[at - 1]) || tag.substr(at, kIdAttr.size()) != kIdAttr) continue;
    // Only the one blank before the name goes with it, which is the blank a stamp puts there:
    // white space the tag had before it stays, so stamping twice changes nothing.
    const size_t begin = at - 1;
    size_t i = at + kIdAttr.size();
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    size_t close = tag.find(tag[i], i + 1);
    if (close == std::string_view::npos) break;
    found.push_back({{begin, close + 1}, tag.substr(i + 1, close - i - 1)});
    at = close;
  }
  return found;
}

std::string WithoutAttrs(std::string_view tag, const std::vector<IdAttr>& attrs) {
  std::string out;
  size_t from = 0;
  for (const IdAttr& a : attrs) {
    out.append(tag.substr(from, a.span.start - from));
    from = a.span.end;
  }
  out.append(tag.substr(from));
  return out;
}

// Whether every quoted value of the tag ends within it: a quote opens a value outside one, and
// only the same quote closes it.
bool QuotesClosed(std::string_view tag) {
  char open = 0;
  for (char c : tag) {
    if (open == 0 && (c == '"' || c == '\'')) {
      open = c;
    } else if (c == open) {
      open = 0;
    }
  }
  return open == 0;
}

frontmatter::Entry IdEntry(const vsync::NoteID& id) {
  frontmatter::Entry entry;
  entry.key = "id";
  entry.value = frontmatter::Scalar(vsync::NoteHex(id));
  return entry;
}

}  // namespace

std::pair<std::string, std::optional<vsync::NoteID>> WhiteboardID(std::string_view svg,
                                                                  const OwnIds& ours) {
  auto root = RootTag(svg);
  if (!root) return {std::string(svg), std::nullopt};
  std::string_view tag = svg.substr(root->start, root->end - root->start);
  auto attrs = IdAttrs(tag);
  if (attrs.empty()) return {std::string(svg), std::nullopt};
  auto stamp = StampIn(attrs.front().value, ours);
  if (!stamp) return {std::string(svg), std::nullopt};
  std::string out(svg.substr(0, root->start));
  out += WithoutAttrs(tag, attrs);
  out.append(svg.substr(root->end));
  return {std::move(out), stamp};
}

std::string WithWhiteboardID(std::string_view svg, const vsync::NoteID& id, const OwnIds& ours) {
  auto root = RootTag(svg);
  if (!root) return std::string(svg);
  std::string_view tag = svg.substr(root->start, root->end - root->start);
  const auto attrs = IdAttrs(tag);
  if (!attrs.empty() && !IsStampFor(attrs.front().value, id, ours)) return std::string(svg);
  std::string bare = WithoutAttrs(tag, attrs);
  // A quote left open in the tag would take the stamped attribute into its value, and the next
  // stamp would cut text out of the file: such a file keeps its root tag as it is.
  if (!QuotesClosed(tag)) return std::string(svg);
  const std::string attr = " " + std::string(kIdAttr) + "=\"" + vsync::NoteHex(id) + "\"";
  if (!bare.empty() && bare.back() == '/') {
    bare.insert(bare.size() - 1, attr);
  } else {
    bare += attr;
  }
  std::string out(svg.substr(0, root->start));
  out += bare;
  out.append(svg.substr(root->end));
  return out;
}

namespace {

// A board's model holds one root attribute of a name, the last one the file had: a root tag of the
// user's with several id attributes, the first of them the user's own, gets them back as the file
// `like` had them, unless the model's id is no longer the one that file reads as.
std::string WithIdAttrsOf(std::string svg, std::string_view like, const vsync::NoteID& id,
                          const OwnIds& ours) {
  const auto root = RootTag(svg);
  const auto old_root = RootTag(like);
  if (!root || !old_root) return svg;
  const std::string_view old_tag = like.substr(old_root->start, old_root->end - old_root->start);
  const auto old = IdAttrs(old_tag);
  if (old.size() < 2 || IsStampFor(old.front().value, id, ours)) return svg;
  const auto now = IdAttrs(std::string_view(svg).substr(root->start, root->end - root->start));
  if (now.size() != 1 || now.front().value != old.back().value) return svg;
  std::string kept;
  for (const IdAttr& a : old) kept.append(old_tag.substr(a.span.start, a.span.end - a.span.start));
  svg.replace(root->start + now.front().span.start, now.front().span.end - now.front().span.start,
              kept);
  return svg;
}

}  // namespace

namespace {

// `body` (the document's, LF alone) with CR LF line ends when the file it replaces, `like`, ends
// its first line so: a file saved with CR LF keeps them in its body, not in its block alone.
std::string LineEndsLike(std::string_view body, std::string_view like) {
  const size_t lf = like.find('\n');
  if (lf == std::string_view::npos || lf == 0 || like[lf - 1] != '\r') return std::string(body);
  std::string out;
  out.reserve(body.size() + body.size() / 32);
  for (char c : body) {
    if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

std::string HeadForFile(std::string_view path, std::string_view head, std::string_view body,
                        const vsync::NoteID& id, const OwnIds& ours, std::string_view like) {
  if (notefile::IsWhiteboard(path)) {
    std::string svg = Usable(id) ? WithWhiteboardID(body, id, ours) : std::string(body);
    if (like.empty()) return WithBoardProps(head, svg);
    svg = WithIdAttrsOf(std::move(svg), like, id, ours);
    return canvas::WrittenOver(like, WithBoardProps(head, svg));
  }
  if (!Usable(id)) return LineEndsLike(body, like);
  frontmatter::Block block;
  if (!head.empty()) block = frontmatter::Split(std::string(head) + "\n").block;
  if (auto value = block.Get("id"); !value || IsStampFor(*value, id, ours)) {
    block = block.Set(IdEntry(id));
  }
  return block.LaidOutAs(frontmatter::Split(like)).Emit(LineEndsLike(body, like));
}

std::string StampID(std::string_view path, std::string_view text, const vsync::NoteID& id,
                    const OwnIds& ours) {
  if (!Usable(id)) return std::string(text);
  if (notefile::IsWhiteboard(path)) return WithWhiteboardID(text, id, ours);
  auto split = frontmatter::Split(text);
  if (auto value = split.block.Get("id"); value && !IsStampFor(*value, id, ours)) {
    return std::string(text);
  }
  return split.block.Set(IdEntry(id)).Emit(split.body);
}

FileParts HeadFromFile(std::string_view path, std::string_view text, const OwnIds& ours) {
  if (notefile::IsWhiteboard(path)) {
    auto [svg, id] = WhiteboardID(text, ours);
    BoardFrontMatter board = BoardProps(svg);
    return {std::move(board.front_matter), std::move(board.svg), id};
  }
  auto split = frontmatter::Split(text);
  if (!split.block.present()) return {"", std::string(text), std::nullopt};
  FileParts parts;
  parts.body = std::string(split.body);
  std::string whole = split.block.Emit("");
  parts.head = std::move(whole);
  if (auto value = split.block.Get("id")) parts.id = StampIn(*value, ours);
  return parts;
}

bool WantsHeadStamp(std::string_view path, std::string_view text, const vsync::NoteID& id,
                    const OwnIds& ours) {
  if (!Usable(id)) return false;
  if (notefile::IsWhiteboard(path)) {
    auto root = RootTag(text);
    if (!root) return true;
    const auto attrs = IdAttrs(text.substr(root->start, root->end - root->start));
    if (attrs.empty()) return true;
    return IsStampFor(attrs.front().value, id, ours) && UsableId(attrs.front().value) != id;
  }
  auto value = frontmatter::Split(text).block.Get("id");
  if (value && !IsStampFor(*value, id, ours)) return false;
  if (text.size() < 4 || text.substr(0, 4) != "---\n") return true;
  return !value || *value != vsync::NoteHex(id);
}

}  // namespace tavry::reconcile
