#include "membership/scopes/held_keys.h"

#include <algorithm>

#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/statement_signers.h"

namespace tavry::membership {

std::pair<std::optional<vsync::ScopeKeys>, HeldKeys> SplitHome(vsync::Keyring& ring,
                                                               const HeldKeys& held) {
  auto it = held.find(ring.vault_id());
  if (it == held.end()) return {std::nullopt, held};
  vsync::ScopeKeys home = it->second;
  ring.SetHomeKeys(home);
  HeldKeys rest = held;
  rest.erase(ring.vault_id());
  return {std::move(home), std::move(rest)};
}

void InstallUnknownScopes(vsync::Keyring& ring, const HeldKeys& held) { ring.AddScopeKeys(held); }

HeldKeys WithHome(const vsync::Keyring& ring, const HeldKeys& held,
                  const std::optional<vsync::ScopeKeys>& home) {
  if (!home) return held;
  HeldKeys out = held;
  out[ring.vault_id()] = *home;
  return out;
}

std::map<std::string, int64_t> RedeemedLinks(const crdt::Reader& manifest) {
  std::map<std::string, int64_t> out;
  // Anyone who may write the document can write a member record naming a link. A link is spent
  // only by a joiner whose chain stands as every other reader checks it and whose record carries
  // that link's grant: the member certificate does not bind the link, so a certified member's
  // record renamed to another link spends nothing.
  const std::string scope = notedoc::ScopeIDHex(manifest);
  notedoc::StatementSigners joiners(manifest, notedoc::Founder(manifest));
  const notedoc::MemberMap members = notedoc::RawMembers(manifest);
  for (const auto& [id, m] : members) {
    if (m.via_link.empty() || !joiners.At(id, m.added_at, 0)) continue;
    auto inviter = members.find(m.added_by);
    if (inviter == members.end() || !notedoc::LinkRedeemedBy(scope, m, inviter->second)) continue;
    auto [it, fresh] = out.emplace(m.via_link, m.added_at);
    if (!fresh) it->second = std::min(it->second, m.added_at);
  }
  return out;
}

std::vector<notedoc::Invite> UnredeemedInvites(const crdt::Reader& manifest) {
  const std::map<std::string, int64_t> redeemed = RedeemedLinks(manifest);
  std::vector<notedoc::Invite> out;
  for (const auto& [link, invite] : notedoc::Invites(manifest)) {
    if (!redeemed.contains(link)) out.push_back(invite);
  }
  return out;
}

std::vector<notedoc::Invite> PendingInvites(const crdt::Reader& manifest, int64_t now) {
  std::vector<notedoc::Invite> out = UnredeemedInvites(manifest);
  std::erase_if(out, [&](const notedoc::Invite& invite) { return !invite.Open(now); });
  return out;
}

}  // namespace tavry::membership
