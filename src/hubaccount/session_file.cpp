// "hub-account.json": {"hub": base URL, "session": token, "email": address}, compact. In every
// protection mode but "none" the token is sealed under the at-rest key and stored as "sealed"
// (standard Base64) in place of "session", so it never lies on disk in the clear.
#include <nlohmann/json.hpp>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/mutex.h"
#include "base/secret.h"
#include "hubaccount/hubaccount.h"

namespace tavry::hubaccount {
namespace {

constexpr char kFileName[] = "hub-account.json";
constexpr std::string_view kSealLabel = "tavry/hub-account/v1";

// The token of a sealed file, or empty when the key is absent or does not open it.
std::string Unseal(std::string_view sealed_b64) {
  std::optional<base::Key32> key = atrest::Key();
  auto sealed = base::FromBase64(sealed_b64);
  if (!key || !sealed) return "";
  auto plain = atrest::Open(kSealLabel, *sealed, *key);
  if (!plain.ok()) return "";
  return std::string(plain->begin(), plain->end());
}

}  // namespace

std::string Account::Path() const { return dir_ + "/" + kFileName; }

Account::Stored Account::Load() {
  auto text = base::ReadFile(Path());
  if (!text.ok()) return {};
  auto o = base::jsonfields::Parse(*text);
  base::Wipe(text->data(), text->size());
  if (!o.ok()) return {};
  Stored s;
  auto hub = base::jsonfields::ReadString(*o, "hub");
  auto session = base::jsonfields::ReadString(*o, "session");
  auto sealed = base::jsonfields::ReadString(*o, "sealed");
  auto email = base::jsonfields::ReadString(*o, "email");
  base::jsonfields::WipeStrings(*o);
  if (!hub.ok() || !session.ok() || !sealed.ok() || !email.ok()) return {};
  s.session = sealed->empty() ? std::move(*session) : Unseal(*sealed);
  if (s.session.empty() || *hub != hub_) return {};
  s.hub = std::move(*hub);
  s.email = std::move(*email);
  return s;
}

base::Result<void> Account::Save(const Stored& s) {
  std::string mode = atrest::Mode();
  base::JsonWriter w;
  w.BeginObject().Field("hub", s.hub);
  if (mode == atrest::kModeNone) {
    w.Field("session", s.session);
  } else {
    std::optional<base::Key32> key = atrest::Key();
    if (!key) return atrest::ErrNoKey;
    TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed,
                           atrest::Seal(kSealLabel, base::Bytes(s.session), *key));
    w.Key("sealed").Bytes(sealed);
  }
  w.Field("email", s.email).EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, w.Finish());
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir_, 0700));
  auto written = atomicfile::WriteFile(Path(), bytes, 0600);
  base::Wipe(bytes.data(), bytes.size());
  return written;
}

void Account::Forget() {
  base::MutexLock lock(mu_);
  (void)base::Remove(Path());  // nothing better to do: the session is over either way
}

}  // namespace tavry::hubaccount
