#include "vault/internal/link_rewrite.h"

#include <absl/strings/ascii.h>

#include <algorithm>
#include <functional>

#include "base/markdown_scan.h"
#include "base/utf8.h"
#include "notefile/notefile.h"
#include "wikilink/internal/masks.h"
#include "wikilink/link.h"
#include "wikilink/tag.h"

namespace tavry::vault::internal {

namespace {

// The new inner text of a link, or nullopt to leave it as it is.
using InnerRewrite = std::function<std::optional<std::string>(std::string_view inner)>;

// Whether `hay` may name `name`: it holds it ignoring ASCII case. Names with other letters are
// always worth resolving, since their case may fold in ways this test does not know.
bool MayName(std::string_view hay, std::string_view name) {
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return true;
  }
  auto eq = [](char a, char b) { return absl::ascii_tolower(a) == absl::ascii_tolower(b); };
  return std::search(hay.begin(), hay.end(), name.begin(), name.end(), eq) != hay.end();
}

std::string_view FolderOf(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? "" : rel.substr(0, slash);
}

// One line: "[[", one or more characters other than "[" and "]", "]]", left to right without
// overlap; each scan stops at the first bracket, so the line is read a bounded number of times.
bool RewriteLine(std::string_view line, const InnerRewrite& rewrite,
                 wikilink::internal::CodeSpanTest& code, std::string* out) {
  code.Reset(line);
  bool changed = false;
  size_t copied = 0;
  for (size_t i = line.find("[["); i != std::string_view::npos; i = line.find("[[", i)) {
    size_t j = i + 2;
    while (j < line.size() && line[j] != '[' && line[j] != ']') j++;
    if (j == i + 2 || line.substr(j, 2) != "]]") {
      i++;
      continue;
    }
    std::string_view inner = line.substr(i + 2, j - i - 2);
    if (!code.Covers(i)) {
      if (auto replaced = rewrite(inner)) {
        out->append(line.substr(copied, i + 2 - copied));
        out->append(*replaced);
        copied = j;
        changed = true;
      }
    }
    i = j + 2;
  }
  out->append(line.substr(copied));
  return changed;
}

// Every line outside fenced code through RewriteLine.
std::optional<std::string> RewriteBody(std::string_view body, const InnerRewrite& rewrite) {
  std::string out;
  out.reserve(body.size());
  base::FenceState fence;
  wikilink::internal::CodeSpanTest code;
  bool changed = false;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    end = end == std::string_view::npos ? body.size() : end + 1;
    std::string_view line = body.substr(start, end - start);
    // The fence check reads a line without its LF, or a closing fence would never be seen.
    std::string_view content = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    if (fence.Step(content)) {
      out.append(line);
    } else {
      changed = RewriteLine(line, rewrite, code, &out) || changed;
    }
    start = end;
  }
  if (!changed) return std::nullopt;
  return out;
}

// The inner text that names `path` from anywhere: its vault path, without ".md" when that
// extension is the one a bare name finds first.
std::string PathLink(std::string_view path) {
  std::string_view ext = notefile::Ext(path);
  if (ext == ".md") return std::string(path.substr(0, path.size() - ext.size()));
  return std::string(path);
}

// The byte offset of each code point offset in `offsets` (ascending), counting as the link parser
// does: each byte that is not valid UTF-8 one code point.
std::vector<size_t> ByteOffsets(std::string_view text, const std::vector<int64_t>& offsets) {
  std::vector<size_t> out;
  out.reserve(offsets.size());
  size_t at = 0;
  int64_t rune = 0;
  for (int64_t want : offsets) {
    while (rune < want && at < text.size()) {
      at += std::max<size_t>(base::DecodeRune(text, at).width, 1);
      rune++;
    }
    out.push_back(at);
  }
  return out;
}

// `body` with every inline tag that names the old path following the new name (RenamedTag);
// nullopt when none changed.
std::optional<std::string> RewriteTags(const RenameLinks& r, std::string_view body) {
  if (body.find('#') == std::string_view::npos) return std::nullopt;
  struct Edit {
    int64_t start, end;
    std::string text;
  };
  std::vector<Edit> edits;
  for (const wikilink::Link& link : wikilink::Parse(body)) {
    if (!link.tag || r.snap->FirstByTag(link.inner) != r.old_path) continue;
    std::string renamed = wikilink::RenamedTag(link.inner, r.new_name, r.old_name);
    if (renamed == link.inner) continue;
    edits.push_back({link.inner_start.value, link.inner_end.value, std::move(renamed)});
  }
  if (edits.empty()) return std::nullopt;
  std::vector<int64_t> offsets;
  for (const Edit& e : edits) offsets.insert(offsets.end(), {e.start, e.end});
  std::vector<size_t> bytes = ByteOffsets(body, offsets);
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < edits.size(); i++) {
    out.append(body.substr(copied, bytes[2 * i] - copied));
    out += edits[i].text;
    copied = bytes[2 * i + 1];
  }
  out.append(body.substr(copied));
  return out;
}

}  // namespace

std::optional<std::string> RewriteLinks(const RenameLinks& r, std::string_view from,
                                        std::string_view body, Memo* memo) {
  std::optional<std::string> links;
  if (MayName(body, r.old_name)) {
    std::string_view folder = FolderOf(from);
    links = RewriteBody(body, [&](std::string_view inner) -> std::optional<std::string> {
      if (!MayName(inner, r.old_name)) return std::nullopt;
      auto hit = ResolveMemo(*r.snap, folder, inner, memo);
      if (!hit || hit->first != r.old_path) return std::nullopt;
      return wikilink::ReplaceName(inner, r.new_name, hit->second);
    });
  }
  // Tags name a note by its tag key ("#project-alpha" for "Project Alpha"), which the name test
  // above does not see.
  std::optional<std::string> tags = RewriteTags(r, links ? *links : body);
  return tags ? tags : links;
}

std::string MovedPath(const MovedLinks& m, std::string_view path) {
  if (path == m.from) return m.to;
  if (path.size() > m.from.size() && path.starts_with(m.from) && path[m.from.size()] == '/')
    return m.to + std::string(path.substr(m.from.size()));
  return std::string(path);
}

std::optional<std::string> RetargetLinks(const MovedLinks& m, std::string_view note_before,
                                         std::string_view note_after, std::string_view body,
                                         Memo* before_memo, Memo* after_memo) {
  std::string_view folder_before = FolderOf(note_before), folder_after = FolderOf(note_after);
  return RewriteBody(body, [&](std::string_view inner) -> std::optional<std::string> {
    auto was = ResolveMemo(*m.before, folder_before, inner, before_memo);
    if (!was) return std::nullopt;
    std::string want = MovedPath(m, was->first);
    auto now = ResolveMemo(*m.after, folder_after, inner, after_memo);
    if (now && now->first == want) return std::nullopt;
    size_t bar = wikilink::AliasAt(inner);
    std::string out = PathLink(want);
    if (!was->second.empty()) out += "#" + was->second;
    if (bar != std::string_view::npos) out += inner.substr(bar);
    // Only a text that reaches the note it named before is written; any other stays as it was.
    auto check = ResolveMemo(*m.after, folder_after, out, nullptr);
    if (!check || check->first != want || check->second != was->second) return std::nullopt;
    return out;
  });
}

}  // namespace tavry::vault::internal
