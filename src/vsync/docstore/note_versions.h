// NoteVersions: a note's history as a DocStore holds it: its versions, which of them can be
// rebuilt here, the document at any of them, and whether the history was thinned to the node.
//
//   for (const Version& v : *store.versions().ReconstructibleVersions(note)) ...
//   crdt::Doc then = *store.versions().LoadAtHeads({v.hash}, note);
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_NOTE_VERSIONS_H_
#define TAVRY_VSYNC_DOCSTORE_NOTE_VERSIONS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

inline const base::Error ErrNotReconstructible =
    base::Error::New("vsync: requested heads are not reconstructible");

// One change as the history shows it.
struct Version {
  Hash32 hash{};
  int64_t time = 0;
  std::string summary;
  DeviceID device{};
  UserID16 user{};
  bool is_signed = false;  // the signed attribution was seen in this run
  Provenance prov;
};

class DocStore;

class NoteVersions {
 public:
  // `core` and `docs` (for its loads, snapshots, revisions and signers) outlive the versions.
  NoteVersions(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  NoteVersions(const NoteVersions&) = delete;
  NoteVersions& operator=(const NoteVersions&) = delete;

  base::Result<std::vector<Version>> Versions(const NoteID& note);
  // The versions whose change and every ancestor are held here (stored or in the snapshot).
  base::Result<std::vector<Version>> ReconstructibleVersions(const NoteID& note);
  // The document at exactly `heads` (empty heads: an empty document). Errors wrapping
  // ErrNotReconstructible when what is held does not reach those heads.
  base::Result<crdt::Doc> LoadAtHeads(const Heads& heads, const NoteID& note);
  base::Result<crdt::Doc> LoadAtVersion(const ChunkKey& key) {
    return LoadAtHeads({key.hash}, key.note);
  }
  // Whether the note's history was thinned here: its snapshot, not a cut, covers changes this
  // store neither holds nor let go, which the node keeps. Any read error answers false.
  bool Thinned(const NoteID& note);

 private:
  Version VersionOf(const NoteID& note, const crdt::ChangeMeta& meta) const;
  base::Result<crdt::Doc> LoadAtHeadsFromSnapshot(const Heads& heads,
                                                  const std::set<Hash32>& needed,
                                                  std::map<Hash32, crdt::Bytes>& stored,
                                                  const NoteID& note);
  base::Result<std::shared_ptr<const std::vector<crdt::ChangeMeta>>> ReadWholeChanges(
      const NoteID& note);

  StoreCore& core_;
  DocStore& docs_;
  // The changes of the last note whose history was asked for that are held here whole, with the
  // store revision and snapshot generation they were read at: a history panel asks again and
  // again of one long note, and reading it costs a load of the note.
  struct WholeChanges {
    NoteID note{};
    uint64_t rev = 0, snap_gen = 0;
    std::shared_ptr<const std::vector<crdt::ChangeMeta>> metas;
  };
  base::Mutex whole_mu_;
  std::optional<WholeChanges> whole_ ABSL_GUARDED_BY(whole_mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_NOTE_VERSIONS_H_
