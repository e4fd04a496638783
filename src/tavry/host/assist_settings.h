// The assistant's state as the preferences page shows it for one vault — one row per endpoint
// the vault can use, the device's own and those members share — and bringing the vault records
// of this device's shared endpoints into line with its settings.
//
//   AssistState s = AssistStateOf(device, *part);
//   TAVRY_RETURN_IF_ERROR(ReassertAssistOffers(svc, coord));   // after any settings change
//
// Thread safety: any thread; the vault records change one edit at a time per vault.
#ifndef TAVRY_TAVRY_HOST_ASSIST_SETTINGS_H_
#define TAVRY_TAVRY_HOST_ASSIST_SETTINGS_H_

#include <memory>
#include <string>
#include <vector>

#include "assist/settings.h"
#include "assistvault/assist_vault.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

class VaultService;

inline constexpr char kAnotherOwner[] = "another owner";

// One endpoint as the page lists it; never a key.
struct AssistRow {
  std::string id, name, kind, model, base_url;
  bool own = false;
  bool shared = false;
  std::string shared_by;  // the sharing member's name, for a member's record
  bool use = true;
  bool mine = false;
  bool has_key = false;
  bool local = false;
  std::string blocked;  // why the vault does not let this device's endpoint be used
  bool down = false;
  bool relay = false;
  std::string served_by;  // the serving device's name, for a record served by a device
  bool reachable = false;
};

struct AssistState {
  bool enabled = true;
  std::string vault_id;
  bool is_owner = false;
  bool allow_remote = true;
  std::vector<AssistRow> rows;  // in the order the usable ones are tried
  bool available = false;
  std::string reason;
};

// The state of a vault that has no coordinator yet.
AssistState OpeningAssistState(const assist::Device& device);
AssistState AssistStateOf(const assist::Device& device, assistvault::AssistVault& part);

// Shares again, or withdraws, this person's records in the vault that no longer match the
// device's settings; every failure, joined.
base::Result<void> ReassertAssistOffer(reconcile::Coordinator& vault);
// ReassertAssistOffer in every open vault; only the failure in `current`'s vault is given, the
// others logged.
base::Result<void> ReassertAssistOffers(VaultService& svc,
                                        const std::shared_ptr<reconcile::Coordinator>& current);
// Runs ReassertAssistOffer once the vault has settled, so a change made while it was closed
// reaches it on the next open.
void ReassertAssistOfferWhenSettled(const std::shared_ptr<reconcile::Coordinator>& vault);

void WriteJson(base::JsonWriter& w, const AssistRow& r);
void WriteJson(base::JsonWriter& w, const AssistState& s);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_ASSIST_SETTINGS_H_
