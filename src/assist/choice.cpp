/*
 * Works out which endpoints to try in a vault and which shared records this device should renew or
 * take back. Resolve merges the device's endpoints with the vault's records, orders them, then
 * filters them while noting why nothing may be left. Owed looks only at the records and compares
 * each with the device.
 */
#include "assist/choice.h"

#include <algorithm>
#include <map>
#include <set>

namespace tavry::assist {
namespace {

// The device's endpoints first, then shared records of ids not yet taken.
std::vector<Target> Candidates(const Offer& offer, const Device& device) {
  std::vector<Target> out;
  std::set<std::string, std::less<>> ids;
  for (const Endpoint& e : device.endpoints) {
    // The first holder of an id wins. The device's endpoints go in first, so a shared record of
    // the same id is the one left out.
    if (!ids.insert(e.id).second) continue;
    Target t;
    t.endpoint = e;
    out.push_back(std::move(t));
  }
  for (const Shared& s : offer.shared) {
    if (!ids.insert(s.endpoint.id).second) continue;
    out.push_back(Target{s.endpoint, true, s.shared_by, s.via, s.device});
  }
  return out;
}

// The candidates named by `order` (each once), then the others as they came.
std::vector<const Target*> Ordered(const std::vector<Target>& candidates,
                                   const std::vector<std::string>& order) {
  std::map<std::string_view, const Target*> by_id;
  // The keys and pointers refer into `candidates`, which must stay unchanged while the result is
  // in use.
  for (const Target& t : candidates) by_id.emplace(t.endpoint.id, &t);
  std::vector<const Target*> out;
  std::set<const Target*> taken;
  for (const std::string& id : order) {
    auto it = by_id.find(id);
    // Ids with no candidate are passed over, and a repeated id fails the insert, so neither leaves
    // a gap or a duplicate.
    if (it != by_id.end() && taken.insert(it->second).second) out.push_back(it->second);
  }
  for (const Target& t : candidates) {
    if (taken.insert(&t).second) out.push_back(&t);
  }
  return out;
}

}  // namespace

bool Relayed(const Target& t) { return t.via == "device" && !t.device.empty(); }

Resolved Resolve(const Offer& offer, std::string_view vault_hex, const Device& device) {
  if (!device.enabled) return {{}, kReasonOff};
  VaultPrefs prefs;
  auto pit = device.vaults.find(std::string(vault_hex));
  if (pit != device.vaults.end()) prefs = pit->second;
  std::vector<Target> candidates = Candidates(offer, device);
  if (candidates.empty()) return {{}, kReasonNone};
  Resolved r;
  bool switched_on = false;
  for (const Target* t : Ordered(candidates, prefs.order)) {
    auto use = prefs.use.find(t->endpoint.id);
    // An id with no entry counts as switched on.
    if (use != prefs.use.end() && !use->second) continue;
    // Set before the remote check, so a vault that holds back the last switched-on endpoint gives
    // the remote reason, not the switched-off one.
    switched_on = true;
    if (!t->shared && !offer.allow_remote && !IsLocal(t->endpoint)) continue;
    r.targets.push_back(*t);
  }
  if (r.targets.empty()) r.reason = switched_on ? kReasonRemote : kReasonSwitchedOff;
  return r;
}

Owing Owed(const Offer& offer, std::string_view user_id, std::string_view device_hex, bool owner,
           const Device& device) {
  Owing o;
  // Without this, an empty id would match records whose `shared_by` is empty.
  if (user_id.empty()) return o;
  for (const Shared& s : offer.shared) {
    if (s.shared_by != user_id) continue;
    const Endpoint* mine = device.FindEndpoint(s.endpoint.id);
    if (mine != nullptr) {
      if (!device.enabled) {
        o.withdraw.push_back(s.endpoint.id);
      } else if (owner) {
        // The device's endpoint goes out, not the record's copy, so changed settings reach the
        // vault.
        o.share.push_back(*mine);
      }
    } else if (Relayed(s) && s.device == device_hex) {
      o.withdraw.push_back(s.endpoint.id);
    }
  }
  return o;
}

}  // namespace tavry::assist
