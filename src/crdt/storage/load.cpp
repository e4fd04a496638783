/*
 * Loads a saved input: splits it into chunks, then parses each by type into one optional document
 * and a list of changes. One budget is shared by all chunks of a load, so what one spends is gone
 * for the next. Compressed changes are inflated and checked here, then parsed like plain ones.
 * With a LateHash, a large document may be parsed before its checksum is known, and LateChecked
 * gives the verdict.
 */
#include "crdt/storage/load.h"

#include <fmt/format.h>

#include <algorithm>

namespace tavry::crdt::storage {

using base::Error;

Result<ParsedChange> DecompressChangeChunk(ByteView data,
                                           const std::array<uint8_t, kChecksumSize>& checksum) {
  budget::InputBudget budget(data.size());
  return DecompressChangeChunk(data, checksum, budget);
}

Result<ParsedChange> DecompressChangeChunk(ByteView data,
                                           const std::array<uint8_t, kChecksumSize>& checksum,
                                           budget::InputBudget& budget) {
  // Inflating through the budget bounds the output, which the compressed size alone does not.
  auto inflated = budget.Inflate(data);
  if (!inflated.ok()) return Error::Wrap("decompressing change chunk: ", inflated.error());
  auto body = std::make_shared<const Bytes>(std::move(inflated).value());
  // Hashed as a plain change over the inflated body, so a change has the same hash whether it was
  // stored compressed or not.
  ChangeHash hash = ComputeHash(ChunkType::kChange, *body);
  if (!std::equal(checksum.begin(), checksum.end(), hash.bytes.begin())) {
    return Error::New(fmt::format("compressed change checksum mismatch: stored {}, computed {}",
                                  types::HexOf(checksum),
                                  types::HexOf(ByteView(hash.bytes).first(kChecksumSize))));
  }
  TAVRY_ASSIGN_OR_RETURN(ParsedChange change, ParseChangeChunk(*body, hash, budget));
  // The views in `change` point into the Bytes that `body` holds. Moving the shared_ptr leaves
  // those bytes where they are and keeps them alive as long as the change or a copy of it.
  change.owned_body = std::move(body);
  return change;
}

Result<LoadedDocument> Load(ByteView input) {
  budget::InputBudget budget(input.size());
  return Load(input, budget);
}

namespace {

// A null `late` means every chunk is hashed during the split.
Result<LoadedDocument> load(ByteView input, budget::InputBudget& budget, LateHash* late) {
  TAVRY_ASSIGN_OR_RETURN(
      std::vector<Chunk> chunks,
      base::Prefixed("parsing chunks: ",
                     late != nullptr ? ParseChunks(input, *late) : ParseChunks(input)));
  if (chunks.empty()) return Error::New("no chunks found in input");
  LoadedDocument loaded;
  for (size_t i = 0; i < chunks.size(); i++) {
    const Chunk& chunk = chunks[i];
    switch (chunk.type) {
      case ChunkType::kDocument: {
        // Tested before the parse, so a second document is refused without spending budget on it.
        if (loaded.document) return Error::New("multiple document chunks found");
        TAVRY_ASSIGN_OR_RETURN(
            loaded.document,
            base::Prefixed(fmt::format("parsing document chunk {}: ", i),
                           ParseDocumentChunk(chunk.raw_data, chunk.header.hash, budget)));
        break;
      }
      case ChunkType::kChange: {
        TAVRY_ASSIGN_OR_RETURN(
            ParsedChange change,
            base::Prefixed(fmt::format("parsing change chunk {}: ", i),
                           ParseChangeChunk(chunk.raw_data, chunk.header.hash, budget)));
        // Plain and compressed changes share one list, in input order.
        loaded.changes.push_back(std::move(change));
        break;
      }
      case ChunkType::kCompressed: {
        TAVRY_ASSIGN_OR_RETURN(
            ParsedChange change,
            base::Prefixed(
                fmt::format("parsing compressed change chunk {}: ", i),
                DecompressChangeChunk(chunk.raw_data, chunk.header.checksum_bytes, budget)));
        loaded.changes.push_back(std::move(change));
        break;
      }
      case ChunkType::kBundle:
        return Error::New(
            "bundle chunks (type 0x03) are not yet supported; save the document without bundles "
            "to use with this implementation");
    }
  }
  return loaded;
}

}  // namespace

Result<LoadedDocument> Load(ByteView input, budget::InputBudget& budget) {
  return load(input, budget, nullptr);
}

Result<LoadedDocument> Load(ByteView input, budget::InputBudget& budget, LateHash& late) {
  // Success here does not cover the late checksum: when `late` has started, the caller still has
  // to call LateChecked before relying on the document.
  Result<LoadedDocument> loaded = load(input, budget, &late);
  // A chunk whose checksum fails is damaged, whatever else its parse found.
  if (!loaded.ok() && late.Started()) TAVRY_RETURN_IF_ERROR(LateChecked(late));
  return loaded;
}

Result<ChangeHash> LateChecked(LateHash& late) {
  // Uses the prefix that load() puts on ParseChunks errors, so a mismatch reads the same whichever
  // way it was found. Needs a started `late`.
  return base::Prefixed("parsing chunks: ", late.Hash());
}

}  // namespace tavry::crdt::storage
