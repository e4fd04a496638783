// Splitting text into the speech model's own pieces, so that titles match what it emits.
#ifndef TAVRY_DICTATION_INTERNAL_BPE_H_
#define TAVRY_DICTATION_INTERNAL_BPE_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/tokens.h"

namespace tavry::dictation::internal {

using Vocab = absl::flat_hash_map<std::string, int32_t>;

// Every piece that is not special, to its id; for equal pieces the higher id.
Vocab PieceIndex(const Tokens& tokens);

// The ids of `text`: each word (split at Unicode white space) as "▁" and its code points, adjacent
// parts merged while their join is a piece, the join with the lowest id first (the leftmost on a
// tie). Nothing when any single code point is not a piece.
std::optional<std::vector<int32_t>> TokenizeBPE(const Vocab& vocab, std::string_view text);
// The same ids appended to `out`; false, with `out` as it was, when TokenizeBPE gives nothing.
bool AppendBPE(const Vocab& vocab, std::string_view text, std::vector<int32_t>& out);

}  // namespace tavry::dictation::internal

#endif  // TAVRY_DICTATION_INTERNAL_BPE_H_
