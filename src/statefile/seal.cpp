/*
 * Turns a label and contents into a sealed file and back, with the label inside the encrypted box,
 * so it can be checked only after decryption. New decides once whether sealing is on, and Seal and
 * Open both depend on that. Open checks from the outside inwards, so each step can rely on bytes
 * the earlier ones proved present.
 */
#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"
#include "statefile/statefile.h"

namespace tavry::statefile {
namespace {

constexpr size_t kHeaderSize = kMagic.size() + 1;
constexpr size_t kMaxLabel = 65535;

}  // namespace

bool Sealed(base::ByteSpan data) {
  // The size test has to come first: std::equal reads 12 bytes of `data` whatever its length.
  return data.size() >= kMagic.size() &&
         std::equal(kMagic.begin(), kMagic.end(), data.begin(),
                    [](char m, uint8_t b) { return uint8_t(m) == b; });
}

Sealer Sealer::New(const std::array<uint8_t, 32>& pub, const base::Key32& priv) {
  Sealer s;
  s.sealing_ = std::any_of(pub.begin(), pub.end(), [](uint8_t b) { return b != 0; });
  if (s.sealing_) {
    s.pub_ = pub;
    s.priv_ = priv;
  }
  return s;
}

base::Result<std::vector<uint8_t>> Sealer::Seal(std::string_view label,
                                                base::ByteSpan contents) const {
  if (!sealing_) return ErrNoDeviceKey;
  // Must precede the cast to uint16_t below, where 65,536 would wrap to 0 and the label would be
  // read back as contents.
  if (label.size() > kMaxLabel) return base::Error::New("statefile: label too long");
  base::SecretBytes inner;
  inner.reserve(2 + label.size() + contents.size());
  auto len = base::BigEndian16(uint16_t(label.size()));
  inner.insert(inner.end(), len.begin(), len.end());
  inner.insert(inner.end(), label.begin(), label.end());
  inner.insert(inner.end(), contents.begin(), contents.end());
  std::vector<uint8_t> box = base::SealedBoxSeal(inner, pub_);
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  out.reserve(kHeaderSize + box.size());
  out.push_back(kVersion);
  out.insert(out.end(), box.begin(), box.end());
  return out;
}

base::Result<base::SecretBytes> Sealer::Open(std::string_view label, base::ByteSpan data) const {
  if (!Sealed(data)) return ErrNotSealed;
  // With 12 bytes there is no version byte, and data[12] below would read past the end.
  if (data.size() == kMagic.size()) return ErrMalformed;
  if (data[kMagic.size()] != kVersion) {
    return base::Error::WrapText(
        fmt::format("{}: version {}", ErrMalformed.Text(), data[kMagic.size()]), ErrMalformed);
  }
  if (!CanOpen()) return ErrNoDeviceKey;
  auto inner = base::SealedBoxOpen(data.subspan(kHeaderSize), pub_, priv_.span());
  if (!inner || inner->size() < 2) return ErrMalformed;
  // High byte first: 0x01, 0x04 gives 260. The size is at least 2 here, so the subtraction below
  // cannot wrap.
  size_t n = size_t((*inner)[0]) << 8 | (*inner)[1];
  if (inner->size() - 2 < n) return ErrMalformed;
  std::string_view stored(reinterpret_cast<const char*>(inner->data() + 2), n);
  if (stored != label) {
    return base::Error::WrapText(fmt::format("{}: {}", ErrOtherFile.Text(), base::Quote(stored)),
                                 ErrOtherFile);
  }
  return base::SecretBytes(inner->begin() + 2 + n, inner->end());
}

}  // namespace tavry::statefile
