// Which endpoints a task tries in a vault, and which of this person's shared-endpoint records in
// the vault no longer match the device's settings.
//
//   Resolved r = Resolve(offer, vault_hex, device);
//   if (r.targets.empty()) Show(r.reason);      // one of four fixed sentences
//
// Both are pure functions of their inputs.
#ifndef TAVRY_ASSIST_CHOICE_H_
#define TAVRY_ASSIST_CHOICE_H_

#include <string>
#include <string_view>
#include <vector>

#include "assist/settings.h"

namespace tavry::assist {

// One endpoint to try.
struct Target {
  Endpoint endpoint;
  bool shared = false;    // from the vault's offer, not this device's own
  std::string shared_by;  // these three are the shared record's; empty for the device's own
  std::string via;
  std::string device;
};

// Whether the target is reached through the device that serves it.
bool Relayed(const Target& t);

inline constexpr char kReasonOff[] = "Assistant is off";
inline constexpr char kReasonNone[] = "No assistant is set up";
inline constexpr char kReasonRemote[] =
    "This vault does not allow its notes to be sent to remote models";
inline constexpr char kReasonSwitchedOff[] = "No endpoint is switched on";

struct Resolved {
  std::vector<Target> targets;  // in the order to try
  std::string reason;           // empty exactly when targets is not
};

// The device's endpoints, then the vault's shared records not hidden by one of the same id; the
// vault's preferred order first, then the rest; switched-off ids dropped; the device's own remote
// endpoints held back when the vault forbids remote models (shared ones never are).
Resolved Resolve(const Offer& offer, std::string_view vault_hex, const Device& device);

struct Owing {
  std::vector<Endpoint> share;        // to write again with the device's current settings
  std::vector<std::string> withdraw;  // endpoint ids to remove from the vault
};

// For the records `user_id` shared: with the assistant off, withdraw every one whose endpoint this
// device has; else an owner shares such a record again. A record whose endpoint the device lacks
// is withdrawn only when this very device (`device_hex`) serves it. Other members' records are
// never touched; an empty user id owes nothing.
Owing Owed(const Offer& offer, std::string_view user_id, std::string_view device_hex, bool owner,
           const Device& device);

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_CHOICE_H_
