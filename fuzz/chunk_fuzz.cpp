// Opening arbitrary bytes as a chunk or a sealed state file fails cleanly; sealing the input and
// opening it again gives the input back, for every kind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "statefile/statefile.h"
#include "vsync/keys/keyring.h"

namespace {

struct Fixture {
  tavry::vsync::KeyringPtr ring = tavry::vsync::NewVaultIn(nullptr)->ring;
  tavry::base::X25519Pair pair = tavry::base::X25519Random();
  tavry::statefile::Sealer sealer = tavry::statefile::Sealer::New(pair.pub, pair.priv);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  const tavry::vsync::ChunkKey key{{1}, {2}};
  tavry::base::ByteSpan bytes(data, size);
  (void)f.ring->Open(bytes, key);
  (void)f.sealer.Open("label", bytes);
  if (size == 0) return 0;
  uint8_t kind = uint8_t(data[0] % 7 + 1);
  auto sealed = f.ring->Seal(kind, bytes, key);
  if (!sealed.ok()) std::abort();
  auto opened = f.ring->Open(*sealed, key);
  if (!opened.ok() || opened->kind != kind ||
      !std::equal(opened->payload.begin(), opened->payload.end(), data, data + size) ||
      opened->payload.size() != size) {
    std::abort();
  }
  auto state = f.sealer.Seal("label", bytes);
  auto back = f.sealer.Open("label", *state);
  if (!back.ok() || back->size() != size || !std::equal(back->begin(), back->end(), data)) {
    std::abort();
  }
  return 0;
}
