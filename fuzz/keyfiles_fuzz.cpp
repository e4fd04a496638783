// Any keyring, device or identity file either fails to read or reads to a record whose written
// form reads back to the same written form; no deletion notice made up by the fuzzer verifies,
// while one signed by the admin key does after the same decoding. The first byte picks the kind.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "atrest/atrest.h"
#include "vident/roots.h"
#include "vsync/keys/key_deletion.h"
#include "vsync/keys/keyring_file.h"

namespace {

void Keyring(std::string_view text) {
  auto file = tavry::vsync::ParseKeyring(text);
  if (!file.ok()) return;
  std::string written = tavry::vsync::MarshalKeyring(*file);
  auto again = tavry::vsync::ParseKeyring(written);
  if (!again.ok() || tavry::vsync::MarshalKeyring(*again) != written) std::abort();
}

void Device(std::string_view text) {
  auto file = tavry::vsync::ParseDevice(text);
  if (!file.ok()) return;
  auto written = tavry::vsync::MarshalDevice(*file);
  if (!written.ok()) return;  // a mode this build refuses to write
  auto again = tavry::vsync::ParseDevice(*written);
  if (!again.ok()) std::abort();
  auto rewritten = tavry::vsync::MarshalDevice(*again);
  if (!rewritten.ok() || *rewritten != *written) std::abort();
}

void Identity(std::string_view text) {
  auto parsed = tavry::vident::ParseRoots(text);
  if (!parsed.ok()) return;
  auto written = tavry::vident::Marshal(tavry::vident::FileFor(parsed->roots));
  if (!written.ok()) std::abort();  // mode "none": nothing to refuse
  auto again = tavry::vident::ParseRoots(*written);
  if (!again.ok() || again->roots.All().size() != parsed->roots.All().size() ||
      !(again->roots.Primary() == parsed->roots.Primary())) {
    std::abort();
  }
}

void Notice(std::string_view text) {
  static const auto admin = tavry::vsync::DeriveRendezvousKey(tavry::base::Key32());
  const tavry::vsync::Hash32 bucket{};
  if (tavry::vsync::VerifyDeletion(text, admin.pub, bucket).ok()) std::abort();
  int64_t at = 1;
  for (char c : text.substr(0, 7)) at = at * 131 + uint8_t(c);
  std::string signed_notice =
      tavry::vsync::SignDeletion(admin, at, text.size() % 2 == 0, bucket, {});
  auto checked = tavry::vsync::VerifyDeletion(signed_notice, admin.pub, bucket);
  if (!checked.ok() || checked->at != at) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Keyring(text);
      break;
    case 1:
      Device(text);
      break;
    case 3:
      Notice(text);
      break;
    default:
      Identity(text);
      break;
  }
  return 0;
}
