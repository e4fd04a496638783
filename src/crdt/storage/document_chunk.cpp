/*
 * Reads a document chunk's data into a ParsedDocument and writes a whole chunk, header included.
 * The parser moves one Reader through actors, heads, both metadata lists and then both data
 * blocks, so the metadata read earlier tells it how to cut up the data that follows. The writer
 * computes the exact data size first, appends the header with it, writes the parts in the same
 * order and seals the checksum last. The two list readers also serve the change chunk parser.
 */
#include "crdt/storage/document_chunk.h"

#include <fmt/format.h>

#include <algorithm>

#include "crdt/columnar/op_columns.h"
#include "crdt/encoding/leb128.h"

namespace tavry::crdt::storage {

using base::Error;

Result<std::vector<Bytes>> ReadActorArray(Reader& r) {
  TAVRY_ASSIGN_OR_RETURN(uint64_t count, r.ReadULEB128());
  // Every actor takes at least its length byte, so a larger count is refused before room is made.
  if (count > r.Remaining()) {
    return Error::Wrap(fmt::format("reading actor count {}: ", count), encoding::ErrUnexpectedEnd);
  }
  std::vector<Bytes> actors;
  actors.reserve(count);
  for (uint64_t i = 0; i < count; i++) {
    auto actor = r.ReadLenPrefixedBytes();
    if (!actor.ok()) return Error::Wrap(fmt::format("reading actor {}: ", i), actor.error());
    actors.emplace_back(actor->begin(), actor->end());
  }
  return actors;
}

Result<std::vector<ChangeHash>> ReadHashArray(Reader& r) {
  TAVRY_ASSIGN_OR_RETURN(uint64_t count, r.ReadULEB128());
  // Dividing avoids the overflow that count * 32 could have. With 100 bytes left, 3 hashes fit and
  // a count of 4 is refused before the vector is sized.
  if (count > r.Remaining() / 32) {
    return Error::Wrap(fmt::format("reading hash count {}: ", count), encoding::ErrUnexpectedEnd);
  }
  std::vector<ChangeHash> hashes(count);
  for (ChangeHash& h : hashes) {
    // Cannot fail, as the count check above covers 32 bytes for each hash.
    ByteView bytes = *r.ReadBytes(32);
    std::copy(bytes.begin(), bytes.end(), h.bytes.begin());
  }
  return hashes;
}

Result<ParsedDocument> ParseDocumentChunk(ByteView data, const ChangeHash& hash) {
  // The allowance is based on the size of the data as stored, before any column is inflated.
  budget::InputBudget budget(data.size());
  return ParseDocumentChunk(data, hash, budget);
}

Result<ParsedDocument> ParseDocumentChunk(ByteView data, const ChangeHash& hash,
                                          budget::InputBudget& budget) {
  Reader r(data);
  ParsedDocument doc;
  doc.hash = hash;
  TAVRY_ASSIGN_OR_RETURN(doc.actors, base::Prefixed("reading actors: ", ReadActorArray(r)));
  TAVRY_ASSIGN_OR_RETURN(doc.heads, base::Prefixed("reading heads: ", ReadHashArray(r)));
  TAVRY_ASSIGN_OR_RETURN(doc.change_column_meta, base::Prefixed("reading change column metadata: ",
                                                                columnar::ParseColumnMeta(r)));
  // Both metadata lists come before any column data, so this one is held until the change columns
  // have been read.
  TAVRY_ASSIGN_OR_RETURN(
      std::vector<ColumnMeta> op_meta,
      base::Prefixed("reading op column metadata: ", columnar::ParseColumnMeta(r)));
  TAVRY_ASSIGN_OR_RETURN(
      doc.change_columns,
      base::Prefixed("reading change column data: ",
                     columnar::ReadColumnsData(r, doc.change_column_meta,
                                               columnar::kChangeColumnsRead, budget)));
  TAVRY_ASSIGN_OR_RETURN(
      doc.op_columns,
      base::Prefixed("reading op column data: ",
                     columnar::ReadColumnsData(r, op_meta, columnar::kOpColumnsRead, budget)));
  // The indices are optional: input that ends here leaves `head_indices` empty, and input that
  // ends between two of them leaves it shorter than `heads`. Bytes after the last head's index are
  // not read.
  for (size_t j = 0; j < doc.heads.size() && !r.Done(); j++) {
    auto index = r.ReadULEB128();
    if (!index.ok()) return Error::Wrap(fmt::format("reading head index {}: ", j), index.error());
    doc.head_indices.push_back(*index);
  }
  return doc;
}

Bytes SaveDocument(const std::vector<Bytes>& actors, const std::vector<ChangeHash>& heads,
                   const std::vector<RawColumn>& change_columns,
                   const std::vector<RawColumn>& op_columns) {
  // Metadata and data are both written from these sorted copies; the reader matches data to
  // metadata by order alone, so the two must not differ.
  std::vector<RawColumn> change_sorted = columnar::SortedColumns(change_columns);
  std::vector<RawColumn> op_sorted = columnar::SortedColumns(op_columns);
  // Encoded apart from the chunk because its size is part of the length that goes into the header.
  Bytes meta;
  columnar::AppendColumnMeta(meta, change_sorted);
  columnar::AppendColumnMeta(meta, op_sorted);
  // The chunk is written once, in place: a document can run to megabytes.
  size_t size = encoding::ULEBSize(actors.size()) + encoding::ULEBSize(heads.size()) +
                heads.size() * sizeof(ChangeHash::bytes) + meta.size() +
                columnar::ColumnBytes(change_sorted) + columnar::ColumnBytes(op_sorted);
  for (const Bytes& a : actors) size += encoding::ULEBSize(a.size()) + a.size();
  Bytes chunk;
  // Room for the longest possible length field, so the appends below do not reallocate.
  chunk.reserve(kFixedHeaderSize + kMaxLengthBytes + size);
  AppendHeaderAhead(chunk, ChunkType::kDocument, size);
  encoding::AppendULEB128(chunk, actors.size());
  for (const Bytes& a : actors) {
    encoding::AppendULEB128(chunk, a.size());
    chunk.insert(chunk.end(), a.begin(), a.end());
  }
  encoding::AppendULEB128(chunk, heads.size());
  for (const ChangeHash& h : heads) chunk.insert(chunk.end(), h.bytes.begin(), h.bytes.end());
  chunk.insert(chunk.end(), meta.begin(), meta.end());
  columnar::AppendColumnData(chunk, change_sorted);
  columnar::AppendColumnData(chunk, op_sorted);
  // The checksum covers the data, so this has to follow the last append.
  SealHeader(chunk, 0, ChunkType::kDocument);
  return chunk;
}

}  // namespace tavry::crdt::storage
