// The pages of an imported document that links into its board point at.
#include <algorithm>

#include "canvas/board_text.h"
#include "canvas/pages.h"
#include "canvas/svg.h"
#include "notefile/notefile.h"
#include "vault/note_files.h"
#include "vault/vault.h"

namespace tavry::vault {

// Maps element ids to page numbers. The path is tested first, so a note that is not a whiteboard
// by name is never read; after that the text, the parse and the document kind must all pass.
std::optional<MarkPages> NoteFiles::MarkPagesOf(std::string_view rel) const {
  if (!notefile::IsWhiteboard(rel)) return std::nullopt;
  auto text = NoteContent(rel);
  if (!text.ok() || !canvas::IsWhiteboard(*text)) return std::nullopt;
  auto board = canvas::Parse(*text);
  if (!board.ok() || board->doc.kind != "document") return std::nullopt;
  MarkPages pages;
  for (const auto& e : board->elements) {
    if (e.Live() && e.kind == "page" && canvas::Ordinal(e) > 0) pages[e.id] = canvas::Ordinal(e);
  }
  // Highlights are looked up in `pages`, not in the growing `marks`, so the order of elements does
  // not matter. Page p with ordinal 3 and a highlight h anchored to p give p = 3 and h = 3.
  MarkPages marks = pages;
  for (const auto& e : board->elements) {
    if (!e.Live() || e.kind != "highlight") continue;
    auto page = pages.find(std::string(e.Get("anc")));
    if (page != pages.end()) marks[e.id] = page->second;
  }
  if (marks.empty()) return std::nullopt;
  return marks;
}

std::vector<int64_t> PagesOf(const std::optional<MarkPages>& marks,
                             const std::vector<std::string>& ids) {
  std::vector<int64_t> out;
  if (!marks) return out;
  for (const auto& id : ids) {
    auto it = marks->find(id);
    if (it != marks->end()) out.push_back(it->second);
  }
  // std::unique drops only neighbouring equals, so the sort must come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tavry::vault
