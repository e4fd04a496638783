// Encoded changes arriving at a document, parsed and put in dependency order before any is
// applied. Internal to the document package (applying batches and receiving sync messages).
#ifndef TAVRY_CRDT_INCOMING_H_
#define TAVRY_CRDT_INCOMING_H_

#include <absl/functional/function_ref.h>

#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crdt/budget/input_budget.h"
#include "crdt/doc_types.h"
#include "crdt/storage/change_chunk.h"

namespace tavry::crdt {

struct IncomingChange {
  ChangeHash hash{};
  ByteView body{};  // views the caller's bytes
  storage::ParsedChange change{};
};

// Parses every body, spending from `budget`. Error: `error_prefix` followed by the parser's
// error, for the first body that does not parse.
base::Result<std::vector<IncomingChange>> ParseIncoming(std::span<const Bytes> bodies,
                                                        std::string_view error_prefix,
                                                        budget::InputBudget& budget);

struct DependencyOrder {
  std::vector<const IncomingChange*> ordered;  // every change after the changes it depends on
  size_t left_out = 0;  // changes of the batch not ordered (count, duplicates included)
};

// Orders the batch dependencies first, ties in input order. A change is left out, with every
// change built on it, when it lies on a cycle or depends on a hash that is neither in the batch
// nor `present`, unless `held` says the document has it already. A hash given twice is ordered as
// often as its dependencies allow (once when it has some in the batch).
DependencyOrder OrderByDependencies(const std::vector<IncomingChange>& batch,
                                    absl::FunctionRef<bool(const ChangeHash&)> present,
                                    absl::FunctionRef<bool(const IncomingChange&)> held);

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_INCOMING_H_
