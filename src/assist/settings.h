// The assistant's settings on this device: its endpoints, the on/off switch and, per vault, which
// endpoints may be used there and in which order; and the shared-endpoint records of a vault.
//
//   TAVRY_ASSIGN_OR_RETURN(Device device, LoadDevice(settings_dir));
//   device.endpoints.push_back(home);        // no id yet: SaveDevice gives it one
//   TAVRY_RETURN_IF_ERROR(SaveDevice(settings_dir, device));
//
// Two files live in the settings folder: "assist.json" holds everything but the API keys, and
// "assist-keys.json" holds the keys by endpoint id. Both are written whole, mode 0600, in a folder
// of mode 0700. Whether an endpoint is the user's own (`mine`) is always derived from its kind and
// address, never taken from a file.
//
// Thread safety: no lock is held; callers that read, change and save serialise themselves.
#ifndef TAVRY_ASSIST_SETTINGS_H_
#define TAVRY_ASSIST_SETTINGS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::assist {

inline constexpr char kDeviceFile[] = "assist.json";
inline constexpr char kKeysFile[] = "assist-keys.json";
inline constexpr int kDeviceVersion = 3;

// One chat-completions endpoint.
struct Endpoint {
  std::string id;        // 16 lower-case hex digits, unique within the device
  std::string name;      // label shown to the user
  std::string kind;      // "ollama", "openai", ...; empty or any other text is allowed
  std::string base_url;  // "/chat/completions" and "/models" are reached below it
  std::string model;
  std::string key;  // in memory only; never written to "assist.json"
  bool mine = false;
  bool shared = false;  // a save request's wish to share with the current vault
  bool relay = false;   // other devices reach it through this one
};

struct VaultPrefs {
  std::map<std::string, bool> use;  // endpoint id → allowed; a missing id counts as allowed
  std::vector<std::string> order;   // preferred order of endpoint ids
};

struct Device {
  int version = kDeviceVersion;
  bool enabled = true;
  std::vector<Endpoint> endpoints;
  std::map<std::string, VaultPrefs> vaults;  // by vault id

  // The first endpoint with `id`, or null.
  const Endpoint* FindEndpoint(std::string_view id) const;
};

// An endpoint as the front end sees it: never a key, only whether one is stored.
struct PublicEndpoint {
  Endpoint endpoint;  // key always empty
  bool has_key = false;
};

struct PublicDevice {
  bool enabled = true;
  std::vector<PublicEndpoint> endpoints;
  std::map<std::string, VaultPrefs> vaults;
};

// An endpoint a member shared with a vault.
struct Shared {
  Endpoint endpoint;
  std::string shared_by;  // the sharing member's user id
  std::string via;        // "direct", "device" or empty
  std::string device;     // the serving device's hex id when `via` is "device"
};

// What a vault offers its members.
struct Offer {
  std::vector<Shared> shared;
  bool allow_remote = false;  // notes may go to endpoints that are not on this machine
};

// Whether the base URL's host is this machine: "localhost" in any case, 127.0.0.0/8 or ::1. A
// URL that does not parse is not local; neither is a private network address.
bool IsLocal(std::string_view base_url);
inline bool IsLocal(const Endpoint& e) { return IsLocal(e.base_url); }

// Whether the base URL names a host outside this computer and its local network: a name with a
// dot outside ".localhost", ".localdomain", ".local", ".lan", ".internal" and ".home.arpa", or
// an address that is neither loopback, private, link-local nor otherwise local. A URL that does not
// parse is not.
bool IsRemote(std::string_view base_url);
inline bool IsRemote(const Endpoint& e) { return IsRemote(e.base_url); }

// "scheme://host:port" of the URL, host in lower case and the scheme's port when it names none;
// empty when it does not parse. A stored key belongs to the origin it was stored for.
std::string OriginOf(std::string_view base_url);

// Whether the kind names a service of the user's own ("ollama", "lmstudio", "llamacpp",
// "selfhosted") or a hosted one ("openrouter", "openai", "mistral", "groq"); matched exactly.
// Any other kind falls back to IsLocal.
bool IsMine(const Endpoint& e);

// 16 lower-case hex digits from the secure random source.
std::string NewEndpointID();

// The key without surrounding white space and without one leading "Bearer ", "bearer " or
// "BEARER " (each tried once, in that order).
std::string CleanKey(std::string_view key);

// The device's settings from `dir`, with the stored keys filled in and `mine` derived. No file:
// the defaults (version 3, on, no endpoints) and no error. A file that cannot be read or parsed:
// the defaults, without endpoints, and the error (returned as `error` beside `device`).
struct Loaded {
  Device device;
  std::optional<base::Error> error;
};
Loaded LoadDevice(const std::string& dir);

// Writes "assist.json" and then "assist-keys.json". Endpoints without an id get a new one in the
// stored file only; an endpoint with an empty key keeps the key stored for it only while its
// origin is the one stored (a new server needs the key entered again); keys of endpoints no
// longer listed are deleted. The first failure is returned.
base::Result<void> SaveDevice(const std::string& dir, const Device& device);

// Sets one endpoint's key, or deletes it when the cleaned key is empty.
base::Result<void> SetKey(const std::string& dir, std::string_view id, std::string_view key);

PublicDevice Public(const Device& device);

// Whether other devices reach the shared endpoint through one serving device.
bool Relayed(const Shared& s);

// Whether this device may use the shared record: relayed through its serving device, or naming a
// remote server (IsRemote), so that no vault owner can point members at their own machines or
// networks.
bool Usable(const Shared& s);

// A shared-endpoint record, its endpoint's `mine` derived.
base::Result<Shared> ParseShared(std::string_view text);
// An endpoint as the front end sends it, its `mine` derived; "hasKey" is not read.
base::Result<Endpoint> ParseEndpoint(std::string_view text);

void WriteJson(base::JsonWriter& w, const Endpoint& e);
void WriteJson(base::JsonWriter& w, const VaultPrefs& p);
void WriteJson(base::JsonWriter& w, const Device& d);
void WriteJson(base::JsonWriter& w, const PublicEndpoint& e);
void WriteJson(base::JsonWriter& w, const PublicDevice& d);
void WriteJson(base::JsonWriter& w, const Shared& s);
void WriteJson(base::JsonWriter& w, const Offer& o);

namespace internal {

// Sets `mine` from the kind table, or from the address for a kind not in it.
void Normalize(Endpoint& e);

// Lets Usable take shared records on this machine's loopback, for tests that can serve nothing
// else; never a private network.
void AllowLoopbackShared(bool allow);

}  // namespace internal

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_SETTINGS_H_
