// The carrying of the personal reading state (personal_carry.h) as a part of one open vault: its
// timers, its counted tasks, the person set of the vault's person, the nodes' rests and the
// vault's live sessions behind the carrying's sources.
//
//   options.attach = [](Coordinator& vault, VaultSeams& seams) {
//     PersonVault::AttachTo(vault, seams.person);
//     WirePersonHello(vault);            // its session wiring takes personal messages in too
//     PersonalVault::AttachTo(vault);    // after PersonVault
//   };
//   InstallPersonalRounds(hooks, *person);   // each mailbox round runs the vaults' personal rounds
//   FlushPersonal(person);               // the application stops being active
//
// A vault whose person has no identity folder or device carries nothing and reports nothing.
//
// Thread safety: any thread; Stop ends the timers and waits for one that fires.
#ifndef TAVRY_IDENTITY_PERSONAL_VAULT_H_
#define TAVRY_IDENTITY_PERSONAL_VAULT_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/mutex.h"
#include "identity/personal_carry.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/vault_part.h"
#include "reconcile/engine/timers.h"
#include "vsync/session/session.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::identity {

class PersonVault;

class PersonalVault final : public reconcile::VaultPart {
 public:
  // REQUIRES: inside OpenOptions::attach, after PersonVault::AttachTo. Points the vault's
  // recorded changes at Schedule, and reads the other devices' slots once the vault settled.
  static PersonalVault& AttachTo(reconcile::Coordinator& vault);
  static PersonalVault* Of(reconcile::Coordinator& vault);

  PersonalVault(reconcile::Coordinator& vault, PersonVault& pv);
  void Stop() override;

  PersonalCarry& carry() { return carry_; }
  // The live messages sessions handed in so far, taken or not.
  uint64_t Heard() const { return heard_.load(); }
  void Hear(base::ByteSpan message, const vsync::DeviceID& peer);

 private:
  PersonalSources Sources(reconcile::Coordinator& vault, PersonVault& pv);
  void After(std::chrono::milliseconds delay, std::function<void()> fn);

  reconcile::Coordinator& vault_;
  base::Mutex mu_;
  std::unique_ptr<reconcile::Timers> timers_ ABSL_GUARDED_BY(mu_);  // null once stopped
  PersonalCarry carry_;
  std::atomic<uint64_t> heard_{0};
};

// Starts, as a counted task of every open vault of the person folder `dir`, its personal round.
void PersonalRounds(reconcile::PersonContext& person, const std::string& dir);
// Starts, on every open vault of the person, a counted task that sends live and then writes
// the slot.
void FlushPersonal(reconcile::PersonContext& person);
// Takes the personal messages of a home-scope session in, each in a counted task of the vault;
// nothing for another scope.
void WirePersonal(reconcile::Coordinator& vault, const std::shared_ptr<vsync::Session>& session);
// Points the personal_rounds hook of `person`'s hooks at PersonalRounds.
void InstallPersonalRounds(reconcile::PersonHooks& hooks, reconcile::PersonContext& person);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSONAL_VAULT_H_
