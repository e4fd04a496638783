/*
 * Checks a vault and gathers the results in one report. Check opens the vault on disk through a
 * read-only file system and hands it to CheckStore, which also takes stores that are already open,
 * with callbacks for the node's answers and this device's member id. CheckStore first rebuilds the
 * index of paths from the documents themselves, and later steps compare files, links, stored ids
 * and the last saved index against it. Each step appends its own findings, so one damaged note
 * does not stop the rest; only failing to list the documents ends the check early.
 */
#include "doctor/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/fs.h"
#include "doctor/heading_links.h"
#include "doctor/note_check.h"
#include "doctor/read_only_fs.h"
#include "doctor/scopes.h"
#include "doctor/walk.h"
#include "i18n/i18n.h"
#include "membership/scopes/foreign_notes.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/asset_map.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/folders/registry.h"
#include "reconcile/index/index.h"
#include "reconcile/notestate/note_record.h"
#include "reconcile/notestate/note_states.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/state_seal.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::doctor {
namespace {

// The index as the documents say: each placed note's path, the trashed notes, and the notes
// whose document did not load.
struct Rebuilt {
  // Notes that share a path are in ascending id order, so front() is the lowest id: the one a
  // duplicate finding is filed under and the one links resolve to.
  std::map<std::string, std::vector<vsync::NoteID>> by_path;  // paths in byte order
  // Has the same keys as docs, one for each note in by_path, which is why Paths can use docs.at
  // without a test.
  std::map<vsync::NoteID, std::string> path_of;
  std::map<vsync::NoteID, crdt::Doc> docs;  // each placed note's, loaded once for every check
  // Kept so that Strays does not take a trashed note for an unreachable one.
  std::set<vsync::NoteID> trashed;
  std::vector<vsync::NoteID> unloadable;
};

// The part of a note's record that places it: its recorded path, folder and trashing. The whole
// record would hash, parse and scan every note's text only to be thrown away.
reconcile::NoteRecord PlaceOf(const crdt::Doc& doc) {
  reconcile::NoteRecord rec;
  rec.recorded_path = notedoc::ScalarStr(doc, "path");
  if (auto folder = notedoc::Folder(doc)) {
    rec.has_folder = true;
    rec.folder = *std::move(folder);
  }
  // A time of zero means the note is not in the trash.
  rec.deleted = notedoc::DeletedAt(doc) > 0;
  return rec;
}

// Fails only when the notes cannot be listed; a document that does not load is noted and passed
// over. One that loads but is neither trashed nor has a path goes into none of the lists, which is
// how Strays comes to find it.
base::Result<Rebuilt> RebuildFromDocs(vsync::DocStore& store,
                                      const reconcile::FolderState& folders) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> notes, store.Notes());
  // Makes the order of the findings, and which note comes first on a shared path, independent of
  // the store's listing order.
  std::sort(notes.begin(), notes.end());
  Rebuilt out;
  for (const vsync::NoteID& note : notes) {
    if (vsync::IsMeta(note) || vsync::IsReserved(note)) continue;
    auto doc = store.Load(note);
    if (!doc.ok()) {
      out.unloadable.push_back(note);
      continue;
    }
    const reconcile::NoteRecord rec = PlaceOf(*doc);
    const std::string path = reconcile::PathFromRecord(folders, rec);
    // Tested before the path, so a trashed note that still records one does not claim it and
    // cannot make a duplicate with a live note.
    if (rec.deleted) {
      out.trashed.insert(note);
    } else if (!path.empty()) {
      out.by_path[path].push_back(note);
      out.path_of[note] = path;
      // Moves the document away, so it comes after the record and path have been taken from it.
      out.docs.emplace(note, *std::move(doc));
    }
  }
  return out;
}

// The path each note had when the index was last saved; empty when the file does not read.
std::map<vsync::NoteID, std::string> SavedPaths(const std::string& root,
                                                localsettings::Sealer* seal) {
  std::map<vsync::NoteID, std::string> out;
  auto records = reconcile::LoadStateFile(root, seal);
  if (!records.ok()) return out;
  for (const auto& [note, rec] : *records) {
    // Trashed notes and those without a path are left out, so a note found in this map has a path
    // to show.
    if (!rec.deleted && !rec.path.empty()) out[note] = rec.path;
  }
  return out;
}

// A document that did not load cannot tell its own path, so the path comes from the saved index
// and may be empty.
void Unloadable(Report& r, vsync::DocStore& store, const Rebuilt& index,
                const std::map<vsync::NoteID, std::string>& saved) {
  for (const vsync::NoteID& note : index.unloadable) {
    auto it = saved.find(note);
    const std::string path = it == saved.end() ? "" : it->second;
    auto unreadable = store.unopenable().UnreadableChunks(note);
    // The repairable finding needs a known path and at least one chunk listed as unreadable. If
    // either is missing, or the listing itself fails, the note gets the general finding below,
    // which is not repairable.
    if (!path.empty() && unreadable.ok() && !unreadable->empty()) {
      r.findings.push_back(
          {"unreadable-chunks", path, vsync::NoteHex(note),
           i18n::Tr("%d of this note's stored changes cannot be decrypted on this device — written "
                    "under a key it no longer holds; the note file is untouched",
                    {static_cast<int64_t>(unreadable->size())}),
           true, false});
      continue;
    }
    r.findings.push_back({"unloadable-document", path, vsync::NoteHex(note),
                          i18n::Tr("the document could not be read; the note is not versioned, "
                                   "and its file is untouched"),
                          false, false});
  }
}

void Reserved(Report& r, vsync::DocStore& store) {
  // The names are kept untranslated here and go through Tr where the finding is made.
  const std::pair<vsync::NoteID, const char*> docs[] = {
      {vsync::kMetaNoteID, "the purge log"},
      {vsync::kFolderRegistryID, "the folder registry"},
      {vsync::kFolderEventsID, "the folder history"},
  };
  for (const auto& [id, name] : docs) {
    auto doc = store.Load(id);
    if (doc.ok()) continue;
    r.findings.push_back({"reserved-document", "", vsync::NoteHex(id),
                          i18n::Tr("%s could not be read: %v", {i18n::Tr(name), doc.error()}),
                          false, false});
  }
}

// Makes two passes over the paths, so the findings about projections come after those about the
// notes themselves.
void Paths(Report& r, vsync::DocStore& store, const std::string& root, const Rebuilt& index,
           const AssetLookup& assets) {
  for (const auto& [path, notes] : index.by_path) {
    // A shared path gives one finding that lists all its ids, and each of its notes is still
    // checked below. Two notes give a count of 2 and their two hex ids joined by a comma.
    if (notes.size() > 1) {
      std::string ids;
      for (const vsync::NoteID& n : notes) ids += (ids.empty() ? "" : ", ") + vsync::NoteHex(n);
      r.findings.push_back({"duplicate-path", path, vsync::NoteHex(notes.front()),
                            i18n::Tr("%d documents claim this path (%s); one of them is a second "
                                     "identity for the same note",
                                     {static_cast<int64_t>(notes.size()), ids}),
                            false, false});
    }
    for (const vsync::NoteID& note : notes) {
      for (Finding& f :
           CheckLoadedNote(store, root, path, r.plain_files, assets, note, index.docs.at(note))) {
        r.findings.push_back(std::move(f));
      }
    }
  }
  for (const auto& [path, notes] : index.by_path) {
    for (const vsync::NoteID& note : notes) {
      if (auto f = CheckProjection(store, path, note, &index.docs.at(note))) {
        r.findings.push_back(*std::move(f));
      }
    }
  }
}

// Links resolve as the program resolves them: through an index of the rebuilt paths, the first of
// the notes claiming a path holding it.
void HeadingLinks(Report& r, vsync::DocStore& store, const Rebuilt& index) {
  reconcile::Index links;
  // One entry for each path, although by_path, which goes along to the check as well, may hold
  // several notes there.
  for (const auto& [path, notes] : index.by_path) links.Set(notes.front(), path);
  for (Finding& f : CheckHeadingLinks(ProjectionText(store), links, index.by_path)) {
    r.findings.push_back(std::move(f));
  }
}

// Stored ids that the rebuild neither placed, trashed nor failed to load, and that have a place
// on this device.
void Strays(Report& r, vsync::FSBlobStore& blobs, vsync::DocStore& store, const Rebuilt& index,
            const std::set<vsync::NoteID>& no_place) {
  // Asks the blob store itself, so ids with stored data turn up even if the rebuild has no use for
  // them. A listing that fails adds no finding.
  auto ids = blobs.ListNotes();
  if (!ids.ok()) return;
  std::sort(ids->begin(), ids->end());
  const std::set<vsync::NoteID> unloadable(index.unloadable.begin(), index.unloadable.end());
  // Two lists, so that the beginnings not read are reported ahead of the unreachable documents,
  // each group in id order.
  std::vector<Finding> unread, unreachable;
  for (const vsync::NoteID& note : *ids) {
    // What is left after this is not accounted for by the rebuild, by the scopes or as an asset.
    if (vsync::IsReserved(note) || index.path_of.contains(note) || index.trashed.contains(note) ||
        unloadable.contains(note) || no_place.contains(note) || store.assets().AssetAt(note)) {
      continue;
    }
    auto chunks = blobs.List(note);
    // An id with nothing stored is no document. When the listing fails the id goes on and is still
    // reported.
    if (chunks.ok() && chunks->empty()) continue;
    auto bases = store.history().HeldBases(note);
    // A held base means the note can be read again, which calls for a different repair than
    // putting it in the trash. If the bases cannot be read, the note counts as unreachable.
    if (bases.ok() && !bases->empty()) {
      unread.push_back({"base-not-read", "", vsync::NoteHex(note),
                        i18n::Tr("this note's beginning is stored here and is not read, so it "
                                 "shows no path and no text; a repair reads it again"),
                        true, false});
    } else {
      unreachable.push_back({"unreachable-document", "", vsync::NoteHex(note),
                             i18n::Tr("this document records no path, so it is neither a note nor "
                                      "in the trash; it can be put in the trash, where you can "
                                      "read it and decide"),
                             true, false});
    }
  }
  for (auto* group : {&unread, &unreachable}) {
    for (Finding& f : *group) r.findings.push_back(std::move(f));
  }
}

void Untracked(Report& r, const std::string& root, const Rebuilt& index) {
  // The test answers by rebuilt path, so a file at a path that only a trashed note records has no
  // document here.
  const Walked walked =
      WalkVaultNotes(root, [&](const std::string& path) { return index.by_path.contains(path); });
  // A walk that broke off is reported and does not return: the count and the untracked files it
  // did gather are still used.
  if (walked.error) {
    r.findings.push_back({"untracked-file", "", "",
                          i18n::Tr("the vault could not be fully walked: %v", {*walked.error}),
                          false, false});
  }
  r.files = walked.files;
  for (const std::string& path : walked.untracked) {
    r.findings.push_back({"untracked-file", path, "",
                          i18n::Tr("this note has no document, so it has no history and does not "
                                   "sync"),
                          true, false});
  }
}

}  // namespace

// Both files are read before either is parsed, so a missing device file is reported ahead of a
// malformed keyring. The first failure is returned as it is.
base::Result<vsync::KeyringPtr> ReadKeyringOnly(const std::string& hidden_dir) {
  TAVRY_ASSIGN_OR_RETURN(std::string ring_bytes, base::ReadFile(hidden_dir + "/keyring.json"));
  TAVRY_ASSIGN_OR_RETURN(std::string device_bytes, base::ReadFile(hidden_dir + "/device.json"));
  TAVRY_ASSIGN_OR_RETURN(vsync::KeyringFile ring, vsync::ParseKeyring(ring_bytes));
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile device, vsync::ParseDevice(device_bytes));
  return vsync::Open(ring, device);
}

Report CheckStore(const std::string& root, vsync::FSBlobStore& blobs, vsync::DocStore& store,
                  const vsync::Keyring& ring, const MemberIn& member_in, const AskNode& ask_node) {
  Report r;
  r.root = root;
  const std::string hidden = root + "/.tavry";
  reconcile::FolderState folders;
  // Has to come before the rebuild, which works out each note's path from these folders.
  reconcile::FolderRegistry(store, folders, ring.vault_id(), nullptr).Load();
  const std::set<vsync::NoteID> no_place = membership::NotesWithNoPlaceHere(store, ring);
  auto index = RebuildFromDocs(store, folders);
  // Returns with the error set and before checked is, which tells a check that could not run from
  // one that found nothing.
  if (!index.ok()) {
    r.error = i18n::Tr("cannot read the document store: %v", {index.error()});
    return r;
  }
  r.checked = true;
  r.plain_files = reconcile::LoadPlainFiles(root);
  reconcile::StateSeal seal(hidden);
  const std::map<vsync::NoteID, std::string> saved = SavedPaths(root, &seal);
  const std::map<std::string, std::string> asset_paths = reconcile::AssetPathsRead(hidden, &seal);
  // Refers to the map above rather than copying it, so it must not be kept beyond this call.
  const AssetLookup assets = [&](const std::string& path) -> std::optional<std::string> {
    auto it = asset_paths.find(path);
    if (it == asset_paths.end()) return std::nullopt;
    return it->second;
  };
  Unloadable(r, store, *index, saved);
  Reserved(r, store);
  // Counts placed notes: two that claim one path count as 2, while trashed and unloadable ones are
  // not counted.
  r.notes = static_cast<int>(index->path_of.size());
  Paths(r, store, root, *index, assets);
  HeadingLinks(r, store, *index);
  Strays(r, blobs, store, *index, no_place);
  // Without plain files a note is not expected to have a file, so there is nothing to walk and
  // r.files is not set.
  if (r.plain_files) Untracked(r, root, *index);
  AuditMembership(r, store, ring, member_in);
  // The rebuilt path wins, as it is what the documents say now. The saved one serves notes the
  // rebuild did not place, such as those that did not load.
  const PathOf path_of = [&](const vsync::NoteID& note) -> std::string {
    if (auto it = index->path_of.find(note); it != index->path_of.end()) return it->second;
    if (auto it = saved.find(note); it != saved.end()) return it->second;
    return "";
  };
  AuditStore(r, store, path_of, ask_node);
  return r;
}

Report Check(const std::string& root) {
  Report r;
  r.root = root;
  const std::string hidden = root + "/.tavry";
  struct stat st {};
  // Looked at first, so that a folder that is no vault gets its own message instead of one about
  // keys.
  if (::stat(hidden.c_str(), &st) != 0) {
    r.error = i18n::Tr("not a Tavry vault: no .tavry directory");
    return r;
  }
  auto ring = ReadKeyringOnly(hidden);
  if (!ring.ok()) {
    r.error = i18n::Tr("cannot read the vault keys: %v", {ring.error()});
    return r;
  }
  // Declared before the store built on it, and so destroyed after it. Both get the read-only file
  // system.
  vsync::FSBlobStore blobs(hidden + "/sync", ReadOnlyFs());
  vsync::DocStore store(blobs, ReadOnlyFs(), **ring, nullptr, nullptr);
  // Named only: with the records kept in place, nothing is made there.
  store.SetSalvage(
      [hidden](const vsync::NoteID& note) { return hidden + "/salvage/" + vsync::NoteHex(note); });
  // Pairs with the folder named above: SetAside then says that the records are left in place and
  // where a repair would put them.
  store.KeepSetAsideInPlace();
  LoadDoctorScopes(hidden, store, **ring);
  // With neither callback, held changes carry no answer from the node and this device's member
  // counts as unknown in each scope.
  return CheckStore(root, blobs, store, **ring, nullptr, nullptr);
}

}  // namespace tavry::doctor
