// Encoded changes seen from outside a document: the header facts of one change, read without any
// document, and the options of applying a batch of them.
//
//   TAVRY_ASSIGN_OR_RETURN(ChangeMeta meta, ParseChangeHeader(body));
//   meta.deps;   // the hashes the change builds on
//
// An encoded change is a change-chunk body without chunk header; its hash is
// ComputeHash(kChange, body). Thread safety: the functions here touch no shared state.
#ifndef TAVRY_CRDT_CHANGES_H_
#define TAVRY_CRDT_CHANGES_H_

#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "base/result.h"
#include "crdt/budget/input_budget.h"
#include "crdt/doc_types.h"

namespace tavry::crdt {

struct ChangeMeta {
  ChangeHash hash{};
  int64_t time = 0;  // as stored; the document's own commits store Unix milliseconds
  std::string message{};
  std::vector<ChangeHash> deps{};
};

// The header of one encoded change. Error: "parsing change header: %w".
base::Result<ChangeMeta> ParseChangeHeader(ByteView change);

// The author and first op counter of one encoded change. Error: "parsing change header: %w".
base::Result<std::pair<ActorId, uint64_t>> ChangeOrigin(ByteView change);

struct ApplyOptions {
  // Hashes of changes the document holds without knowing their hashes (the changes a saved
  // document chunk covers, as its caller knows them): a dependency on one counts as present.
  absl::flat_hash_set<ChangeHash> present{};
  // The most memory the batch's ops, rows, strings and inflated columns may take as they are
  // made (crdt/budget/input_budget.h); past it the batch is refused.
  uint64_t memory_budget = budget::kDefaultMemoryBudget;
  // Set for changes of the device's own store: the ceilings, memory_budget the least of them,
  // grow with the bytes of the batch (budget::OwnCeilings), so a long note's changes are taken.
  // Left unset for bytes from a peer, which keep the fixed ceilings.
  bool own_document = false;
};

struct LoadOptions {
  // As ApplyOptions::memory_budget, for everything a load makes of its input.
  uint64_t memory_budget = budget::kDefaultMemoryBudget;
  // As ApplyOptions::own_document, grown with the bytes loaded.
  bool own_document = false;
};

// The budget of one apply of `given_bytes` of changes: bound by its ceilings and its memory, not
// by the bytes it came in, so that a change is taken however tightly its ops are written.
budget::InputBudget ApplyBudget(const ApplyOptions& options, uint64_t given_bytes = 0);

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_CHANGES_H_
