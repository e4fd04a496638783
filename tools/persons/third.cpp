// "third": B paired and syncing goes offline; C pairs with A and writes; B comes back and is
// looked at for C.
#include <filesystem>
#include <memory>
#include <string>

#include "nlohmann/json.hpp"
#include "persons/devices.h"
#include "persons/persons.h"
#include "tavry/host/identity/pairing.h"
#include "tavry/host/vault_open.h"
#include "tavry/host/vault_ops.h"

namespace tavry::persons {
namespace {

namespace fs = std::filesystem;

// `StartPairing`, `PairDevice`, `OpenVault` and `CoordinatorWait` all get this one id, though they
// run on the separate services of A, C and B.
constexpr appshell::ViewId kWindow = 1;
constexpr char kOnC[] = "Written on C";

// Asks the service of `device` itself, so the answer is that device's own view of the keyring: A's
// in the first wait below, B's in the last.
bool Lists(Device& device, reconcile::Coordinator& vault, const vsync::DeviceID& other) {
  for (const RingDevice& d : device.svc->ops().Devices(vault)) {
    if (d.id == other) return true;
  }
  return false;
}

}  // namespace

base::Result<ThirdOutcome> Third(const Options& options) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<PairedDevices> two, PairedDevices::Make(options));
  const PairOutcome paired = two->WaitUntilItHolds();
  if (!paired.Holds()) return base::Error::New("B never synced the vault: " + Describe(paired));
  // Copied while B's vault is still at hand; `OpenVault` needs the path once B starts again.
  const std::string b_folder = two->vb().Root();
  two->TakeBOffline();

  const fs::path dir = fs::absolute(options.dir);
  std::error_code ec;
  fs::create_directories(dir / "c-identity", ec);
  // Declared before `vc`, so that it is destroyed after it: a service has to outlive its vaults.
  // `b` and `vb` keep the same order.
  Device c((dir / "c-identity").string());
  c.identity->StartPersonMailbox();
  TAVRY_ASSIGN_OR_RETURN(std::string link, two->a().svc->pairing().StartPairing(kWindow));
  TAVRY_ASSIGN_OR_RETURN(VaultInfo joined, c.svc->pairing().PairDevice(kWindow, link));
  if (joined.path.empty()) return base::Error::New("the pairing named no vault to open");
  Vault vc = c.svc->CoordinatorWait(kWindow, kCoordinatorWait).coord;
  if (vc == nullptr) return base::Error::New("C's vault did not open");
  c.identity->PersonMailboxFast(options.wait);
  // C writes once A's keyring lists it, so a shortfall on B later is not down to a pairing that A
  // had yet to take in.
  if (!WaitFor(options.wait, [&] { return Lists(two->a(), two->va(), vc->DeviceId()); })) {
    return base::Error::New("A's keyring never listed C");
  }
  TAVRY_RETURN_IF_ERROR(WriteNotes(c, *vc, kWrittenAfter, kOnC));

  // B's program starts again on its folder, as after a night off.
  Device b((dir / "b-identity").string());
  b.identity->StartPersonMailbox();
  b.identity->PersonMailboxFast(options.wait);
  TAVRY_ASSIGN_OR_RETURN(VaultInfo reopened, b.svc->opening().OpenVault(kWindow, b_folder));
  if (reopened.path.empty()) return base::Error::New("B's folder did not open again");
  Vault vb = b.svc->CoordinatorWait(kWindow, kCoordinatorWait).coord;
  if (vb == nullptr) return base::Error::New("B's vault did not open again");
  ThirdOutcome out;
  // Running out of time is no error here: `out` keeps the last look. With C listed and 3 of its 5
  // notes on B, the outcome is true and 3, and `Holds` is false.
  WaitFor(options.wait, [&] {
    out.c_in_b_keyring = Lists(b, *vb, vc->DeviceId());
    out.notes_on_b = NotesHeld(*vb, kWrittenAfter, kOnC);
    return out.Holds();
  });
  return out;
}

std::string Describe(const ThirdOutcome& outcome) {
  nlohmann::ordered_json line = {{"c_in_b_keyring", outcome.c_in_b_keyring},
                                 {"notes_on_b", outcome.notes_on_b}};
  return line.dump() + "\n";
}

}  // namespace tavry::persons
