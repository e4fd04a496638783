/*
 * Resets, fills and encodes what is known of one peer; only the shared heads outlive a reset or
 * enter the byte form.
 */
#include "crdt/sync/state.h"

namespace tavry::crdt::sync {

void State::Reset() {
  State fresh;
  // Moved out first, because the assignment below replaces every field.
  fresh.shared_heads = std::move(shared_heads);
  *this = std::move(fresh);
}

void State::SetTheirState(std::vector<ChangeHash> heads, std::vector<ChangeHash> need,
                          std::vector<Have> have) {
  their_heads = std::move(heads);
  their_need = std::move(need);
  their_have = std::move(have);
  their_heads_set = their_need_set = their_have_set = true;
}

Bytes State::Encode() const {
  Bytes out{0x43};
  AppendHashes(out, shared_heads);
  return out;
}

}  // namespace tavry::crdt::sync
