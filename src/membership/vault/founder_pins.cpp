/*
 * Loads the pinned founder keys once at construction and afterwards serves them from memory as hex
 * text, the home scope's in its own field and the others in a map. Set changes memory and file
 * together under one mutex and puts memory back if the write fails. Stored text is judged when it
 * is used, not when it is loaded.
 */
#include "membership/vault/founder_pins.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "membership/rights/member_chain.h"
#include "vident/identity.h"
#include "vlog/vlog.h"

namespace tavry::membership {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kLabel = "founders";

// The first four bytes of a key or id, as hex (all of it when shorter).
std::string Short(base::ByteSpan bytes) {
  // Bounded by the size because first() must not be asked for more bytes than the span has. Four
  // bytes give eight digits, so 32-byte keys are logged in part.
  return base::Hex(bytes.first(std::min<size_t>(4, bytes.size())));
}

}  // namespace

FounderPins::FounderPins(const std::string& hidden_dir, localsettings::Sealer& seal,
                         const vsync::ScopeID& home)
    : path_(hidden_dir + "/state/founders.json"), seal_(seal), home_(home) {
  auto bytes = seal_.Read(path_, kLabel);
  if (!bytes.ok()) {
    // A missing file is the ordinary state before the first pin and is not logged.
    if (!base::Is(bytes.error(), base::ErrNotExist)) {
      base::Logf("[identity] the pinned founders could not be opened: {}", bytes.error().Text());
    }
    return;
  }
  // Parsing without exceptions: bad text yields a discarded value, which fails the is_object test
  // below.
  const Json j = Json::parse(*bytes, nullptr, false);
  // A value that is not a string becomes "", which Pinned reports as no pin.
  const auto text = [](const Json& v) { return v.is_string() ? v.get<std::string>() : ""; };
  if (!j.is_object() || (j.contains("home") && !j["home"].is_string()) ||
      (j.contains("scopes") && !j["scopes"].is_object())) {
    base::Log(
        "[identity] the pinned founders could not be read (not a pin file); every founder is "
        "unpinned until it is pinned again");
    return;
  }
  base::MutexLock lock(mu_);
  if (j.contains("home")) home_pin_ = text(j["home"]);
  if (j.contains("scopes")) {
    for (const auto& [scope, key] : j["scopes"].items()) scopes_[scope] = text(key);
  }
}

std::optional<rights::Bytes> FounderPins::Pinned(const vsync::ScopeID& scope) const {
  std::string hex;
  {
    base::MutexLock lock(mu_);
    if (scope == home_) {
      hex = home_pin_;
    } else if (auto it = scopes_.find(base::Hex(scope)); it != scopes_.end()) {
      hex = it->second;
    }
  }
  std::optional<std::vector<uint8_t>> key = base::FromHex(hex);
  // Text that decodes to another length counts as unpinned, as "abcd" does with its two bytes.
  if (!key || key->size() != 32) return std::nullopt;
  return *key;
}

std::string FounderPins::Encoded() const {
  Json j = {{"version", 1}};
  if (!home_pin_.empty()) j["home"] = home_pin_;
  if (!scopes_.empty()) j["scopes"] = scopes_;
  return j.dump(2);
}

base::Result<bool> FounderPins::Set(const rights::Bytes& founder, const vsync::ScopeID& scope) {
  if (founder.size() != 32) {
    return base::Error::New(
        fmt::format("a founder is a 32-byte key, not {} bytes", founder.size()));
  }
  const std::string want = base::Hex(founder);
  const bool home = scope == home_;
  base::MutexLock lock(mu_);
  // For a scope not seen before, operator[] inserts an empty entry, which the failure path below
  // has to erase again.
  std::string& slot = home ? home_pin_ : scopes_[base::Hex(scope)];
  const std::string held = slot;
  if (held == want) return false;
  std::optional<std::vector<uint8_t>> decoded = base::FromHex(held);
  // Only a well-formed key blocks the new one; malformed stored text is overwritten.
  if (decoded && decoded->size() == 32) return ErrOtherFounderPinned;
  // Memory changes first because Encoded writes out the fields; readers wait on the mutex until
  // the write has succeeded or been undone.
  slot = want;
  base::Result<void> wrote = base::MakeDirs(path_.substr(0, path_.rfind('/')), 0700);
  if (wrote.ok()) wrote = seal_.Write(path_, kLabel, Encoded(), 0600);
  if (!wrote.ok()) {
    slot = held;
    if (!home && held.empty()) scopes_.erase(base::Hex(scope));
    return wrote.error();
  }
  return true;
}

void FounderPins::Pin(const rights::Bytes& founder, const vsync::ScopeID& scope) {
  if (founder.empty()) return;
  auto set = Set(founder, scope);
  if (!set.ok()) {
    base::Logf("[identity] not pinning founder {} for scope {}: {}", Short(founder), Short(scope),
               set.error().Text());
  } else if (*set) {
    vlog::Debugf("[identity] pinned founder {} for scope {}", Short(founder), Short(scope));
  }
}

bool GenesisVerifies(const rights::Membership& doc) {
  // The check runs against the founder the document itself names, so it shows that document and
  // key agree. Which key a scope is held to is for the pins to say.
  if (doc.founder.size() != 32) return false;
  return rights::CertifiedMembers(doc, doc.founder).contains(vident::UserIDFor(doc.founder).Hex());
}

}  // namespace tavry::membership
