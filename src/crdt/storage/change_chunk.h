// The change chunk body: one change, its dependencies and its ops in column form. Bodies travel
// and are stored without a chunk header; the change hash is ComputeHash(kChange, body).
//
//   Bytes body = AppendChangeChunkData(deps, actor, seq, start_op, time, message, others, cols);
//   ChangeHash h = ComputeHash(ChunkType::kChange, body);
//   TAVRY_ASSIGN_OR_RETURN(ParsedChange c, ParseChangeChunk(body, h));
//
// Byte form (counts and lengths unsigned LEB128):
//   dependency count, then 32 bytes per dependency
//   actor: length and bytes
//   seq, start op (unsigned), time (signed LEB128, milliseconds)
//   message: length and UTF-8 bytes
//   other actor count, then per actor: length and bytes
//   op columns: a column block (metadata, then data)
//   extra bytes: everything after the columns (none when written here)
// Actor numbers inside the op columns are change-local: 0 is the author, n the n-th other actor.
#ifndef TAVRY_CRDT_STORAGE_CHANGE_CHUNK_H_
#define TAVRY_CRDT_STORAGE_CHANGE_CHUNK_H_

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/columnar/raw_columns.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt::storage {

// `actor`, `extra_bytes`, `raw_data` and uncompressed op columns view the parsed body (or
// `owned_body`, when the parser had to make the body itself, as for an inflated change).
struct ParsedChange {
  ChangeHash hash;
  std::vector<ChangeHash> deps;
  ByteView actor;
  std::vector<Bytes> other_actors;
  uint64_t seq = 0;
  uint64_t start_op = 0;
  int64_t timestamp = 0;
  std::string message;
  columnar::RawColumns op_columns;
  ByteView extra_bytes;
  ByteView raw_data;
  std::shared_ptr<const Bytes> owned_body;
};

// Reads a body; a complete result or an error naming the field ("reading dependencies: %w",
// "reading actor: %w", "reading seq: %w", "reading start_op: %w", "reading timestamp: %w",
// "reading message length: %w", "reading message length %d: %w", "reading other actors: %w",
// "reading op columns: %w"). The hash is taken as given.
// Compressed op columns are inflated within `budget`, and one change row is spent from it; the
// overload without one gives the body a budget of its own.
Result<ParsedChange> ParseChangeChunk(ByteView body, const ChangeHash& hash,
                                      budget::InputBudget& budget);
Result<ParsedChange> ParseChangeChunk(ByteView body, const ChangeHash& hash);

// The body up to its op columns, appended to `out`; a column block (AppendRawColumns) completes
// it. Never fails.
void AppendChangeChunkHeader(Bytes& out, const std::vector<ChangeHash>& deps, ByteView actor,
                             uint64_t seq, uint64_t start_op, int64_t time,
                             std::string_view message, std::span<const ByteView> other_actors);

// The body; the same inputs always give the same bytes. Never fails.
Bytes AppendChangeChunkData(const std::vector<ChangeHash>& deps, ByteView actor, uint64_t seq,
                            uint64_t start_op, int64_t time, const std::string& message,
                            const std::vector<Bytes>& other_actors,
                            const std::vector<columnar::RawColumn>& op_columns);

}  // namespace tavry::crdt::storage

#endif  // TAVRY_CRDT_STORAGE_CHANGE_CHUNK_H_
