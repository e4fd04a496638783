// A note's versions and the device's history policy: the versions a history lists, a note's
// body, words and properties as of one of them, and thinning, which lets a note's old changes go
// from this device once the home bucket of the node holds them; a look at an old version fetches
// them back first.
//
//   auto versions = vault.history().History("Projects/Plan.md");   // oldest first
//   auto text = vault.history().BodyAtVersion("Projects/Plan.md", versions->front().hash);
//   vault.history().SetHistoryPolicy(/*thin=*/true, /*days=*/30);
//
// Path-based reads look the path up in the index; a path with no note answers empty, unless said
// otherwise.
//
// Thread safety: any thread while the vault is open; the policy is read and replaced under its
// own lock.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_HISTORY_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_HISTORY_H_

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "frontmatter/block.h"
#include "reconcile/coordinator/home_bases.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "reconcile/history_policy.h"
#include "vsync/docstore/docstore.h"

namespace tavry::reconcile {

struct VaultContext;
class AssetReleases;
class NodeBuckets;
class NoteReads;
class SalvageBox;
class FolderTree;
class Coordinator;

inline const base::Error ErrHistoryAtNode = base::Error::New(
    "this note's earlier versions are at the cloud node, which could not be reached");

// What a thinning pass released: notes that now keep their history at the node, and chunks.
struct ThinningPass {
  int notes = 0;
  int chunks = 0;
};

class NoteHistory {
 public:
  // `links` dials the home bucket; `releases` records a note's attachments before its first
  // thinning; a cut reads projections through `notes`, keeps what it lets go in `salvage` and
  // places a note it rebuilds through `folders`. All outlive the facet.
  NoteHistory(VaultContext& cx, NodeBuckets& links, AssetReleases& releases, NoteReads& notes,
              SalvageBox& salvage, FolderTree& folders, Coordinator& vault)
      : vault_(vault),
        cx_(cx),
        links_(links),
        releases_(releases),
        notes_(notes),
        salvage_(salvage),
        folders_(folders) {}
  NoteHistory(const NoteHistory&) = delete;
  NoteHistory& operator=(const NoteHistory&) = delete;

  // Reads the stored policy and puts it in force; once, at open.
  void LoadPolicy();

  // ---- Versions ----
  // A note's versions, oldest first, without the bookkeeping changes (its place, head, assets,
  // deletion, comments and restores). An edit of the file waiting to be taken in is taken in
  // first.
  base::Result<std::vector<vsync::Version>> History(const std::string& rel);
  base::Result<std::vector<vsync::Version>> HistoryByID(const vsync::NoteID& note);
  // The heads the store holds of the note; nothing when it holds none.
  std::optional<vsync::Heads> NoteHeads(const vsync::NoteID& note) const;
  // The note's document as of `heads`; the store's load errors.
  base::Result<crdt::Doc> NoteAtHeads(const vsync::Heads& heads, const vsync::NoteID& note);
  // The text the note's file held at a version ("" and no error for a path with no note).
  base::Result<std::string> BodyAtVersion(const std::string& rel, const vsync::Hash32& version);
  base::Result<std::string> BodyAtVersionByID(const vsync::NoteID& note,
                                              const vsync::Hash32& version);
  // The note's words as of a version: the body, or a whiteboard's searchable text.
  base::Result<std::string> WordsAtVersion(const vsync::NoteID& note, const vsync::Hash32& version);
  // The front matter the note carried at a version (the change hash); a block that is not
  // present for a note that had none then. "<rel>: " and ErrNoDocument for a path without a
  // note; the load's errors, the thinned history fetched first.
  base::Result<frontmatter::Block> PropsAtVersion(const std::string& rel,
                                                  const vsync::Hash32& version);
  // The body of the note (32 hex digits) at a version text. ErrUnknownHandle for an id that is
  // not 32 hex digits; ErrVersionGone for a version naming no heads; the store's load errors.
  base::Result<std::string> BodyAtEncodedVersion(std::string_view note_hex,
                                                 std::string_view version);

  // ---- History kept at the node ----
  // Whether the note's earlier history was thinned here and is kept at the node.
  bool HistoryIsElsewhere(const vsync::NoteID& note);
  // The same for the note at `rel`; false when no note is at the path.
  bool HistoryIsElsewhereAt(const std::string& rel);
  // Brings back a thinned note's earlier changes from the home bucket; nothing to do (and no
  // error) for a note that was not thinned. ErrHistoryAtNode when the node cannot be reached;
  // ErrEarlierGone when it no longer has them.
  base::Result<void> FetchHistory(const vsync::NoteID& note);
  // Fetches the note's missing earlier changes from the home bucket in one request; how many
  // landed, even when the request also failed. ErrHistoryAtNode when none landed and there was
  // no error of the request or of the dial to report.
  base::Result<int> FetchHoles(const vsync::NoteID& note);

  // ---- History policy and thinning ----
  // The policy in force: read at open, changed only by SetHistoryPolicy.
  HistoryPolicy CurrentHistoryPolicy() const;
  // Stores the policy, then puts it in force. ErrNegativeWindow for days below zero; the
  // settings' write error leaves the policy as it was.
  base::Result<void> SetHistoryPolicy(bool thin, int days);
  // After a whole round with the home bucket, whose manifest (note -> the chunk keys it holds) is
  // given: with thinning on, every note that is not reserved, not open here and not updated within
  // the window lets go of the changes the bucket holds, a snapshot standing for them. A note's
  // failure is logged and the next one tried.
  using BucketManifest = std::map<vsync::NoteID, std::vector<vsync::ChunkKey>>;
  ThinningPass ThinAfterRound(const BucketManifest& manifest,
                              std::chrono::system_clock::time_point now);
  // One thinning pass against the home bucket's manifest, on a link of its own; nothing when
  // thinning is off or the node or its manifest cannot be had. SetHistoryPolicy starts one when
  // it turns thinning on or changes the window.
  void ThinNow();

  // ---- This device's history cut (history_cut.cpp) ----
  // Begins the note's history again at its present state: the text kept is the editor's when
  // the note is open here, else its projection's when not empty, else (with plain files) its
  // file's, else the stored state as it is. The note's open document is let go, everything
  // stored before the cut goes into its salvage folder with a record of the cut, and the new
  // starting point is recorded in the home membership. Errors: the salvage folder cannot be made;
  // the folders of the note's path cannot be registered; "<path>: " + ErrUnplaced when a note
  // with no readable body lies outside a registered folder; the store's cut errors; the home
  // membership's, which leave the cut made but its starting point unrecorded.
  base::Result<void> CutHistory(const vsync::NoteID& note);
  // Records a starting point for the note at the vault's current key generation: a sealed base
  // of its whole present state, recorded in the home membership. The store's errors, then the
  // home membership's.
  base::Result<void> BaseNote(const vsync::NoteID& note);
  // Where cuts record their starting points from now on; NoHomeMembership until it is called.
  // Set while the vault opens, before any cut.
  void SetHomeBases(std::shared_ptr<HomeBases> bases) { home_bases_ = std::move(bases); }

  // ---- The doctor's repair steps (repair_steps.h) ----
  // TODO(split): a facet of the vault's own.
  RepairSteps repairs() { return RepairSteps(cx_, salvage_, folders_, vault_); }

 private:
  // The text a cut of the note keeps and the path it lies at; nothing keeps the stored state.
  std::optional<std::pair<std::string, std::string>> TextToKeep(const vsync::NoteID& note);
  // The document at exactly `version`, the thinned history fetched first when it lies there.
  base::Result<crdt::Doc> DocAtVersion(const vsync::NoteID& note, const vsync::Hash32& version);

  Coordinator& vault_;
  VaultContext& cx_;
  NodeBuckets& links_;
  AssetReleases& releases_;
  NoteReads& notes_;
  SalvageBox& salvage_;
  FolderTree& folders_;
  std::shared_ptr<HomeBases> home_bases_ = std::make_shared<NoHomeMembership>();
  mutable base::Mutex mu_;
  HistoryPolicy policy_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_HISTORY_H_
