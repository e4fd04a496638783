// The document chunk: a whole document in column form.
//
//   Bytes saved = SaveDocument(actors, heads, change_cols, op_cols);   // header included
//   TAVRY_ASSIGN_OR_RETURN(ParsedDocument doc, ParseDocumentChunk(chunk.raw_data,
//   chunk.header.hash));
//
// Byte form of the data (counts and lengths unsigned LEB128):
//   actor count, then per actor: length and bytes
//   head count, then per head: 32 bytes of change hash
//   change column metadata list, op column metadata list
//   change column data, op column data (each in the order of its metadata)
//   optionally, up to one head index per head (never written here)
#ifndef TAVRY_CRDT_STORAGE_DOCUMENT_CHUNK_H_
#define TAVRY_CRDT_STORAGE_DOCUMENT_CHUNK_H_

#include <vector>

#include "crdt/columnar/raw_columns.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt::storage {

using columnar::ColumnMeta;
using columnar::RawColumn;
using columnar::RawColumns;

// Uncompressed column data views the parsed input; actors and hashes are copies.
struct ParsedDocument {
  ChangeHash hash;
  std::vector<Bytes> actors;
  std::vector<ChangeHash> heads;
  RawColumns change_columns;
  std::vector<ColumnMeta> change_column_meta;
  RawColumns op_columns;
  std::vector<uint64_t> head_indices;
};

// Reads a list of actor ids. Errors: the reader's error for the count, "reading actor count %d: %w"
// for a count above the remaining bytes, "reading actor %d: %w".
Result<std::vector<Bytes>> ReadActorArray(Reader& r);

// Reads a list of change hashes. Errors: the reader's error for the count, "reading hash count %d:
// %w" for a count the remaining bytes cannot hold.
Result<std::vector<ChangeHash>> ReadHashArray(Reader& r);

// Reads the data of a type 0 chunk; a complete result or an error naming the field being read
// ("reading actors: %w", "reading heads: %w", "reading change column metadata: %w", "reading op
// column metadata: %w", "reading change column data: %w", "reading op column data: %w",
// "reading head index %d: %w").
// Compressed columns are inflated within `budget`; the overload without one gives the data a
// budget of its own.
Result<ParsedDocument> ParseDocumentChunk(ByteView data, const ChangeHash& hash,
                                          budget::InputBudget& budget);
Result<ParsedDocument> ParseDocumentChunk(ByteView data, const ChangeHash& hash);

// The whole chunk, header and data, with the columns sorted by spec. Never fails.
Bytes SaveDocument(const std::vector<Bytes>& actors, const std::vector<ChangeHash>& heads,
                   const std::vector<RawColumn>& change_columns,
                   const std::vector<RawColumn>& op_columns);

}  // namespace tavry::crdt::storage

#endif  // TAVRY_CRDT_STORAGE_DOCUMENT_CHUNK_H_
