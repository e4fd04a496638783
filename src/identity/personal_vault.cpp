/*
 * Ties the carrying of the personal reading state to one open vault. Sources gives PersonalCarry
 * its clock, timers, person set, node exchange, live sessions and notices as callbacks, so the
 * carrying itself knows nothing of the vault. A recorded change runs from Notices through the
 * schedule hook to Schedule; a live message runs from the session through a background task and
 * Hear to Receive. PersonalRounds and FlushPersonal start the same work for the person's open
 * vaults. PersonVault has to be attached first, and Stop detaches the hook before it ends the
 * timers.
 */
#include "identity/personal_vault.h"

#include "base/clock.h"
#include "base/panic.h"
#include "identity/node_backoff.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "identity/person_vault.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notices/notices.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"

namespace tavry::identity {

namespace cp = tavry::cloudproto;

namespace {

inline const base::Error ErrNoPerson = base::Error::New("this vault has no person to carry for");

}  // namespace

// carry_ is declared after mu_ and timers_, so what After needs exists before Sources hands out a
// callback that captures `this`.
PersonalVault::PersonalVault(reconcile::Coordinator& vault, PersonVault& pv)
    : vault_(vault), timers_(std::make_unique<reconcile::Timers>()), carry_(Sources(vault, pv)) {}

PersonalVault& PersonalVault::AttachTo(reconcile::Coordinator& vault) {
  PersonVault* pv = PersonVault::Of(vault);
  // An error in the order of attaching, not a state of the person: a PersonVault without folder or
  // device passes here and its sources report ErrNoPerson later.
  if (pv == nullptr) throw base::Panic("identity: the personal state needs the vault's person");
  PersonalVault& part = vault.Attach(std::make_unique<PersonalVault>(vault, *pv));
  reconcile::Notices::Of(vault).SetScheduleHook([&part] { part.carry().Schedule(); });
  // What the person's other devices cleared or saw while this vault was closed here waits in
  // their slots; without this read it would show until the next mailbox round, a quarter of an
  // hour away. Their live sends went out before this device listened.
  vault.WhenSettled([&vault] {
    // Looked up again when the vault settles and not captured, so a vault without the part by then
    // skips the read.
    if (PersonalVault* settled = Of(vault)) (void)settled->carry().ReadSlots();
  });
  return part;
}

PersonalVault* PersonalVault::Of(reconcile::Coordinator& vault) {
  return vault.Find<PersonalVault>();
}

void PersonalVault::Stop() {
  // The notices outlive this part; what they record from now on stays on this device.
  reconcile::Notices::Of(vault_).SetScheduleHook(nullptr);
  // Holds the timers past the lock. A firing callback may arm another timer through After, which
  // takes mu_, so waiting for it under the lock would deadlock.
  std::unique_ptr<reconcile::Timers> timers;
  {
    base::MutexLock lock(mu_);
    timers = std::move(timers_);
  }
  // Waits for a firing under way, outside the lock that arming takes.
  timers.reset();
}

void PersonalVault::Hear(base::ByteSpan message, const vsync::DeviceID& peer) {
  carry_.Receive(message, peer);
  // Counted after Receive returns, so whoever sees Heard rise knows the message was dealt with,
  // even if it was refused.
  heard_.fetch_add(1);
}

void PersonalVault::After(std::chrono::milliseconds delay, std::function<void()> fn) {
  base::MutexLock lock(mu_);
  // Once Stop took the timers, the callback is dropped and never runs.
  if (timers_) timers_->Start(delay, std::move(fn));
}

PersonalSources PersonalVault::Sources(reconcile::Coordinator& vault, PersonVault& pv) {
  using SetPtr = PersonalSources::SetPtr;
  PersonalSources s;
  s.vault = vault.VaultId();
  if (pv.device()) s.self = pv.device()->device_id;
  s.now = [] { return base::NowUnixMillis(); };
  s.after = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
    After(delay, std::move(fn));
  };
  s.background = [&vault](std::function<void()> fn) { vault.Background(std::move(fn)); };
  s.person_set = [&pv]() -> base::Result<SetPtr> {
    if (pv.dir().empty() || !pv.device()) return ErrNoPerson;
    return PeekPersonSetLocked(*pv.person(), pv.dir());
  };
  // The vault id is captured by value, since `s` is a local that is gone when the callback runs.
  s.offer_key = [&pv, id = s.vault](const base::Key32& fresh) -> base::Result<SetPtr> {
    if (pv.dir().empty() || !pv.device()) return ErrNoPerson;
    TAVRY_ASSIGN_OR_RETURN(UpdatedSet updated,
                           UpdatePersonSet(*pv.person(), pv.dir(), [&](vsync::PersonSet& set) {
                             for (vsync::VaultEntry& v : set.vaults) {
                               // A key that another writer stored first stands. The update then
                               // returns false and saves nothing, and the caller finds the
                               // standing key in the returned set.
                               if (v.vault_id != id || v.personal_key) continue;
                               v.personal_key = fresh;
                               return true;
                             }
                             return false;
                           }));
    // An offer that changed nothing has nothing to publish.
    if (updated.saved) PublishPersonEverywhere(*pv.person(), pv.dir());
    return std::make_shared<const vsync::PersonSet>(std::move(updated.set));
  };
  s.exchange = [&pv](const std::string& node, int port, std::string_view what,
                     const cp::RecoveryReq& req) {
    return RestedExchange(*pv.person(), node, port, what, req);
  };
  s.send_live = [&vault](std::string_view message) {
    syncround::VaultRound* round = syncround::VaultRound::Of(vault);
    // False tells the carrying that nobody took the message, so the same changes go out with a
    // later send.
    if (round == nullptr) return false;
    const vsync::ScopeID home = vault.sync().CurrentKeyring()->HomeScope();
    const auto by_scope = round->sessions().ByScope();
    auto group = by_scope.find(home);
    if (group == by_scope.end() || group->second.empty()) return false;
    for (const std::shared_ptr<vsync::Session>& session : group->second) {
      // A peer that went away hears the whole state from the slot.
      if (session->Home()) (void)session->SendPersonal(message);
    }
    return true;
  };
  s.state = [&vault] { return reconcile::Notices::Of(vault).Personal(); };
  s.pruned = [&vault](int64_t now) { return reconcile::Notices::Of(vault).PrunedPersonal(now); };
  s.adopt = [&vault](const vsync::PersonalState& in) {
    return reconcile::Notices::Of(vault).AdoptPersonal(in);
  };
  return s;
}

void PersonalRounds(reconcile::PersonContext& person, const std::string& dir) {
  for (PersonVault* pv : PersonVault::OpenIn(person, dir)) {
    reconcile::Coordinator& vault = pv->vault();
    // One task per vault, so a slow node for one does not hold up the caller. The part is looked
    // up inside the task, as it may be absent.
    vault.Background([&vault] {
      if (PersonalVault* part = PersonalVault::Of(vault)) part->carry().Round();
    });
  }
}

void FlushPersonal(reconcile::PersonContext& person) {
  for (reconcile::Coordinator* vault : person.OpenCoordinators()) {
    vault->Background([vault] {
      PersonalVault* part = PersonalVault::Of(*vault);
      if (part == nullptr) return;
      // Goes ahead of both timers. The live send comes first because the slot write has to wait
      // for the node.
      part->carry().SendLive();
      part->carry().WriteSlot();
    });
  }
}

void WirePersonal(reconcile::Coordinator& vault, const std::shared_ptr<vsync::Session>& session) {
  if (!session->Home()) return;
  // The hook holds no reference: a session is never destroyed on one of its own tasks.
  std::weak_ptr<vsync::Session> weak = session;
  session->OnPersonal([&vault, weak](std::string bytes) {
    // The bytes move into the task, since Hear gets only a view of them and the handler has
    // returned by then.
    vault.Background([&vault, weak, bytes = std::move(bytes)] {
      std::shared_ptr<vsync::Session> s = weak.lock();
      PersonalVault* part = PersonalVault::Of(vault);
      // The sender is taken from the session and not from the message, so Receive can hold the
      // claimed device against it. If the session is gone, the message is dropped.
      if (s && part) part->Hear(base::Bytes(bytes), s->PeerDevice());
    });
  });
}

// Each call looks up the open vaults anew, so one installation also serves vaults opened later.
void InstallPersonalRounds(reconcile::PersonHooks& hooks, reconcile::PersonContext& person) {
  // The hooks live in the context, so the context outlives every call.
  hooks.personal_rounds = [&person](const std::string& dir) { PersonalRounds(person, dir); };
}

}  // namespace tavry::identity
