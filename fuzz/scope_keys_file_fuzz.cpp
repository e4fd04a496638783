// "scopes.json" as it may be found on disk: whatever a load keeps, a write and a second load give
// back unchanged, also when the write first has to keep an unreadable file aside. The device's
// key is fixed, so a seed sealed to it reaches the keys themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "membership/scopes/scope_keys_file.h"
#include "scratch_dir.h"

namespace {

namespace membership = tavry::membership;
namespace vsync = tavry::vsync;
using tavry::fuzz::ScratchDir;

const vsync::DeviceFile& Device() {
  static const vsync::DeviceFile device = [] {
    vsync::DeviceFile d;
    for (size_t i = 0; i < d.priv.size(); ++i) d.priv.data()[i] = static_cast<uint8_t>(i + 1);
    d.pub = *tavry::base::X25519Base(d.priv.span());
    return d;
  }();
  return device;
}

bool Same(const membership::HeldKeys& a, const membership::HeldKeys& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [scope, k] : a) {
    auto it = b.find(scope);
    if (it == b.end()) return false;
    const vsync::ScopeKeys& o = it->second;
    if (k.gen != o.gen || k.keys != o.keys || k.vault != o.vault ||
        k.realm_claim != o.realm_claim || k.bucket_admin != o.bucket_admin ||
        k.bucket_admin_from != o.bucket_admin_from) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/" + membership::kScopeKeysName;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!tavry::atomicfile::WriteFile(path, text, 0600).ok()) std::abort();
  const membership::HeldKeys held = membership::LoadScopeKeys(ScratchDir(), Device());
  if (!membership::SaveScopeKeys(ScratchDir(), held, Device()).ok()) std::abort();
  if (!Same(membership::LoadScopeKeys(ScratchDir(), Device()), held)) std::abort();
  return 0;
}
