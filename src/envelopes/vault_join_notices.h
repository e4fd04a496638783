// The "joined" notice of an open vault: once somebody came into a scope through one of this
// person's links, the member the link brought in first is named in a notice that the vault's
// notifier raises, as any other notice.
//
//   LinkEnvelopes::AttachTo(vault, seams, {.notices = std::make_shared<VaultJoinNotices>(vault)});
//
// Thread safety: any thread while the vault is open; the notice is raised on a background task of
// the vault.
#ifndef TAVRY_ENVELOPES_VAULT_JOIN_NOTICES_H_
#define TAVRY_ENVELOPES_VAULT_JOIN_NOTICES_H_

#include <optional>
#include <string>

#include "envelopes/join_notices.h"
#include "reconcile/coordinator/notices/notice.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::envelopes {

// The notice for the member of `doc` (a scope's membership) added first through the link, or none
// when the link brought nobody in. `name` is the member's resolved name ("" for none), `home`
// whether the scope is the vault's own, `now` the time for a member without one.
std::optional<reconcile::Notice> JoinedNotice(
    const crdt::Reader& doc, const std::string& link, bool home, int64_t now,
    const std::function<std::string(const std::string&)>& name);

class VaultJoinNotices final : public JoinNotices {
 public:
  // `vault` outlives the notices.
  explicit VaultJoinNotices(reconcile::Coordinator& vault) : vault_(vault) {}
  void NoticeJoined(const crdt::Reader& doc, const std::string& link,
                    const vsync::ScopeID& scope) override;

 private:
  reconcile::Coordinator& vault_;
};

}  // namespace tavry::envelopes

#endif  // TAVRY_ENVELOPES_VAULT_JOIN_NOTICES_H_
