/*
 * Finds the member who came in first through a link and raises a "joined" notice about them.
 * NoticeJoined looks up the scope's profiles and manifest, wraps them in a name lookup and hands
 * that to JoinedNotice, which picks the member and fills in the notice without touching the vault.
 * Only the raising is left to a background task.
 */
#include "envelopes/vault_join_notices.h"

#include <functional>

#include "base/crypto.h"
#include "membership/scope_names.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notices/comment_news.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::envelopes {

std::optional<reconcile::Notice> JoinedNotice(
    const crdt::Reader& doc, const std::string& link, bool home, int64_t now,
    const std::function<std::string(const std::string&)>& name) {
  const notedoc::Member* first = nullptr;
  const notedoc::MemberMap members = notedoc::Members(doc);
  for (const auto& [id, m] : members) {
    // The strict comparison keeps the earlier one in map order on a tie: times 300, 100, 100 give
    // the second member. `first` points into `members`, which must therefore stay alive until the
    // notice is built.
    if (m.via_link == link && (first == nullptr || m.added_at < first->added_at)) first = &m;
  }
  if (first == nullptr) return std::nullopt;
  std::string shown = name(first->id);
  if (shown.empty()) shown = reconcile::ShortID(first->id);
  return reconcile::Notice{.kind = "joined",
                           .key = "joined:" + first->id,
                           .title = home ? "" : notedoc::ScopeName(doc),
                           .by = {shown},
                           .at = first->added_at > 0 ? first->added_at : now};
}

void VaultJoinNotices::NoticeJoined(const crdt::Reader& doc, const std::string& link,
                                    const vsync::ScopeID& scope) {
  reconcile::Coordinator& vault = vault_;
  const std::string scope_hex = base::Hex(scope);
  auto profiles = reconcile::ScopeStore::Of(vault).Peek(vsync::ProfilesID(scope));
  auto manifest = vault.records().PeekScopeManifest(scope);
  auto name = [&](const std::string& member) {
    // Missing profiles or a missing manifest do not hold the notice back: the empty name makes
    // JoinedNotice show the short id.
    if (!profiles.ok() || !manifest.ok()) return std::string();
    const membership::NamingMembers naming = membership::NamingMembersOf(**manifest, {});
    return membership::ResolveName(profiles->get(), scope_hex, member, naming).value;
  };
  std::optional<reconcile::Notice> notice =
      JoinedNotice(doc, link, scope == vault.VaultId(), vault.sync().clock().UnixMillis(), name);
  if (!notice) return;
  // Captures the vault and the notice by themselves, not `this`, so the task does not depend on
  // this object still being there.
  vault.Background([&vault, n = *std::move(notice)] { reconcile::Notifier::Of(vault).Raise({n}); });
}

}  // namespace tavry::envelopes
