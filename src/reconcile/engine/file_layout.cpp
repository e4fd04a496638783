// The layout of a note file's front matter, read back from the file a write replaces: the
// document keeps the block's entries, not the blank line after it or the file's line endings; nor
// a board's root id attributes beyond one of a name.
#include "base/beneath_fs.h"
#include "canvas/svg_over.h"
#include "frontmatter/block.h"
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

}  // namespace tavry::reconcile
