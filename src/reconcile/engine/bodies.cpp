// A note created by the program rather than from a file.
#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "crdt/cursor.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {

base::Result<void> Engine::CreateNoteWithHead(const std::string& rel, std::string_view head,
                                              std::string_view body, OnTaken taken) {
  if (st_.read_only) return ErrReadOnly;
  return Placing(true, [&]() -> base::Result<void> {
    base::MutexLock guard(mu());
    if (auto note = st_.deps.index->IDForPath(rel)) {
      if (taken == OnTaken::kRefuse) {
        return base::Error::WrapText(rel + ": " + base::ErrExist.Text(), base::ErrExist);
      }
      return edits().SetNoteBodyLocked(&rel, *note, body, nullptr);
    }
    // A file no note has yet is someone's text: it becomes a note by being taken in, not by being
    // written over.
    if (base::LstatBeneath(st_.deps.root, rel).ok()) {
      return base::Error::WrapText(rel + ": " + base::ErrExist.Text(), base::ErrExist);
    }
    TAVRY_RETURN_IF_ERROR(CreateNoteFromTextLocked(rel, head, body));
    return base::Ok();
  });
}

}  // namespace tavry::reconcile
