/*
 * Reads, checks and writes the assistant's settings, and judges endpoint addresses by their text
 * without looking up a name. JSON from the settings file, from a vault or from the front end
 * passes through ReadEndpointFields, which ends by deriving `mine`. LoadDevice joins the settings
 * with the separately stored keys; SaveDevice splits them again and uses the URLs of the previous
 * save to decide which keys may stay. The address checks all build on PartsOf, so they agree on
 * what a URL's host is. The one piece of shared state in memory is the loopback switch that Usable
 * reads.
 */
#include "assist/settings.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_fields.h"
#include "base/os_error.h"
#include "base/secret.h"
#include "base/trim_space.h"
#include "remoteimage/address_class.h"

namespace tavry::assist {
namespace {

using base::jsonfields::Json;
using base::jsonfields::Member;
using base::jsonfields::NotA;

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;
// The settings files are small; anything larger is not ours.
constexpr size_t kMaxFileBytes = 16 << 20;

// One row of the table IsMine searches. The match is exact, so "Ollama" is not "ollama" and is
// judged by its address instead.
struct KindMine {
  std::string_view kind;
  bool mine;
};
constexpr KindMine kKinds[] = {
    {"ollama", true},      {"lmstudio", true}, {"llamacpp", true}, {"selfhosted", true},
    {"openrouter", false}, {"openai", false},  {"mistral", false}, {"groq", false},
};

// Lets a unique_ptr own the libcurl handle, so each early return in PartsOf releases it.
struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Takes literal addresses only. A host name fails both inet_pton calls and gives false; IsLocal
// compares "localhost" itself.
bool IsLoopbackAddress(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  static const in6_addr kLoopback = IN6ADDR_LOOPBACK_INIT;
  if (std::memcmp(&v6, &kLoopback, sizeof v6) == 0) return true;
  // An IPv4 address written in the IPv6 form (::ffff:127.0.0.1) is that address.
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // Bytes 0 to 11 are the prefix of the mapped form, which makes byte 12 the first octet of the
  // IPv4 address.
  return std::memcmp(v6.s6_addr, kMapped, sizeof kMapped) == 0 && v6.s6_addr[12] == 127;
}

// Names that only a local network resolves.
constexpr std::string_view kLocalSuffixes[] = {".localhost", ".localdomain", ".local",
                                               ".lan",       ".internal",    ".home.arpa"};

std::string LowerAscii(std::string s) {
  // std::tolower is undefined for negative values, which a plain char can hold for bytes above
  // 127; hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without brackets
  std::string port;    // the scheme's own when the URL names none
};

// Splits a URL with libcurl's parser. CURLU_NON_SUPPORT_SCHEME also admits schemes this libcurl
// cannot transfer, since nothing is fetched here. No result means that the URL did not parse or
// lacks a scheme or host.
std::optional<UrlParts> PartsOf(std::string_view base_url) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(base_url).c_str(),
                         CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  UrlParts out;
  for (auto [part, field] :
       {std::pair{CURLUPART_SCHEME, &out.scheme}, std::pair{CURLUPART_HOST, &out.host},
        std::pair{CURLUPART_PORT, &out.port}}) {
    char* text = nullptr;
    // CURLU_DEFAULT_PORT yields 443 for an https URL that names no port. A scheme without a known
    // port makes this call fail, which leaves `port` empty and is not an error.
    if (curl_url_get(u.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) {
      if (part != CURLUPART_PORT) return std::nullopt;
      continue;
    }
    *field = text;
    curl_free(text);
  }
  std::string& host = out.host;
  // libcurl returns an IPv6 host as "[::1]", while inet_pton accepts only "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return out;
}

// Reads one optional field. When the key is not found, `out` keeps the value it had, so the
// defaults in the structs apply; a value of the wrong type is an error that names the key.
template <typename T>
base::Result<void> ReadInto(const Json& obj, const char* key, T& out) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return base::Ok();
  if constexpr (std::is_same_v<T, bool>) {
    if (!v->is_boolean()) return NotA(key, "true or false");
    out = v->get<bool>();
  } else if constexpr (std::is_same_v<T, int>) {
    // The number is read as 64 bits before it is narrowed, so 2147483648 is refused instead of
    // turning into a negative int.
    if (!v->is_number_integer() || v->get<int64_t>() < INT32_MIN || v->get<int64_t>() > INT32_MAX) {
      return NotA(key, "an integer");
    }
    out = static_cast<int>(v->get<int64_t>());
  } else {
    if (!v->is_string()) return NotA(key, "a text");
    out = v->get<std::string>();
  }
  return base::Ok();
}

base::Result<void> ReadEndpointFields(const Json& o, Endpoint& e) {
  if (!o.is_object()) return base::Error::New("an endpoint is not a JSON object");
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "id", e.id));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "name", e.name));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "kind", e.kind));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "baseURL", e.base_url));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "model", e.model));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "key", e.key));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "mine", e.mine));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "shared", e.shared));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "relay", e.relay));
  // Must come after kind and baseURL are read, because `mine` is derived from them. It overwrites
  // whatever "mine" the JSON claimed.
  internal::Normalize(e);
  return base::Ok();
}

// Adds to `p` and does not clear it first, so it expects fresh preferences; a repeated read into
// the same object would double the order.
base::Result<void> ReadVaultPrefs(const Json& o, VaultPrefs& p) {
  if (!o.is_object()) return base::Error::New("vault settings are not a JSON object");
  if (const Json* use = Member(o, "use")) {
    if (!use->is_object()) return NotA("use", "an object");
    for (const auto& [id, on] : use->items()) {
      if (!on.is_boolean()) return NotA("use", "a map of true or false");
      p.use[id] = on.get<bool>();
    }
  }
  if (const Json* order = Member(o, "order")) {
    if (!order->is_array()) return NotA("order", "a list");
    for (const Json& id : *order) {
      if (!id.is_string()) return NotA("order", "a list of texts");
      p.order.push_back(id.get<std::string>());
    }
  }
  return base::Ok();
}

// Fills `d` as it goes, so after an error it holds whatever was read up to then. Callers parse
// into a local Device and drop it on failure.
base::Result<void> ReadDevice(std::string_view text, Device& d) {
  TAVRY_ASSIGN_OR_RETURN(Json o, base::jsonfields::Parse(text));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "version", d.version));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "enabled", d.enabled));
  if (const Json* list = Member(o, "endpoints")) {
    if (!list->is_array()) return NotA("endpoints", "a list");
    for (const Json& item : *list) {
      TAVRY_RETURN_IF_ERROR(ReadEndpointFields(item, d.endpoints.emplace_back()));
    }
  }
  if (const Json* vaults = Member(o, "vaults")) {
    if (!vaults->is_object()) return NotA("vaults", "an object");
    for (const auto& [id, prefs] : vaults->items()) {
      TAVRY_RETURN_IF_ERROR(ReadVaultPrefs(prefs, d.vaults[id]));
    }
  }
  return base::Ok();
}

// The stored keys by endpoint id; a missing, unreadable or malformed file holds none.
std::map<std::string, std::string> ReadKeys(const std::string& dir) {
  std::map<std::string, std::string> keys;
  auto text = base::ReadFileHead(dir + "/" + kKeysFile, kMaxFileBytes);
  if (!text.ok()) return keys;
  auto o = base::jsonfields::Parse(*text);
  // Wiped before the outcome of the parse is looked at, so the raw key text is cleared on the
  // failure path too.
  base::Wipe(text->data(), text->size());
  if (!o.ok()) return keys;
  for (const auto& [id, key] : o->items()) {
    // One value that is not a text discards all keys, not just its own: {"a":"k","b":1} yields an
    // empty map.
    if (!key.is_string()) return {};
    keys[id] = key.get<std::string>();
  }
  return keys;
}

// Replaces the whole file, so `keys` must hold each key that is to survive. The text is wiped
// before the result is returned, whether or not the write succeeded.
base::Result<void> WriteKeys(const std::string& dir,
                             const std::map<std::string, std::string>& keys) {
  base::JsonWriter w("  ");
  w.Value(keys);
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  auto written = atomicfile::WriteFile(dir + "/" + kKeysFile, text, kFileMode);
  base::Wipe(text.data(), text.size());
  return written;
}

// The base URL each endpoint of the stored "assist.json" had, by id: the address its key was
// stored for. A file that cannot be read holds none, so no stored key is carried over.
std::map<std::string, std::string> StoredURLs(const std::string& dir) {
  std::map<std::string, std::string> out;
  auto text = base::ReadFileHead(dir + "/" + kDeviceFile, kMaxFileBytes);
  Device before;
  if (!text.ok() || !ReadDevice(*text, before).ok()) return out;
  // emplace keeps the first entry when an id occurs twice, the same choice FindEndpoint makes.
  for (const Endpoint& e : before.endpoints) out.emplace(e.id, e.base_url);
  return out;
}

// Whether the endpoint's stored key may stay: it still names the origin the key was stored for
// (or, without one, the very URL).
bool KeptFor(const std::map<std::string, std::string>& urls, const Endpoint& e) {
  auto it = urls.find(e.id);
  if (it == urls.end()) return false;
  const std::string origin = OriginOf(e.base_url);
  return it->second == e.base_url || (!origin.empty() && OriginOf(it->second) == origin);
}

// Writes the fields without the braces, so that callers can add their own to the same object. An
// empty key is left out entirely, which is how SaveDevice keeps keys out of "assist.json".
void WriteEndpointFields(base::JsonWriter& w, const Endpoint& e) {
  w.Field("id", e.id).Field("name", e.name).FieldUnlessEmpty("kind", e.kind);
  w.Field("baseURL", e.base_url).Field("model", e.model).FieldUnlessEmpty("key", e.key);
  w.Field("mine", e.mine).FieldUnlessEmpty("shared", e.shared).FieldUnlessEmpty("relay", e.relay);
}

}  // namespace

namespace internal {

void Normalize(Endpoint& e) { e.mine = IsMine(e); }

namespace {
// Atomic, so that a test can flip it while another thread is in Usable.
std::atomic<bool> loopback_shared{false};
}  // namespace

void AllowLoopbackShared(bool allow) { loopback_shared = allow; }

}  // namespace internal

// The pointer leads into `endpoints` and is invalid once that vector grows, shrinks or is
// replaced.
const Endpoint* Device::FindEndpoint(std::string_view id) const {
  for (const Endpoint& e : endpoints) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

bool IsLocal(std::string_view base_url) {
  std::optional<UrlParts> u = PartsOf(base_url);
  if (!u) return false;
  return strcasecmp(u->host.c_str(), "localhost") == 0 || IsLoopbackAddress(u->host);
}

bool IsRemote(std::string_view base_url) {
  std::optional<UrlParts> u = PartsOf(base_url);
  if (!u || u->host.empty()) return false;
  in6_addr any{};
  if (inet_pton(AF_INET, u->host.c_str(), &any) == 1 ||
      inet_pton(AF_INET6, u->host.c_str(), &any) == 1) {
    return !remoteimage::IsLocalAddress(u->host);
  }
  std::string name = LowerAscii(u->host);
  // A trailing dot marks a fully qualified name. It has to go before the tests below, or "router."
  // would pass as a name with a dot and "nas.local." would miss its suffix.
  if (name.ends_with('.')) name.pop_back();
  if (name.find('.') == std::string::npos) return false;  // "localhost", "router", ...
  for (std::string_view suffix : kLocalSuffixes) {
    if (name.ends_with(suffix)) return false;
  }
  return true;
}

std::string OriginOf(std::string_view base_url) {
  std::optional<UrlParts> u = PartsOf(base_url);
  if (!u || u->host.empty()) return "";
  return u->scheme + "://" + LowerAscii(u->host) + ":" + u->port;
}

bool IsMine(const Endpoint& e) {
  for (const KindMine& k : kKinds) {
    // The table comes before the address: kind "openai" on localhost is not the user's own, and
    // "ollama" on a distant host is.
    if (k.kind == e.kind) return k.mine;
  }
  return IsLocal(e);
}

std::string NewEndpointID() {
  std::array<uint8_t, 8> bytes;
  base::RandomBytes(bytes);
  return base::Hex(bytes);
}

std::string CleanKey(std::string_view key) {
  key = base::TrimSpace(key);
  for (std::string_view prefix : {"Bearer ", "bearer ", "BEARER "}) {
    // The loop goes on with the shortened key: "Bearer bearer x" becomes "bearer x" and then "x".
    // Trimming comes first, so a lone "Bearer " has lost its space by now and stays as the key
    // "Bearer".
    if (key.substr(0, prefix.size()) == prefix) key = base::TrimSpace(key.substr(prefix.size()));
  }
  return std::string(key);
}

Loaded LoadDevice(const std::string& dir) {
  Loaded out;
  auto text = base::ReadFileHead(dir + "/" + kDeviceFile, kMaxFileBytes);
  if (!text.ok()) {
    // A missing file is a first start and no error. Other failures are reported, still with the
    // default device.
    if (!base::Is(text.error(), base::ErrNotExist)) out.error = text.error();
    return out;
  }
  Device parsed;
  if (auto read = ReadDevice(*text, parsed); !read.ok()) {
    out.error = base::Error::Wrap(std::string("reading ") + kDeviceFile + ": ", read.error());
    return out;
  }
  // Files of earlier versions that never had an endpoint start with the assistant on.
  if (parsed.version < kDeviceVersion && !parsed.enabled && parsed.endpoints.empty()) {
    // A file without a version keeps the default of 3 and does not count as earlier:
    // {"enabled":false} stays off, while the same with "version":2 turns on.
    parsed.enabled = true;
  }
  std::map<std::string, std::string> keys = ReadKeys(dir);
  for (Endpoint& e : parsed.endpoints) {
    auto it = keys.find(e.id);
    // Set even when no key is stored, so a "key" found in "assist.json" is never used.
    e.key = it != keys.end() ? it->second : "";
    internal::Normalize(e);
  }
  base::Wipe(text->data(), text->size());
  out.device = std::move(parsed);
  return out;
}

base::Result<void> SaveDevice(const std::string& dir, const Device& device) {
  // Ids and cleared keys go into this copy. The caller's endpoints keep their empty ids, so load
  // again before the next save; saving the same list twice would give them new ids.
  Device stored = device;
  stored.version = kDeviceVersion;
  std::map<std::string, std::string> keys = ReadKeys(dir);
  // Has to be read before "assist.json" is replaced below, because afterwards the old addresses
  // are gone and each endpoint would seem unmoved.
  const std::map<std::string, std::string> urls = StoredURLs(dir);
  std::map<std::string, std::string> kept;
  for (Endpoint& e : stored.endpoints) {
    if (e.id.empty()) e.id = NewEndpointID();
    internal::Normalize(e);
    if (!e.key.empty()) {
      keys[e.id] = CleanKey(e.key);
      base::Wipe(e.key.data(), e.key.size());
      e.key.clear();
    } else if (!KeptFor(urls, e)) {
      continue;  // a key never follows its endpoint to another server
    }
    // `kept` starts empty and receives keys of listed endpoints only; this is what deletes the
    // keys of removed ones.
    if (auto it = keys.find(e.id); it != keys.end()) kept[e.id] = it->second;
  }
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, kDirMode));
  base::JsonWriter w("  ");
  w.Value(stored);
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(dir + "/" + kDeviceFile, text, kFileMode));
  return WriteKeys(dir, kept);
}

// Does not check that `id` is a known endpoint, and deleting a key that is not there is no
// failure. The file is written again in either case.
base::Result<void> SetKey(const std::string& dir, std::string_view id, std::string_view key) {
  std::string cleaned = CleanKey(key);
  std::map<std::string, std::string> keys = ReadKeys(dir);
  if (cleaned.empty()) {
    keys.erase(std::string(id));
  } else {
    keys[std::string(id)] = std::move(cleaned);
  }
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, kDirMode));
  return WriteKeys(dir, keys);
}

PublicDevice Public(const Device& device) {
  PublicDevice out;
  out.enabled = device.enabled;
  out.vaults = device.vaults;
  for (const Endpoint& e : device.endpoints) {
    PublicEndpoint& p = out.endpoints.emplace_back();
    p.endpoint = e;
    p.endpoint.key.clear();
    // Taken from the original endpoint, because the copy's key has just been cleared.
    p.has_key = !e.key.empty();
  }
  return out;
}

bool Relayed(const Shared& s) { return s.via == "device" && !s.device.empty(); }

bool Usable(const Shared& s) {
  // For a relayed record the address is not examined, since the serving device is the one that
  // reaches it.
  return Relayed(s) || IsRemote(s.endpoint) || (internal::loopback_shared && IsLocal(s.endpoint));
}

// The endpoint's fields and the sharing fields lie side by side in one object, so both are read
// from `o`. The text of "via" is not checked here; Relayed compares it.
base::Result<Shared> ParseShared(std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(Json o, base::jsonfields::Parse(text));
  Shared s;
  TAVRY_RETURN_IF_ERROR(ReadEndpointFields(o, s.endpoint));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "sharedBy", s.shared_by));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "via", s.via));
  TAVRY_RETURN_IF_ERROR(ReadInto(o, "device", s.device));
  return s;
}

base::Result<Endpoint> ParseEndpoint(std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(Json o, base::jsonfields::Parse(text));
  Endpoint e;
  TAVRY_RETURN_IF_ERROR(ReadEndpointFields(o, e));
  return e;
}

void WriteJson(base::JsonWriter& w, const Endpoint& e) {
  w.BeginObject();
  WriteEndpointFields(w, e);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const VaultPrefs& p) {
  w.BeginObject().Field("use", p.use).Field("order", p.order).EndObject();
}

// Writes an endpoint's key if it is set. SaveDevice therefore clears the keys before it writes a
// Device.
void WriteJson(base::JsonWriter& w, const Device& d) {
  w.BeginObject().Field("version", d.version).Field("enabled", d.enabled);
  w.Field("endpoints", d.endpoints).Field("vaults", d.vaults).EndObject();
}

void WriteJson(base::JsonWriter& w, const PublicEndpoint& e) {
  w.BeginObject();
  // The key is cleared again on a copy, so a PublicEndpoint that was not built by Public does not
  // put one in the output either.
  Endpoint keyless = e.endpoint;
  keyless.key.clear();
  WriteEndpointFields(w, keyless);
  w.Field("hasKey", e.has_key).EndObject();
}

void WriteJson(base::JsonWriter& w, const PublicDevice& d) {
  w.BeginObject().Field("enabled", d.enabled).Field("endpoints", d.endpoints);
  w.Field("vaults", d.vaults).EndObject();
}

void WriteJson(base::JsonWriter& w, const Shared& s) {
  w.BeginObject();
  WriteEndpointFields(w, s.endpoint);
  w.Field("sharedBy", s.shared_by).FieldUnlessEmpty("via", s.via);
  w.FieldUnlessEmpty("device", s.device).EndObject();
}

void WriteJson(base::JsonWriter& w, const Offer& o) {
  w.BeginObject().Field("shared", o.shared).Field("allowRemote", o.allow_remote).EndObject();
}

}  // namespace tavry::assist
