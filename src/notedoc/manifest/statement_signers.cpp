/*
 * Decides whether a member could sign at a given time by taking an id through a record lookup, a
 * key size and rank test, a removal test at that time and, last, a walk of the certificate chain.
 */
#include "notedoc/manifest/statement_signers.h"

#include "notedoc/manifest/header.h"

namespace tavry::notedoc {

namespace {

ByteString KeyOf(std::span<const uint8_t> founder) {
  return ByteString(founder.begin(), founder.end());
}

std::string FounderIDOf(std::span<const uint8_t> founder) {
  return founder.size() == 32 ? UserIDHex(founder) : std::string();
}

}  // namespace

// The chain walk is built from the checked document and the scope id, so the members must stay
// declared in that order: checked_, scope_id_, walk_.
StatementSigners::StatementSigners(const Reader& r, std::span<const uint8_t> founder)
    : checked_(r),
      scope_id_(ScopeIDHex(r)),
      walk_(checked_.raw(), scope_id_, KeyOf(founder), FounderIDOf(founder),
            LinkRedeemed(scope_id_), Invites(r), checked_.judge().removals()) {}

const Member* StatementSigners::At(const std::string& id, int64_t at, int min_rank) {
  auto it = checked_.raw().find(id);
  if (it == checked_.raw().end()) return nullptr;
  const Member& m = it->second;
  if (m.sign_pub.size() != 32 || Rank(m.role) < min_rank) return nullptr;
  if (!SignsAt(checked_.judge().removals(), m, at)) return nullptr;
  // A scope without an id has no certificates to walk; its signers stand, as for removals.
  if (!scope_id_.empty() && !walk_.Verify(id)) return nullptr;
  return &m;
}

}  // namespace tavry::notedoc
