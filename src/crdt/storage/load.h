// Loading a whole input of saved bytes into its parsed parts: at most one document chunk and any
// number of change chunks, compressed or not, in input order.
//
//   TAVRY_ASSIGN_OR_RETURN(LoadedDocument loaded, Load(saved));
//   if (loaded.document) { ... }  for (const ParsedChange& c : loaded.changes) { ... }
#ifndef TAVRY_CRDT_STORAGE_LOAD_H_
#define TAVRY_CRDT_STORAGE_LOAD_H_

#include <array>
#include <optional>
#include <vector>

#include "crdt/storage/change_chunk.h"
#include "crdt/storage/document_chunk.h"

namespace tavry::crdt::storage {

// Views into the input stay valid only while the input does.
struct LoadedDocument {
  std::optional<ParsedDocument> document;
  std::vector<ParsedChange> changes;
};

// Inflates a type 2 chunk (capped, see base/inflate.h), checks the change hash against the stored
// checksum and parses the body, which the result owns. Errors: "decompressing change chunk: %w",
// "compressed change checksum mismatch: stored %x, computed %x", and those of ParseChangeChunk.
// The body is inflated and parsed within `budget`; the overload without one gives the stored data
// a budget of its own.
Result<ParsedChange> DecompressChangeChunk(ByteView data,
                                           const std::array<uint8_t, kChecksumSize>& checksum,
                                           budget::InputBudget& budget);
Result<ParsedChange> DecompressChangeChunk(ByteView data,
                                           const std::array<uint8_t, kChecksumSize>& checksum);

// A complete result or an error: "parsing chunks: %w", "no chunks found in input",
// "multiple document chunks found", "parsing document chunk %d: %w", "parsing change chunk %d: %w",
// "parsing compressed change chunk %d: %w", and the refusal of bundle chunks.
// Everything read is spent from `budget`, which the caller goes on spending as it decodes the ops
// (see crdt/budget/input_budget.h); the overload without one gives the input a budget of its own.
Result<LoadedDocument> Load(ByteView input, budget::InputBudget& budget);
Result<LoadedDocument> Load(ByteView input);

// The same, but a long document chunk's checksum is checked by `late` while the caller decodes
// the chunk; the caller then asks LateChecked before it trusts what it decoded. The document's
// `hash` stays zero until then. A load that fails with the checksum still unchecked waits for it
// and, should it not match, gives that failure instead.
Result<LoadedDocument> Load(ByteView input, budget::InputBudget& budget, LateHash& late);
// The late chunk's hash, or its failure as Load would have given it: "parsing chunks: %w".
// REQUIRES: late.Started().
Result<ChangeHash> LateChecked(LateHash& late);

}  // namespace tavry::crdt::storage

#endif  // TAVRY_CRDT_STORAGE_LOAD_H_
