// "revoke": device C paired and syncing, then removed from the person on A, and what A writes
// next looked for on C.
#include <memory>
#include <string>

#include "base/crypto.h"
#include "nlohmann/json.hpp"
#include "persons/devices.h"
#include "persons/persons.h"
#include "syncround/vault_round.h"
#include "tavry/host/vault_delete.h"
#include "tavry/host/vault_ops.h"

namespace tavry::persons {
namespace {

constexpr char kAfter[] = "After revocation";

// A holds C neither in the vault's keyring nor in a live session, so nothing A writes from now on
// reaches C but through the node.
bool LetGoOf(PairedDevices& two) {
  for (const RingDevice& d : two.a().svc->ops().Devices(two.va())) {
    if (d.id == two.vb().DeviceId()) return false;
  }
  syncround::VaultRound* round = syncround::VaultRound::Of(two.va());
  return round == nullptr ||
         round->sessions().Get(two.va().VaultId(), two.vb().DeviceId()) == nullptr;
}

}  // namespace

base::Result<RevokeOutcome> Revoke(const Options& options) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<PairedDevices> two, PairedDevices::Make(options));
  const PairOutcome paired = two->WaitUntilItHolds();
  if (!paired.Holds()) {
    return base::Error::New("C did not end up syncing the vault, so there was nothing to revoke: " +
                            Describe(paired));
  }
  const std::optional<vsync::DeviceID> c = two->b().identity->LocalPersonDevice();
  if (!c) return base::Error::New("C keeps no person-level device");
  TAVRY_RETURN_IF_ERROR(two->a().svc->deletion().RevokeDevice(base::Hex(*c)));
  if (!WaitFor(options.wait, [&] { return LetGoOf(*two); })) {
    return base::Error::New("A still lists C in the vault or holds a session with it");
  }
  TAVRY_RETURN_IF_ERROR(WriteNotes(two->a(), two->va(), kWrittenAfter, kAfter));
  // C pulls what the node holds; a round of a revoked device may well fail, and what it took in
  // is counted all the same.
  two->b().identity->SyncPersonMailboxNow();
  (void)two->b().svc->ops().SyncAllFor(two->vb(), "Sync now", false);
  return RevokeOutcome{.c_opened = NotesHeld(two->vb(), kWrittenAfter, kAfter)};
}

std::string Describe(const RevokeOutcome& outcome) {
  nlohmann::ordered_json line = {{"c_opened", outcome.c_opened}};
  return line.dump() + "\n";
}

}  // namespace tavry::persons
