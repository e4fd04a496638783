/*
 * Turns a change body into a ParsedChange and writes one back, field by field in the same fixed
 * order. Parsing walks a single Reader over the body, so each field starts where the one before it
 * ended, and the first failure ends the parse with the field's name in the error. The header
 * writer and the column block writer together make a full body, and the order in
 * AppendChangeChunkHeader has to match that in ParseChangeChunk.
 */
#include "crdt/storage/change_chunk.h"

#include <fmt/format.h>

#include "crdt/columnar/op_columns.h"
#include "crdt/encoding/leb128.h"
#include "crdt/storage/document_chunk.h"

namespace tavry::crdt::storage {

using base::Error;

namespace {

// An empty `bytes` still writes its length, a single 00, so the reader finds the field.
void appendLenPrefixed(Bytes& out, ByteView bytes) {
  encoding::AppendULEB128(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

Result<ParsedChange> ParseChangeChunk(ByteView body, const ChangeHash& hash) {
  budget::InputBudget budget(body.size());
  return ParseChangeChunk(body, hash, budget);
}

Result<ParsedChange> ParseChangeChunk(ByteView body, const ChangeHash& hash,
                                      budget::InputBudget& budget) {
  // The row is spent before any field is read, so a used-up budget ends the parse here.
  TAVRY_RETURN_IF_ERROR(budget.SpendRows(1));
  Reader r(body);
  ParsedChange c;
  c.hash = hash;
  c.raw_data = body;
  TAVRY_ASSIGN_OR_RETURN(c.deps, base::Prefixed("reading dependencies: ", ReadHashArray(r)));
  TAVRY_ASSIGN_OR_RETURN(c.actor, base::Prefixed("reading actor: ", r.ReadLenPrefixedBytes()));
  TAVRY_ASSIGN_OR_RETURN(c.seq, base::Prefixed("reading seq: ", r.ReadULEB128()));
  TAVRY_ASSIGN_OR_RETURN(c.start_op, base::Prefixed("reading start_op: ", r.ReadULEB128()));
  TAVRY_ASSIGN_OR_RETURN(c.timestamp, base::Prefixed("reading timestamp: ", r.ReadSLEB128()));
  TAVRY_ASSIGN_OR_RETURN(uint64_t message_len,
                         base::Prefixed("reading message length: ", r.ReadULEB128()));
  // Checked while still unsigned: past this point the length fits the bytes left, so the cast and
  // the unchecked dereference below both hold.
  if (message_len > r.Remaining()) {
    return Error::Wrap(fmt::format("reading message length {}: ", message_len),
                       encoding::ErrUnexpectedEnd);
  }
  ByteView message = *r.ReadBytes(static_cast<int64_t>(message_len));
  c.message.assign(message.begin(), message.end());
  TAVRY_ASSIGN_OR_RETURN(c.other_actors,
                         base::Prefixed("reading other actors: ", ReadActorArray(r)));
  TAVRY_ASSIGN_OR_RETURN(
      c.op_columns, base::Prefixed("reading op columns: ",
                                   columnar::ParseRawColumns(r, columnar::kOpColumnsRead, budget)));
  // The reader's position is the body size less what remains: with 100 bytes and 4 unread, the
  // view starts at 96. It is empty when the columns end the body.
  c.extra_bytes = body.subspan(body.size() - r.Remaining());
  return c;
}

void AppendChangeChunkHeader(Bytes& out, const std::vector<ChangeHash>& deps, ByteView actor,
                             uint64_t seq, uint64_t start_op, int64_t time,
                             std::string_view message, std::span<const ByteView> other_actors) {
  encoding::AppendULEB128(out, deps.size());
  for (const ChangeHash& d : deps) out.insert(out.end(), d.bytes.begin(), d.bytes.end());
  appendLenPrefixed(out, actor);
  encoding::AppendULEB128(out, seq);
  encoding::AppendULEB128(out, start_op);
  encoding::AppendSLEB128(out, time);
  appendLenPrefixed(out, encoding::AsBytes(message));
  encoding::AppendULEB128(out, other_actors.size());
  for (ByteView a : other_actors) appendLenPrefixed(out, a);
}

Bytes AppendChangeChunkData(const std::vector<ChangeHash>& deps, ByteView actor, uint64_t seq,
                            uint64_t start_op, int64_t time, const std::string& message,
                            const std::vector<Bytes>& other_actors,
                            const std::vector<columnar::RawColumn>& op_columns) {
  // Views only, so the actor bytes are not copied; they point into `other_actors`, which outlives
  // the call.
  std::vector<ByteView> others(other_actors.begin(), other_actors.end());
  Bytes out;
  AppendChangeChunkHeader(out, deps, actor, seq, start_op, time, message, others);
  columnar::AppendRawColumns(out, op_columns);
  return out;
}

}  // namespace tavry::crdt::storage
