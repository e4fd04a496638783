/*
 * Builds the assistant's state for one vault from the device's settings, the vault's offer and the
 * process-wide down marks, and brings the vault's records back into line with those settings.
 * AssistStateOf lists the device's endpoints, adds the shared records not among them, sorts the
 * rows, applies the switches and only then reads the reason off the finished rows.
 * ReassertAssistOffer asks assist::Owed what to share or withdraw and makes those edits.
 * ReassertAssistOffers repeats that over the runtimes that have a coordinator, and
 * ReassertAssistOfferWhenSettled puts it off for a single vault.
 */
#include "tavry/host/assist_settings.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "assist/choice.h"
#include "base/log.h"
#include "tavry/host/assist_targets.h"
#include "tavry/host/assist_tasks.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

// The key itself never enters the row, only whether there is one.
AssistRow OwnRow(const assist::Endpoint& e, const assist::Offer& offer, bool enabled) {
  AssistRow r;
  r.id = e.id;
  r.name = e.name;
  r.kind = e.kind;
  r.model = e.model;
  r.base_url = e.base_url;
  r.own = true;
  // With the assistant switched off on this device the row reads as not shared, even while the
  // offer still holds a record with its id.
  r.shared = enabled && std::any_of(offer.shared.begin(), offer.shared.end(),
                                    [&](const assist::Shared& s) { return s.endpoint.id == e.id; });
  r.mine = e.mine;
  r.has_key = !e.key.empty();
  r.local = assist::IsLocal(e);
  // Only an endpoint that is not local can be blocked, and only while the vault disallows remote
  // ones.
  if (!offer.allow_remote && !r.local) r.blocked = assist::kReasonRemote;
  r.relay = e.relay;
  return r;
}

// The names and reach of the few members and devices behind many records, each asked of the
// vault once per state: every lookup reads the vault's roster afresh.
class RecordPeople {
 public:
  explicit RecordPeople(assistvault::AssistVault& part) : part_(part) {}
  // The reference stays valid while later names are added, because std::map does not move its
  // elements.
  const std::string& Member(const std::string& id) {
    auto it = members_.find(id);
    if (it == members_.end()) it = members_.emplace(id, part_.MemberName(id)).first;
    return it->second;
  }
  // The device's name and whether it can be reached, in the order SharedRow unpacks them. Both are
  // as of the first lookup.
  const std::pair<std::string, bool>& Device(const std::string& id) {
    auto it = devices_.find(id);
    if (it == devices_.end()) {
      it = devices_
               .emplace(id, std::pair(part_.AssistDeviceName(id), part_.AssistRelayReachable(id)))
               .first;
    }
    return it->second;
  }

 private:
  assistvault::AssistVault& part_;
  std::map<std::string, std::string> members_;
  std::map<std::string, std::pair<std::string, bool>> devices_;
};

// Kind, model and base URL stay empty for a shared record, so its JSON leaves them out; `blocked`
// stays empty too, so ReasonOf takes such a row as usable whenever it is switched on.
AssistRow SharedRow(const assist::Shared& s, RecordPeople& people, const std::string& self) {
  AssistRow r;
  r.id = s.endpoint.id;
  r.name = s.endpoint.name;
  r.shared = true;
  r.shared_by = s.shared_by.empty() ? kAnotherOwner : people.Member(s.shared_by);
  // Without the first test, an unknown self would match a record that names no sharer.
  r.mine = !self.empty() && s.shared_by == self;
  r.has_key = !s.endpoint.key.empty();
  r.relay = assist::Relayed(s);
  // Only a relayed record has a serving device to look up; for others `reachable` stays false.
  if (r.relay) std::tie(r.served_by, r.reachable) = people.Device(s.device);
  return r;
}

// The vault's preferred order first, each named row once, then the rest as listed.
std::vector<AssistRow> Ordered(std::vector<AssistRow> rows, const std::vector<std::string>& order) {
  // With rows a, b, c and the order c, x, c, a the result is c, a, b: x matches no row, the second
  // c finds its row taken, and b follows as unnamed.
  std::vector<AssistRow> out;
  std::vector<bool> taken(rows.size(), false);
  for (const std::string& id : order) {
    for (size_t i = 0; i < rows.size(); ++i) {
      // `taken` is tested first because a taken row has been moved from and its id can no longer
      // be relied on.
      if (taken[i] || rows[i].id != id) continue;
      taken[i] = true;
      out.push_back(std::move(rows[i]));
      break;
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!taken[i]) out.push_back(std::move(rows[i]));
  }
  return out;
}

// The reason Resolve gives over the same settings and offer, read off the rows, which list the
// same candidates with the same switches and blocks: the state need not build the targets again.
std::string ReasonOf(bool enabled, const std::vector<AssistRow>& rows) {
  // The tests run from the broadest cause to the narrowest. One row switched off and one switched
  // on but blocked give kReasonRemote; both switched off give kReasonSwitchedOff. A row that is
  // merely down still counts as usable.
  if (!enabled) return assist::kReasonOff;
  if (rows.empty()) return assist::kReasonNone;
  bool switched_on = false;
  for (const AssistRow& r : rows) {
    if (!r.use) continue;
    switched_on = true;
    if (r.blocked.empty()) return "";
  }
  return switched_on ? assist::kReasonRemote : assist::kReasonSwitchedOff;
}

}  // namespace

// Rows stay empty and `available` stays false, as no vault part can be asked yet.
AssistState OpeningAssistState(const assist::Device& device) {
  AssistState s;
  s.enabled = device.enabled;
  s.reason = kVaultStillOpening;
  return s;
}

AssistState AssistStateOf(const assist::Device& device, assistvault::AssistVault& part) {
  AssistState s;
  s.enabled = device.enabled;
  s.vault_id = part.VaultIDHex();
  s.is_owner = part.IsOwner();
  const assist::Offer offer = part.AssistOffer();
  s.allow_remote = offer.allow_remote;
  const std::string self = part.SelfUserID();
  std::vector<AssistRow> rows;
  // Ids of the device's own endpoints. A shared record with the same id adds no second row; OwnRow
  // has already noted it in `shared`.
  std::set<std::string> own;
  for (const assist::Endpoint& e : device.endpoints) {
    rows.push_back(OwnRow(e, offer, device.enabled));
    own.insert(e.id);
  }
  RecordPeople people(part);
  for (const assist::Shared& shared : offer.shared) {
    if (!own.contains(shared.endpoint.id)) rows.push_back(SharedRow(shared, people, self));
  }
  assist::VaultPrefs prefs;
  // A vault with no saved preferences keeps the listed order and has every row switched on.
  if (auto it = device.vaults.find(s.vault_id); it != device.vaults.end()) prefs = it->second;
  s.rows = Ordered(std::move(rows), prefs.order);
  for (AssistRow& r : s.rows) {
    auto use = prefs.use.find(r.id);
    // An endpoint with no entry counts as switched on, so a newly added one is usable at once.
    r.use = use == prefs.use.end() || use->second;
    r.down = AssistDown().IsDown(r.id);
  }
  // Must follow the loop above, since ReasonOf reads the `use` switches set there.
  s.reason = ReasonOf(device.enabled, s.rows);
  s.available = s.reason.empty();
  return s;
}

base::Result<void> ReassertAssistOffer(reconcile::Coordinator& vault) {
  assistvault::AssistVault* part = assistvault::AssistVault::Of(vault);
  // A vault without the assistant's part has no records to correct, which is not a failure.
  if (part == nullptr) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(assist::Device device, LoadAssistDevice());
  const assist::Owing owed = assist::Owed(part->AssistOffer(), part->SelfUserID(),
                                          part->SelfDeviceHex(), part->IsOwner(), device);
  // One failed edit does not stop the rest; the texts are gathered and joined by line breaks.
  std::vector<std::string> failures;
  for (const assist::Endpoint& e : owed.share) {
    if (auto r = part->ShareAssistEndpoint(e); !r.ok()) failures.push_back(r.error().Text());
  }
  for (const std::string& id : owed.withdraw) {
    if (auto r = part->UnshareAssistEndpoint(id); !r.ok()) failures.push_back(r.error().Text());
  }
  if (failures.empty()) return base::Ok();
  std::string joined;
  for (const std::string& f : failures) joined += (joined.empty() ? "" : "\n") + f;
  return base::Error::New(joined);
}

// With a null `current` no vault matches, so failures are only logged and the result is ok.
base::Result<void> ReassertAssistOffers(VaultService& svc,
                                        const std::shared_ptr<reconcile::Coordinator>& current) {
  base::Result<void> kept = base::Ok();
  for (const RuntimePtr& rt : svc.AllRuntimes()) {
    std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
    if (c == nullptr) continue;
    base::Result<void> r = ReassertAssistOffer(*c);
    if (r.ok()) continue;
    if (c == current) {
      kept = r;
    } else {
      base::Logf("[assist] re-asserting this device's endpoints in {}: {}", rt->root,
                 r.error().Text());
    }
  }
  return kept;
}

void ReassertAssistOfferWhenSettled(const std::shared_ptr<reconcile::Coordinator>& vault) {
  // The callback holds the vault weakly, so waiting for it to settle does not keep it alive; if it
  // has gone by then, nothing is done.
  vault->WhenSettled([weak = std::weak_ptr<reconcile::Coordinator>(vault)] {
    std::shared_ptr<reconcile::Coordinator> c = weak.lock();
    if (c == nullptr) return;
    if (base::Result<void> r = ReassertAssistOffer(*c); !r.ok()) {
      base::Logf("[assist] re-asserting this device's endpoints: {}", r.error().Text());
    }
  });
}

// Empty texts are left out, so a reader must take a missing key as empty.
void WriteJson(base::JsonWriter& w, const AssistRow& r) {
  w.BeginObject().Field("id", r.id).Field("name", r.name).FieldUnlessEmpty("kind", r.kind);
  w.FieldUnlessEmpty("model", r.model).FieldUnlessEmpty("baseURL", r.base_url);
  w.Field("own", r.own).Field("shared", r.shared).FieldUnlessEmpty("sharedBy", r.shared_by);
  w.Field("use", r.use).Field("mine", r.mine).Field("hasKey", r.has_key).Field("local", r.local);
  w.FieldUnlessEmpty("blocked", r.blocked).Field("down", r.down).Field("relay", r.relay);
  w.FieldUnlessEmpty("servedBy", r.served_by).FieldUnlessEmpty("reachable", r.reachable);
  w.EndObject();
}

// For a state from AssistStateOf, "reason" is missing exactly when "available" is true.
void WriteJson(base::JsonWriter& w, const AssistState& s) {
  w.BeginObject().Field("enabled", s.enabled).Field("vaultId", s.vault_id);
  w.Field("isOwner", s.is_owner).Field("allowRemote", s.allow_remote).Field("rows", s.rows);
  w.Field("available", s.available).FieldUnlessEmpty("reason", s.reason).EndObject();
}

}  // namespace tavry
