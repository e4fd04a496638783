// The layout of a note file's front matter: kept in the document from the file taken in, or read
// back from the file a write replaces (a note stored before the layout was kept). The entries
// alone do not tell the blank line after the block or the file's line endings; nor a board's root
// id attributes beyond one of a name.
#include "base/beneath_fs.h"
#include "canvas/svg_over.h"
#include "frontmatter/block.h"
#include "notedoc/note.h"
#include "notefile/notefile.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {
namespace {

// Enough for the front matter of any note a person keeps; a block running past it is written in
// the program's own layout, as before.
constexpr size_t kLayoutBytes = 64 << 10;

// A board another program wrote is read whole, up to this, so that a write keeps what it did not
// change; a longer one is written in the program's own form.
constexpr size_t kForeignBoardBytes = 16 << 20;

}  // namespace

std::string Engine::FileLayoutAt(const std::string& rel) const {
  if (!st_.plain_files) return "";
  auto start = base::ReadFileHeadBeneath(st_.deps.root, rel, kLayoutBytes);
  if (!start.ok()) return "";
  // A board's root tag, when it ends within what was read, is all a board of the program's own
  // takes from it; another program's takes its elements too.
  if (notefile::IsWhiteboard(rel)) {
    if (start->size() < kLayoutBytes || !canvas::IsForeignBoard(*start)) return *std::move(start);
    auto whole = base::ReadFileHeadBeneath(st_.deps.root, rel, kForeignBoardBytes);
    return whole.ok() ? *std::move(whole) : *std::move(start);
  }
  if (!start->starts_with("---")) return "";
  // Cut off at the limit, the text may end just after the block and read as a block with
  // nothing after it; only a body seen within the limit tells the spacing for sure.
  if (start->size() == kLayoutBytes && frontmatter::Split(*start).body.empty()) return "";
  return *std::move(start);
}

namespace {

std::optional<std::string> KeptStandIn(bool plain_files, const std::string& rel,
                                       const crdt::Doc& doc) {
  if (!plain_files || notefile::IsWhiteboard(rel)) return std::nullopt;
  const std::optional<std::string> kept = notedoc::HeadLayout(doc);
  if (!kept) return std::nullopt;
  return frontmatter::LayoutStandIn(*kept);
}

}  // namespace

std::string Engine::LayoutFor(const std::string& rel, const crdt::Doc& doc) const {
  std::optional<std::string> kept = KeptStandIn(st_.plain_files, rel, doc);
  return kept ? *std::move(kept) : FileLayoutAt(rel);
}

std::string Engine::KeptLayoutLocked(const std::string& rel, const vsync::NoteID& note) {
  if (!st_.plain_files || notefile::IsWhiteboard(rel)) return "";
  auto doc = LoadLocked(note);
  if (!doc.ok()) return "";
  return KeptStandIn(st_.plain_files, rel, **doc).value_or("");
}

bool Engine::KeepFileLayout(crdt::Doc& doc, const std::string& rel, std::string_view bytes,
                            bool new_note) {
  if (notefile::IsWhiteboard(rel)) return false;
  const frontmatter::Block block = frontmatter::Split(bytes).block;
  const std::string layout = block.Layout();
  if (new_note && !block.present() && layout == frontmatter::Block().Layout()) return false;
  return notedoc::SetHeadLayout(doc, layout);
}

}  // namespace tavry::reconcile
