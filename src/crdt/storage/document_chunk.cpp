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
  if (count > r.Remaining() / 32) {
    return Error::Wrap(fmt::format("reading hash count {}: ", count), encoding::ErrUnexpectedEnd);
  }
  std::vector<ChangeHash> hashes(count);
  for (ChangeHash& h : hashes) {
    ByteView bytes = *r.ReadBytes(32);
    std::copy(bytes.begin(), bytes.end(), h.bytes.begin());
  }
  return hashes;
}

Result<ParsedDocument> ParseDocumentChunk(ByteView data, const ChangeHash& hash) {
  columnar::InputBudget budget(data.size());
  return ParseDocumentChunk(data, hash, budget);
}

Result<ParsedDocument> ParseDocumentChunk(ByteView data, const ChangeHash& hash,
                                          columnar::InputBudget& budget) {
  Reader r(data);
  ParsedDocument doc;
  doc.hash = hash;
  TAVRY_ASSIGN_OR_RETURN(doc.actors, base::Prefixed("reading actors: ", ReadActorArray(r)));
  TAVRY_ASSIGN_OR_RETURN(doc.heads, base::Prefixed("reading heads: ", ReadHashArray(r)));
  TAVRY_ASSIGN_OR_RETURN(doc.change_column_meta, base::Prefixed("reading change column metadata: ",
                                                                columnar::ParseColumnMeta(r)));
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
  Bytes body;
  // Room for the columns and their metadata at once: a document can run to megabytes.
  body.reserve(columnar::ColumnBytes(change_columns) + columnar::ColumnBytes(op_columns) +
               64 * (actors.size() + heads.size() + change_columns.size() + op_columns.size()) +
               64);
  encoding::AppendULEB128(body, actors.size());
  for (const Bytes& a : actors) {
    encoding::AppendULEB128(body, a.size());
    body.insert(body.end(), a.begin(), a.end());
  }
  encoding::AppendULEB128(body, heads.size());
  for (const ChangeHash& h : heads) body.insert(body.end(), h.bytes.begin(), h.bytes.end());
  std::vector<RawColumn> change_sorted = columnar::SortedColumns(change_columns);
  std::vector<RawColumn> op_sorted = columnar::SortedColumns(op_columns);
  columnar::AppendColumnMeta(body, change_sorted);
  columnar::AppendColumnMeta(body, op_sorted);
  columnar::AppendColumnData(body, change_sorted);
  columnar::AppendColumnData(body, op_sorted);
  Bytes chunk;
  chunk.reserve(body.size() + 20);
  AppendHeader(chunk, ChunkType::kDocument, body);
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

}  // namespace tavry::crdt::storage
