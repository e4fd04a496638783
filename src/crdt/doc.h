// Doc: one replicated document held in memory, and the only way the rest of the program reaches
// one. Every note, whiteboard, folder structure, settings map, scope manifest and person record
// is a Doc: maps, lists, texts and scalars, where every edit is an op named by a counter and the
// document's own actor, applied at once so that every read sees it, and kept pending until it is
// committed as a change.
//
//   Doc doc = Doc::New();
//   doc.Put(kRootObjId, "title", NewStr("Groceries"));
//   ObjId body = doc.PutObject(kRootObjId, "body", ObjType::kText).value();
//   doc.SpliceText(body, 0, 0, "milk, eggs").value();
//   doc.Text(body).value();   // "milk, eggs"
//
// Indexes into texts count Unicode code points: each text element holds one code point.
//
// Errors: ErrNotFound and ErrTypeMismatch (errors.h) are recognised through any wrapping; the
// other errors are plain texts given at each operation. Every check of an edit runs before any
// op is made, so a failed edit changes nothing, except that Delete takes its op counter first
// and Splice keeps the ops made before a failure.
//
// Thread safety: none. Reads fill the op set's caches, so callers serialise every call on one
// document, reads and views included; different documents are independent.
#ifndef TAVRY_CRDT_DOC_H_
#define TAVRY_CRDT_DOC_H_

#include <absl/functional/function_ref.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "base/result.h"
#include "crdt/changes.h"
#include "crdt/cursor.h"
#include "crdt/diff.h"
#include "crdt/doc_types.h"
#include "crdt/marks.h"
#include "crdt/reader.h"
#include "crdt/sync/state.h"
#include "crdt/view.h"

namespace tavry::crdt {

class HistoryGraph;
struct IncomingChange;
struct DecodedChange;

namespace opset {
class Clock;
struct ChangeRecord;
struct Op;
class OpIdList;
}  // namespace opset

// One replacement in a text: `del` code points at `index` give way to `text`.
struct TextSplice {
  uint64_t index = 0;
  uint64_t del = 0;
  std::string text;
};

class Doc : public Reader {
 public:
  // An empty document written by a fresh random actor.
  static Doc New();
  // An empty document written by `actor`.
  static Doc NewWithActorId(ActorId actor);

  Doc(Doc&&) noexcept;
  Doc& operator=(Doc&&) noexcept;
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  ~Doc() override;

  // --- Changes and the binary form ---

  // Loads saved bytes: a document chunk (changes beside it must parse but are not applied), or
  // else change chunks in input order. The document writes as the actor that stood first in the
  // loaded table, continuing that actor's sequence numbers. Errors: "invalid document: <text>"
  // (ErrInvalidDocument) for bytes that do not parse, "decoding ops: %w", "decoding change
  // columns: %w", "building from changes: %w". An input past the load budget (ops, change rows,
  // inflated bytes, and the memory of `options`: crdt/budget/input_budget.h) is refused with
  // budget::ErrOverBudget inside.
  static base::Result<Doc> Load(ByteView bytes, const LoadOptions& options = {});
  // Load, then `actor` becomes the writer. Error: "crdt: actor already present in the loaded
  // document: <hex>" (ErrActorAlreadyPresent) when the table holds it already.
  static base::Result<Doc> LoadWithActorId(ByteView bytes, ActorId actor,
                                           const LoadOptions& options = {});

  // Closes the pending ops into one change named by its hash, depending on the current heads,
  // which it replaces; past about half a million ops (a paste of megabytes) into a chain of such
  // changes, each depending on the one before. Does nothing without pending ops. `time` is
  // milliseconds since the epoch.
  void Commit(std::string_view message, int64_t time);
  // The whole document as one document chunk, after committing pending ops with the current time
  // and an empty message. Saving twice without an edit gives the same bytes. Error:
  // ErrDamagedHistory when the loaded history could not be read and changes were added to it or
  // its actors renumbered since (saved unchanged, its raw columns are written back as loaded).
  base::Result<Bytes> Save();
  // Drops the pending ops, so the document reads as it did after its last change closed; a
  // writer that fails part-way thus leaves nothing for the next commit to carry. Rebuilds the op
  // set (a cost in the size of the document), so it is meant for failures only. Returns the
  // number of ops dropped.
  size_t Rollback();

  // --- Fork and merge ---

  // An independent copy writing under a fresh actor (ForkWithActorId). Pending ops of this
  // document are committed first, with an empty message and time 0.
  Doc Fork();
  // The copy writes under `actor`, appended to the table even when present, and left last until
  // the next re-sort of the table; its op counters continue from this document's.
  Doc ForkWithActorId(ActorId actor);
  // Takes in every change, op and actor of `other` this document lacks; `other`'s pending ops are
  // not taken, and the changes of its loaded history come as records without bytes. Commits this
  // document's pending ops first (empty message, time 0). Error: "crdt: cannot merge: <reason>"
  // when `other`'s loaded history is damaged or a change of it cannot be named from the ops;
  // nothing changes then.
  base::Result<void> Merge(const Doc& other);

  // --- An edit made against past heads ---

  // The change a writer `actor`, new to the document, would make on a copy of it at `heads`:
  // the splices of the text `obj`, each at indexes of the text as it stood at `heads` and the
  // splices before it left it, then each of `puts` set at its key of the map `map`. It depends
  // on `heads` in that order, has sequence number 1 and counters above every op at `heads`,
  // and is applied here as a peer's change would be, so that the document reads as that copy
  // merged in would leave it, without the copy being made. Pending ops are committed first
  // (empty message, time 0). Returns the change's hash. Errors: "crdt: edit at heads: head
  // <hash> is not held" (ErrNotFound) and ErrActorAlreadyPresent, then the range error of
  // SpliceText for a splice outside the text as it stood, those of ClockAt, and "crdt: edit at
  // heads: nothing to change" for no splice and no put; nothing changes then. Each splice costs
  // a pass over the text; `puts` names each key once.
  base::Result<ChangeHash> CommitAt(const std::vector<ChangeHash>& heads, const ActorId& actor,
                                    ObjId obj, std::span<const TextSplice> splices, ObjId map,
                                    std::span<const std::pair<std::string, ScalarValue>> puts,
                                    std::string_view message, int64_t time);

  // --- Change exchange (changes.h). Encoded changes are change-chunk bodies. ---

  // The stored changes since `heads` (none given: all), dependencies first; changes of a loaded
  // document chunk have no stored bytes and are never listed.
  std::vector<Bytes> Changes() const { return ChangesSince({}); }
  std::vector<Bytes> ChangesSince(const std::vector<ChangeHash>& heads) const;
  // One entry per change record, in the order the document acquired them.
  std::vector<ChangeMeta> ChangeMetadata() const;
  // The highest op counter per actor (raw id bytes) over every op, pending ones included.
  absl::flat_hash_map<std::string, uint64_t> OpClock() const;
  // True when the document holds the change: stored bytes, a record, or a change of the loaded
  // history (whose changes are named from the ops on the first miss, once).
  bool HasChangeHash(const ChangeHash& hash) const;
  // The hashes of the recorded changes reachable from the heads without passing a hash of
  // `since`, in the order a breadth-first walk meets them.
  std::vector<ChangeHash> ChangeHashesSince(const std::vector<ChangeHash>& since) const;

  // Applies a batch in the given order; changes already held are skipped. All or nothing: every
  // change is parsed, decoded and checked before the first is applied, and a failure leaves the
  // document as it was. Errors: "parsing change: %w", "decoding change ops: %w", "crdt: change
  // <hash> depends on <hash>, which is missing" for a dependency neither held nor applied earlier
  // in the batch (unless `options` vouches for it). The actor table is re-sorted once at the end.
  base::Result<void> ApplyChanges(std::span<const Bytes> changes, const ApplyOptions& options = {});
  // Puts the batch in dependency order first. Errors: "parsing change for ordering: %w", "crdt:
  // cannot dependency-order <n> changes (ordered <m>; missing dependency or cycle)" for a cycle
  // or a dependency in neither the batch nor the document (unless `options` vouches for it);
  // then those of ApplyChanges. Nothing is applied on any error.
  base::Result<void> ApplyChangesOrdered(std::span<const Bytes> changes,
                                         const ApplyOptions& options = {});

  // --- Sync protocol with one peer (sync/state.h) ---

  // The next message for the peer `state` stands for, or nullopt when there is nothing to say.
  // Commits pending ops first (empty message, time 0).
  std::optional<sync::Message> GenerateSyncMessage(sync::State& state);
  // Takes in the peer's message. Its changes are applied as one batch; those whose dependencies
  // have not arrived are held in `state` and applied with the message that brings them. Errors:
  // "applying change: %w" for a change that does not parse or decode, and "sync: more than
  // <n> bytes of changes held back"; the document and the peer lists stay as they were.
  base::Result<void> ReceiveSyncMessage(sync::State& state, const sync::Message& msg);

  // --- Edits. None checks that the object exists or has the kind the edit expects: an edit of
  // the wrong kind makes an op that the object's reads do not show. ---

  // Sets a map key, superseding every value visible there.
  void Put(ObjId obj, std::string_view key, ScalarValue value);
  // Makes a new object under a map key. Error: "unknown object type: <code>".
  base::Result<ObjId> PutObject(ObjId obj, std::string_view key, ObjType type);
  // Deletes a map key (no value there: no op, no error) or the visible element at a sequence
  // index (only its winning value: a concurrent value keeps it visible). Error: "index <i> out
  // of range (len=<n>)". Takes an op counter even when it makes no op.
  base::Result<void> Delete(ObjId obj, const Prop& prop);
  // Inserts before the visible element at `index` (at the end when index is the length).
  // Error: "index <i> out of range (len=<n>)".
  base::Result<void> Insert(ObjId obj, uint64_t index, ScalarValue value);
  // Errors: those of Insert, then "unknown object type: <code>".
  base::Result<ObjId> InsertObject(ObjId obj, uint64_t index, ObjType type);
  // Adds `delta` to the counter at a map key. Error: "not found: no counter at key <quoted>"
  // (ErrNotFound) when no value is there.
  base::Result<void> Increment(ObjId obj, std::string_view key, int64_t delta);
  // Replaces `del` code points of a text at `index` by `text`, one element per code point;
  // each invalid UTF-8 byte becomes U+FFFD. Error: "splice [<index>,<index+del>) out of range
  // (len=<n>)", and nothing changes.
  base::Result<void> SpliceText(ObjId obj, uint64_t index, uint64_t del, std::string_view text);
  // Deletes `del` list elements at `index`, then inserts `values` there. Not atomic: ops made
  // before a failure stay. Errors: "deleting at pos <i>: ...", "inserting at pos <i>: ...".
  base::Result<void> Splice(ObjId obj, uint64_t index, uint64_t del,
                            std::span<const ScalarValue> values);

  // --- Reads ---

  base::Result<ValueWithId> Get(ObjId obj, const Prop& prop) const override;
  std::vector<ValueWithId> GetAll(ObjId obj, const Prop& prop) const override;
  std::vector<std::string> Keys(ObjId obj) const override;
  base::Result<std::string> Text(ObjId obj) const override;
  // Elements of a list or text, keys of a map or table; 0 for an unknown object.
  uint64_t Length(ObjId obj) const;
  // Each key with its winning value, in key order, until `visit` returns false. Keys whose
  // value `visit` removes before they are reached are skipped.
  void MapRange(ObjId obj,
                absl::FunctionRef<bool(const std::string& key, const Value& value)> visit) const;
  // Each visible element's value (objects by type, scalars as stored) with its index, until
  // `visit` returns false. The elements are taken once, before the first call.
  void ListItems(ObjId obj,
                 absl::FunctionRef<bool(uint64_t index, const Value& value)> visit) const;
  // The current heads and the actor table: the document's own lists, not copies.
  const std::vector<ChangeHash>& Heads() const;
  const std::vector<ActorId>& Actors() const;
  // The path from the object's parent up to the root; empty for the root. An object in a list
  // is given as sequence index 0. Errors: "getting parent of <id>: ...", "getting type of
  // <id>: ...", "parent chain of <id> does not reach the root".
  base::Result<std::vector<PathElement>> Parents(ObjId obj) const;

  // --- Reads at past heads (the changes named and all their ancestors, the history loaded
  // from a document chunk included; unknown heads read as the empty document). Counters are not
  // totalled. Each fails with ErrDamagedHistory when it needs a loaded history that did not
  // decode (reads at the current heads never do). ---

  base::Result<ValueWithId> GetAt(ObjId obj, const Prop& prop,
                                  const std::vector<ChangeHash>& heads) const;
  base::Result<std::vector<ValueWithId>> GetAllAt(ObjId obj, const Prop& prop,
                                                  const std::vector<ChangeHash>& heads) const;
  base::Result<std::vector<std::string>> KeysAt(ObjId obj,
                                                const std::vector<ChangeHash>& heads) const;
  base::Result<uint64_t> LengthAt(ObjId obj, const std::vector<ChangeHash>& heads) const;
  base::Result<std::string> TextAt(ObjId obj, const std::vector<ChangeHash>& heads) const;
  base::Result<void> MapRangeAt(
      ObjId obj, const std::vector<ChangeHash>& heads,
      absl::FunctionRef<bool(const std::string& key, const Value& value)> visit) const;
  base::Result<void> ListItemsAt(
      ObjId obj, const std::vector<ChangeHash>& heads,
      absl::FunctionRef<bool(uint64_t index, const Value& value)> visit) const;
  // A view at `heads`. REQUIRES: the document outlives it; see View for its validity.
  base::Result<class View> View(const std::vector<ChangeHash>& heads) const;

  // --- Marks on text (marks.h): read only ---

  // Always ErrMarksUnsupported itself: text here carries no mark anchors, so a mark written now
  // could not follow its text. No op is made.
  base::Result<void> Mark(ObjId obj, uint64_t start, uint64_t end, ExpandMark expand,
                          std::string_view name, const ScalarValue& value);
  // The text's marks, ascending by the id of the op opening each. Errors: "getting object type:
  // %w", "type mismatch: marks requires text object" (ErrTypeMismatch).
  base::Result<std::vector<crdt::Mark>> Marks(ObjId obj) const;
  // The same at past heads; also ErrDamagedHistory as the other reads at heads.
  base::Result<std::vector<crdt::Mark>> MarksAt(ObjId obj,
                                                const std::vector<ChangeHash>& heads) const;
  // The marks whose range holds `index` (start <= index < end). Errors: those of Marks.
  base::Result<MarkSet> MarksAtPosition(ObjId obj, uint64_t index) const;

  // --- Differences (diff.h) ---

  // The patches that, applied in order to the document as it was at `before`, give it as it is
  // at `after`: for maps, removed keys first, then new or changed values (a new object counts
  // as changed even when of the same type); for sequences, the removed runs (each at its index
  // once the runs before it are gone), then the inserted elements (a list) or runs of characters
  // (a text) at their later indexes. Each object value's own patches follow where it is named,
  // objects inside lists included. Error: ErrDamagedHistory as the reads at heads.
  base::Result<std::vector<Patch>> Diff(const std::vector<ChangeHash>& before,
                                        const std::vector<ChangeHash>& after) const;

  // --- Whole value trees at once ---

  // A new object filled from `value` (a map, list or text), under a map key or inserted at a
  // sequence index (a sequence prop always inserts), its contents made breadth first with
  // consecutive counters. Errors: "BatchCreateObject requires a map, list, or text value, not
  // scalar", "index <i> out of range (len=<n>)"; nothing is made then.
  base::Result<ObjId> BatchCreateObject(ObjId obj, const Prop& prop, bool insert,
                                        const HydrateValue& value);
  // Sets the root keys to the values, in key order, then fills the objects among them.
  void InitFromHydrate(const std::map<std::string, HydrateValue>& values);
  // Deletes `del` elements at `index`, then inserts the values there. Not atomic. Errors:
  // "deleting at pos <i>: %w", "inserting object at pos <i>: %w", "inserting scalar at pos <i>:
  // %w".
  base::Result<void> SpliceValues(ObjId obj, uint64_t index, uint64_t del,
                                  std::span<const HydrateValue> values);

  // --- Provenance and integrity ---

  struct Confinement {
    bool confined = false;  // every op lies under the root key
    bool decided = false;   // false: some op's object could not be traced to a root key
  };
  // Whether every op of the encoded change lies under `root_key` of the root map, without
  // applying it. The first op that settles the question ends the check. Errors: "parsing
  // change: %w", "decoding change ops: %w" (with confined and decided false).
  base::Result<Confinement> ChangeConfinedTo(ByteView change, std::string_view root_key) const;
  // The writing actor; empty when its index lies outside the table.
  crdt::ActorId GetActorId() const;
  // Ops naming an actor outside the table in any id with a non-zero counter, each counted once.
  int64_t DanglingActorRefs() const;

  // --- Cursors (cursor.h) ---

  // A cursor at the visible element at `index`. Errors: "getting object type: ...", "type
  // mismatch: cursor requires sequence object", "index <i> out of range (len=<n>)".
  base::Result<Cursor> GetCursor(ObjId obj, uint64_t index, MoveCursor move) const;
  // Where the cursor stands now; an element that is gone falls back by the cursor's move
  // value. Errors: the type errors of GetCursor, "unknown cursor kind".
  base::Result<CursorPosition> GetCursorPosition(ObjId obj, const Cursor& cursor) const;
  // Many cursors of one object at once, one place per cursor in the same order.
  base::Result<std::vector<CursorPlace>> CursorPlaces(ObjId obj,
                                                      std::span<const Cursor> cursors) const;
  // For each id, the hash of the change that made the op; the zero hash for the root, a pending
  // op, or an op no change record covers.
  std::vector<ChangeHash> ChangesOfOps(std::span<const ExId> ids) const;

 private:
  friend class View;
  friend class DocTestPeer;

  explicit Doc(ActorId actor);

  ExId ExIdOf(OpId id) const;
  OpId AllocOpId();
  void ApplyOp(const opset::Op& op);
  opset::OpIdList VisibleOpsAt(ObjId obj, std::string_view key) const;
  // The key of an insert at `index`: the element before it, or the head.
  base::Result<OpId> InsertAfter(ObjId obj, uint64_t index) const;
  base::Result<ObjType> SequenceType(ObjId obj) const;
  base::Result<void> CheckText(ObjId obj) const;
  // The highest op counter per actor over `heads` and all their ancestors, the loaded history's
  // rows included. Error: ErrDamagedHistory when the walk needs rows of a damaged history.
  base::Result<opset::Clock> ClockAt(const std::vector<ChangeHash>& heads) const;
  // The clock of every committed op, which the current heads name.
  opset::Clock CommittedClock() const;
  // Appends a record and indexes it by hash.
  void AddRecord(opset::ChangeRecord record);
  const opset::ChangeRecord* RecordOf(const ChangeHash& hash) const;
  // The heads without `deps`, then `hash` unless already there.
  void UpdateHeadsAfterChange(const ChangeHash& hash, const std::vector<ChangeHash>& deps);
  // The changes to send the peer of `state`: those its filters do not show since the last
  // shared heads, those it needs with every ancestor its heads do not reach, and everything
  // built on any of them; not yet sent, not in order. Nodes of `graph`.
  std::vector<uint32_t> HashesToSend(const sync::State& state, const HistoryGraph& graph) const;
  // Makes and applies the ops filling each object of `queue` from its value, breadth first.
  void BatchFill(std::vector<std::pair<ObjId, const HydrateValue*>> queue);
  // One step of Diff: a patch to give, or an object to walk. Walking one lists its patches, each
  // followed by the walk of the object its value makes.
  struct DiffItem;
  std::vector<DiffItem> DiffObject(const DiffItem& walk, const opset::Clock& before,
                                   const opset::Clock& after) const;
  std::vector<DiffItem> DiffSequence(ObjId obj, ObjType type, const std::vector<PathElement>& path,
                                     const opset::Clock& before, const opset::Clock& after) const;
  // Adds the ops of `other` this document lacks, their actors mapped through `actor_map`.
  void MergeOps(const Doc& other, const std::vector<uint32_t>& actor_map);
  // The loaded history's row of a change that arrives under a hash the document does not know.
  std::optional<uint64_t> LoadedRowOf(const IncomingChange& in) const;
  // The index of `actor` in the table, appended when absent.
  uint32_t EnsureActor(ByteView actor);
  // Decodes and checks the changes of `batch` not yet held (each hash once), touching nothing.
  base::Result<std::vector<DecodedChange>> DecodeBatch(std::span<const IncomingChange* const> batch,
                                                       const ApplyOptions& options,
                                                       budget::InputBudget& budget) const;
  // Applies one decoded change; cannot fail.
  void ApplyDecoded(DecodedChange& change);
  // DecodeBatch, then every change applied in order and the actor table re-sorted once.
  base::Result<void> ApplyBatch(std::span<const IncomingChange* const> batch,
                                const ApplyOptions& options, budget::InputBudget& budget);
  // A sync message's ordered batch that failed whole, taken without each change of `held` (those
  // held back from earlier messages, which `ordered` points into) that fails alone or builds on
  // one that does; their hashes are added to `bad`. Error: the first failure of a change of the
  // message itself, which leaves the document as it was.
  base::Result<void> ApplyLeavingOutBadHeld(std::span<const IncomingChange* const> ordered,
                                            std::span<const IncomingChange> held,
                                            absl::flat_hash_set<ChangeHash>& bad);
  // Closes the pending ops into the change `hash`, which the committer computed from their
  // encoding: RecordChange, then the pending ops are cleared.
  void CloseChange(const ChangeHash& hash, int64_t time, std::string message);
  // Records `ops`, pending ops in a row, as the change `hash`: makes it the only head and starts
  // the next sequence number. The ops stay pending.
  void RecordChange(const ChangeHash& hash, int64_t time, std::string message,
                    std::span<const OpId> ops);

  // The actor table sorted by bytes, every actor index renumbered with it (ops, pending ops,
  // change records, the loaded history). Returns at once when the table is sorted.
  void CanonicalizeActors();
  // Rebuilds the bytes of every change the loaded history holds from the ops, and names each
  // row whose hash a head of the chunk confirms (a head's hash covers all its ancestors'). Runs
  // once, when a hash is first looked for there in vain; again with `keep_bodies`, which stores
  // the rebuilt bytes as the changes' bodies, for changes that must leave the document.
  void NameLoadedChanges(bool keep_bodies = false) const;
  // Every change the document holds, the loaded history's named rows first, then the records.
  HistoryGraph Graph() const;
  // The loaded history as change records (in row order), every row named first. Error: "crdt:
  // cannot merge: a change of the other document's loaded history has no name".
  base::Result<std::vector<opset::ChangeRecord>> LoadedRecords() const;
  // HasChangeHash without naming the loaded changes: a change the loaded history holds is found
  // only once named.
  bool HasNamedChange(const ChangeHash& hash) const;
  // Whether a record or the loaded history holds the change, naming the loaded changes first if
  // neither does; stored bytes alone do not count.
  bool RecordsChange(const ChangeHash& hash) const;

  // Everything the document holds (doc_state.h), kept out of this header.
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_DOC_H_
