/*
 * Turns an embed link into the piece of markdown to show. Transclusion resolves the target,
 * answers boards, dangling fragments and repeats without reading any text, and only then reads the
 * note and has TranscludedPart cut it. Link places count code points while strings are cut by
 * bytes, so positions pass through ByteOfRune. Sealing is asked about only where the text gave
 * nothing: a dangling fragment, a failed read or an empty result.
 */
#include "vault/transclude.h"

#include <algorithm>

#include "base/utf8.h"
#include "notefile/notefile.h"
#include "vault/internal/link_index.h"
#include "vault/vault.h"
#include "wikilink/heading.h"

namespace tavry::vault {

namespace {

// Byte offset of code point `n` of `text` (each invalid byte counting one), clamped to the text.
size_t ByteOfRune(std::string_view text, int64_t n) {
  size_t i = 0;
  // In "é intro", n = 1 gives byte 2, as é takes two bytes. A negative n gives 0.
  for (int64_t k = 0; k < n && i < text.size(); k++) i += base::DecodeRune(text, i).width;
  return i;
}

std::string OneTrailingLF(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return std::string(s) + "\n";
}

struct Part {
  std::string kind;
  std::string markdown;
  int64_t start = 0;
};

Part Cut(std::string_view text, int64_t from, int64_t to, std::string kind, int64_t start) {
  // Negative positions count as 0, and an end before the start gives an empty slice, whose
  // markdown is then a single newline.
  size_t a = ByteOfRune(text, std::max<int64_t>(from, 0)),
         b = ByteOfRune(text, std::max<int64_t>(to, 0));
  if (b < a) b = a;
  return Part{std::move(kind), OneTrailingLF(text.substr(a, b - a)), start};
}

Part TranscludedPart(std::string_view text, const std::optional<LinkPlace>& place) {
  if (place && place->kind == "heading") {
    size_t at = ByteOfRune(text, std::max<int64_t>(place->start, 0));
    // Backs up to the start of the heading's line so that its # marks are shown. At offset 0, at -
    // 1 would wrap round and search the whole text. In "é intro\n## Goals" the newline is byte 8,
    // and the nine bytes up to it make line = 8 code points.
    size_t lf = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    int64_t line = lf == std::string_view::npos
                       ? 0
                       : static_cast<int64_t>(base::RuneCount(text.substr(0, lf + 1)));
    return Cut(text, line, place->section_end, "heading", line);
  }
  if (place && place->kind == "block")
    return Cut(text, place->start, place->end, "block", place->start);
  if (place) return Part{"other", "", 0};
  size_t begin = 0;
  auto headings = wikilink::Headings(text);
  // Only a level-1 heading on the very first line is taken as the title and left out.
  if (!headings.empty() && headings[0].level == 1 && headings[0].line_start.value == 0) {
    size_t end = ByteOfRune(text, headings[0].end.value);
    size_t lf = text.find('\n', end);
    begin = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  std::string md = OneTrailingLF(text.substr(begin));
  // Leading blank lines go, but the returned start still points just after the title line: "#
  // Title\n\nA" gives 8, not 9.
  md.erase(0, md.find_first_not_of('\n'));
  if (md.find_first_not_of(" \t\r\n\f\v") == std::string::npos) md.clear();
  return Part{"note", std::move(md), static_cast<int64_t>(base::RuneCount(text.substr(0, begin)))};
}

}  // namespace

void WriteJson(base::JsonWriter& w, const Transcluded& t) {
  w.BeginObject();
  w.Field("found", t.found)
      .Field("relPath", t.rel_path)
      .Field("kind", t.kind)
      .Field("picture", t.picture);
  w.Field("partial", t.partial).Field("trimmed", t.trimmed).Field("markdown", t.markdown);
  w.Field("fragment", t.fragment).Field("dangling", t.dangling).Field("start", t.start);
  w.Field("noAccess", t.no_access);
  w.EndObject();
}

bool Embeds::SealedHere(std::string_view rel) const {
  // With no provider, or one that does not implement NoteSealing, the cast gives null and the
  // answer is false.
  auto sealing = std::dynamic_pointer_cast<NoteSealing>(vault_.Get(&Providers::bodies));
  return sealing && sealing->NoteSealedHere(std::string(rel));
}

base::Result<Transcluded> Embeds::Transclusion(std::string_view from, std::string_view target,
                                               const std::vector<std::string>& showing) const {
  LinkTarget hit = vault_.links().ResolveLinkPlace(from, target);
  if (!hit.found) return Transcluded{};
  Transcluded out;
  out.found = true;
  out.rel_path = hit.rel;
  out.fragment = hit.fragment;
  out.dangling = hit.dangling;
  auto no_access = [&] {
    Transcluded t;
    t.found = true;
    t.rel_path = hit.rel;
    t.kind = "note";
    t.fragment = hit.fragment;
    t.no_access = true;
    return t;
  };
  if (!internal::IsProse(hit.rel)) {
    out.kind = notefile::IsWhiteboard(hit.rel) ? "board" : "other";
    return out;
  }
  if (hit.dangling) {
    // A fragment may be missing merely because the sealed text cannot be read, so sealing is asked
    // about first.
    if (SealedHere(hit.rel)) return no_access();
    out.kind = hit.fragment.starts_with("^") ? "block" : "heading";
    return out;
  }
  // `from` counts as shown even if the caller left it out of `showing`. If a repeat and the depth
  // limit coincide, the cycle marker wins.
  bool repeats =
      hit.rel == from || std::find(showing.begin(), showing.end(), hit.rel) != showing.end();
  if (repeats || showing.size() >= kMaxEmbedDepth) {
    out.kind = hit.place ? hit.place->kind : "note";
    out.markdown = repeats ? kEmbedCycleMarker : kEmbedDepthMarker;
    return out;
  }
  auto text = vault_.notes().NoteContent(hit.rel);
  if (!text.ok()) {
    if (SealedHere(hit.rel)) return no_access();
    return text.error();
  }
  Part part = TranscludedPart(*text, hit.place);
  out.kind = std::move(part.kind);
  out.markdown = std::move(part.markdown);
  out.start = part.start;
  // Asked only for empty text, so a sealed note whose title alone is readable is not shown as an
  // empty one.
  if (out.markdown.empty() && SealedHere(hit.rel)) return no_access();
  return out;
}

}  // namespace tavry::vault
