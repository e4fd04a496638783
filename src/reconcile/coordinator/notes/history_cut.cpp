// This device's cut of a note's history: the text the note keeps, the cut itself and the record
// of its new starting point; and a starting point recorded without a cut.
#include <string>
#include <utility>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/asset_map.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "reconcile/engine/note_head.h"
#include "vault/assets.h"

namespace tavry::reconcile {
std::optional<std::pair<std::string, std::string>> NoteHistory::TextToKeep(
    const vsync::NoteID& note) {
  std::string rel;
  if (auto at = cx_.index.PathForID(note)) {
    rel = *at;
  } else if (auto rec = cx_.states.Get(note)) {
    rel = rec->path;
  }
  // The editor's text wins even when empty: it is what the user sees.
  if (auto live = cx_.engine->live().LiveBody(note)) return std::pair{*std::move(live), rel};
  // An empty projection body is as likely a projection not yet written as an emptied note.
  if (auto projected = notes_.ReadProjection(note);
      projected.ok() && !projected->board && !projected->body.empty()) {
    return std::pair{std::move(projected->body), rel};
  }
  if (cx_.engine->PlainFiles() && !rel.empty()) {
    if (auto bytes = base::ReadFileBeneath(cx_.root, rel); bytes.ok()) {
      // The file's head stays out, and its attachment paths read as the references they stand for.
      std::string body = HeadFromFile(rel, *bytes).body;
      body = vault::PathsToRefs(
          body, rel, [&](const std::string& path) { return cx_.assets->DigestFor(path); });
      return std::pair{std::move(body), rel};
    }
  }
  return std::nullopt;
}

base::Result<void> NoteHistory::CutHistory(const vsync::NoteID& note) {
  const std::optional<std::pair<std::string, std::string>> keep = TextToKeep(note);
  cx_.engine->live().DropLive(note);
  const std::string dir = salvage_.SalvageDir() + "/" + vsync::NoteHex(note);
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0700));
  std::function<base::Result<void>(crdt::Doc&)> edit;
  if (keep) {
    const std::string& text = keep->first;
    const std::string& rel = keep->second;
    if (!rel.empty()) TAVRY_RETURN_IF_ERROR(cx_.registry->EnsureFolders(rel, true));
    edit = [&](crdt::Doc& doc) -> base::Result<void> {
      if (!notedoc::Body(doc).ok()) TAVRY_RETURN_IF_ERROR(ReconstituteAt(doc, rel, folders_));
      if (notedoc::IsWhiteboard(doc)) return base::Ok();
      TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(doc));
      if (body != text) TAVRY_RETURN_IF_ERROR(notedoc::AbsorbFrom(doc, body, text));
      return base::Ok();
    };
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::HistoryCuts::CutResult cut,
                         cx_.docs->cuts().CutHistory(note, dir, edit));
  salvage_.RecordOwnCut(dir, note);
  return home_bases_->ResetHomeBase(note, cut.base, cut.heads);
}

base::Result<void> NoteHistory::BaseNote(const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(vsync::HistoryCuts::ScopedBase based, cx_.docs->cuts().ScopeBase(note));
  return home_bases_->ResetHomeBase(note, based.hash, based.heads);
}

}  // namespace tavry::reconcile
