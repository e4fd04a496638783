// The doctor's repair steps for paths, history behind a note's own cut, copies fetched again and
// orphaned records.
#include "reconcile/coordinator/notes/repair_steps.h"

#include <string>
#include <string_view>

#include "atomicfile/atomicfile.h"
#include "base/beneath_fs.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "notedoc/absorb.h"
#include "notedoc/remint.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/salvage.h"
#include "vsync/docstore/note_versions.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {
// An id shorter than four bytes is passed whole, since std::min keeps the view inside it. For the
// bytes ab cd ef 01 05 the view ends after 01, and "%x" prints abcdef01.
i18n::Arg IDLead(base::ByteSpan id) {
  return std::string_view(reinterpret_cast<const char*>(id.data()), std::min<size_t>(id.size(), 4));
}

base::Result<bool> ReconstituteAt(crdt::Doc& doc, const std::string& rel,
                                  const FolderTree& folders) {
  // "Projects/Plan.md" splits at index 8 into the directory "Projects"; "Plan.md" has no slash, so
  // its directory is empty and stands for the vault's root.
  const size_t slash = rel.rfind('/');
  const std::string_view dir =
      slash == std::string::npos ? std::string_view() : std::string_view(rel).substr(0, slash);
  const std::string folder = dir.empty() ? std::string() : folders.FolderIDAt(dir);
  // An empty folder id has two meanings here: the root, which is fine, and a directory that is not
  // registered. Only the second is refused, before the document is touched.
  if (!dir.empty() && folder.empty()) return base::Error::Wrap(rel + ": ", ErrUnplaced);
  return notedoc::Reconstitute(doc, rel, folder);
}

// base::Is looks through wrapping, so a known error loses any prefix such as "a.md: " and reads as
// its explanation alone. Only the fallback at the end keeps the prefixes, which is how "keeping
// the unreadable chunks: " can reach a failure's detail.
std::string ExplainRepairFailure(const base::Error& err) {
  if (base::Is(err, vsync::ErrMalformedChunk)) {
    return i18n::Tr(
        "this note's stored history cannot be read on this device — damaged, or written under a "
        "key this device no longer holds. The note file itself is untouched.");
  }
  if (base::Is(err, ErrQuarantined)) {
    return i18n::Tr(
        "this note's history could not be opened, so its identity is held in reserve rather than "
        "replaced.");
  }
  if (base::Is(err, vsync::ErrNotReconstructible)) {
    return i18n::Tr(
        "part of this note's history is missing, so the version its file was written against "
        "cannot be rebuilt.");
  }
  if (base::Is(err, notedoc::ErrSplicesMismatch)) {
    return i18n::Tr(
        "the difference between this note and its history could not be expressed as an edit; "
        "nothing was changed.");
  }
  return err.Text();
}

std::string RepairSteps::PathOf(const vsync::NoteID& note) const {
  return cx_.index.PathForID(note).value_or(std::string());
}

std::optional<vsync::NoteID> RepairSteps::NoteIDForRepair(const std::string& rel) const {
  if (auto id = cx_.index.IDForPath(rel)) return id;
  return cx_.engine->absorbing().QuarantinedID(rel);
}

std::vector<RepairFailure> RepairSteps::RepairPaths(const std::vector<std::string>& paths) {
  std::vector<RepairFailure> failures;
  if (paths.empty()) return failures;
  for (const std::string& rel : paths) {
    if (std::optional<vsync::NoteID> note = NoteIDForRepair(rel)) {
      auto unreadable = cx_.docs->unopenable().UnreadableChunks(*note);
      // A listing that fails is no failure of the path: the reclaim is skipped and the absorb
      // below gives the path's result.
      if (unreadable.ok() && !unreadable->empty()) {
        if (auto reclaimed = DropAndReclaim(rel, *unreadable, *note); !reclaimed.ok()) {
          failures.push_back({rel, ExplainRepairFailure(reclaimed.error())});
          // After a failed reclaim the file is not absorbed, so a note whose chunks are still in
          // place keeps the body it had.
          continue;
        }
      }
    }
    if (auto absorbed = AbsorbAsOutsideEdit(rel); !absorbed.ok()) {
      failures.push_back({rel, ExplainRepairFailure(absorbed.error())});
    }
  }
  vault_.Checkpoint();
  return failures;
}

base::Result<void> RepairSteps::AbsorbAsOutsideEdit(const std::string& rel) {
  // A file holding what this device wrote last would be passed over as its own write: forgetting
  // the write makes it count as an edit from outside. Any other file already counts as one, and
  // keeps the record of the version it was written against to be merged from.
  auto bytes = base::ReadFileBeneath(cx_.root, rel);
  // The failed read is tested first because *bytes may be used only when the read succeeded; a
  // file that cannot be read has its record forgotten too.
  if (!bytes.ok() || cx_.expect.IsOwnWrite(rel, *bytes)) cx_.expect.Forget(rel);
  return cx_.engine->absorbing().AbsorbPath(rel);
}

// The bytes are copied as they are sealed, never opened, so this works for chunks no key here can
// read. Each file is named by its chunk's hash in hex. The first error ends the loop and leaves
// the earlier copies on disk, so callers may drop chunks only after an ok result.
base::Result<void> RepairSteps::SetChunksAside(const std::vector<vsync::ChunkKey>& keys,
                                               const vsync::NoteID& note) {
  const std::string dir = salvage_.SalvageDir() + "/" + vsync::NoteHex(note) + "/chunks";
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0700));
  for (const vsync::ChunkKey& key : keys) {
    TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, cx_.blobs->Get(key));
    TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(
        dir + "/" + base::Hex(key.hash),
        std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()), 0600));
  }
  return base::Ok();
}

base::Result<void> RepairSteps::DropAndReclaim(const std::string& rel,
                                               const std::vector<vsync::ChunkKey>& unreadable,
                                               const vsync::NoteID& note) {
  // Without a copy the chunks would be the only record of that writing: nothing goes.
  if (auto kept = SetChunksAside(unreadable, note); !kept.ok()) {
    return base::Error::Wrap("keeping the unreadable chunks: ", kept.error());
  }
  // From here on a failing step returns with the chunks already gone from the store and their
  // copies in the salvage folder. The load has to follow the drop so that the document is built
  // from the remaining chunks.
  TAVRY_RETURN_IF_ERROR(cx_.docs->unopenable().DropChunks(unreadable));
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(note));
  // Folders come first, because ReconstituteAt answers ErrUnplaced for a directory that is not
  // registered.
  TAVRY_RETURN_IF_ERROR(cx_.registry->EnsureFolders(rel, true));
  TAVRY_ASSIGN_OR_RETURN(bool changed, ReconstituteAt(doc, rel, folders_));
  // A document that already had its place and body is not committed again; the index and the
  // quarantine are still brought up to date below.
  if (changed) TAVRY_RETURN_IF_ERROR(cx_.docs->Commit(doc, note));
  cx_.index.Set(note, rel);
  // The quarantine is released last, so an error in any step above leaves the note's identity held
  // in reserve.
  cx_.engine->absorbing().ReleaseQuarantine(rel);
  return base::Ok();
}

std::vector<RepairFailure> RepairSteps::RepairRecut(const std::vector<vsync::NoteID>& notes) {
  std::vector<RepairFailure> failures;
  for (const vsync::NoteID& note : notes) {
    const std::string dir = salvage_.SalvageDirForCut(note);
    auto let_go = cx_.docs->cuts().LetGoBehindOwnCut(dir, note);
    if (!let_go.ok()) {
      failures.push_back(
          {PathOf(note),
           i18n::Tr("the changes behind the cut could not be set aside: %v", {let_go.error()})});
      continue;
    }
    // A live document opened earlier could still show the changes just let go of, so it is
    // dropped. This also happens, and is logged, when the count is 0.
    cx_.engine->live().DropLive(note);
    base::Log(i18n::Tr("[doctor] note %x: %d change(s) from behind its cut set aside",
                       {IDLead(note), *let_go}));
  }
  return failures;
}

// Answers nullopt when the copy was let go of. Only the keys listed here are copied and dropped,
// so a chunk stored after this listing stays in the store.
std::optional<std::string> RepairSteps::LetGoForRefetch(const vsync::NoteID& note) {
  auto keys = cx_.blobs->List(note);
  if (!keys.ok()) return keys.error().Text();
  if (cx_.docs->unsent().UnsentNotes().contains(note)) {
    return i18n::Tr("this note holds changes no other copy has, so it is not fetched again");
  }
  base::Result<void> dropped = SetChunksAside(*keys, note);
  // The drop runs only once every chunk has its copy; either error ends up in the same message.
  if (dropped.ok()) dropped = cx_.docs->unopenable().DropChunks(*keys);
  if (!dropped.ok()) {
    return i18n::Tr("this device's copy could not be let go of: %v", {dropped.error()});
  }
  return std::nullopt;
}

std::vector<RepairFailure> RepairSteps::RepairRefetch(
    const std::vector<vsync::NoteID>& notes,
    const std::function<base::Result<void>()>& fetch_again) {
  std::vector<RepairFailure> failures;
  for (const vsync::NoteID& note : notes) {
    if (std::optional<std::string> failed = LetGoForRefetch(note)) {
      failures.push_back({PathOf(note), *std::move(failed)});
    }
  }
  // The test is on the notes asked for, not on those let go of: the round runs even when every
  // note was refused.
  if (notes.empty()) return failures;
  if (auto round = fetch_again(); !round.ok()) {
    base::Log(i18n::Tr("[doctor] fetching again after letting copies go: %v", {round.error()}));
  }
  return failures;
}

std::vector<RepairFailure> RepairSteps::RepairOrphans(const std::vector<vsync::NoteID>& notes) {
  std::vector<RepairFailure> failures;
  for (const vsync::NoteID& note : notes) {
    auto trashed = cx_.engine->removals().TrashUnreachable(note);
    if (!trashed.ok()) {
      // An orphaned record has no path to report, so the path is empty and the short id in the
      // detail tells the reader which record it was.
      failures.push_back({"", i18n::Tr("the record %s could not be put in the trash: %v",
                                       {vsync::ShortHex(note), trashed.error()})});
      continue;
    }
    base::Log(i18n::Tr("[doctor] record %x belonged to no note; it is in the trash as %s",
                       {IDLead(note), *trashed}));
  }
  return failures;
}

}  // namespace tavry::reconcile
