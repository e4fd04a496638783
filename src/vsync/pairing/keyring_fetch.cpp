/*
 * Lets one device fetch the keyring file of another over a single ask frame and a single answer
 * frame, both boxed between the two devices' keys. The asking side picks a random challenge and
 * accepts only an answer that repeats it; the serving side checks the ask completely before it
 * builds anything from its keyring. Both sides build the expected plaintext start with the same
 * Header function, so the two layouts cannot drift apart.
 */
#include "vsync/pairing/keyring_fetch.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "vsync/pairing/frames.h"
#include "vsync/person/box.h"

namespace tavry::vsync {

using base::ByteSpan;
using base::Result;

namespace {

// The labels differ so that an ask cannot pass for an answer. With the zero byte they take 21 and
// 24 bytes, which the size constants in the header count on; changing a label means changing those
// too.
constexpr std::string_view kAskLabel = "tavry/keyring-ask/v1";
constexpr std::string_view kAnswerLabel = "tavry/keyring-answer/v1";

using Challenge = std::array<uint8_t, kKeyringChallengeSize>;

// The label, a zero byte, the asker, the other device and the challenge: the start of an ask and
// of an answer alike.
std::vector<uint8_t> Header(std::string_view label, const DeviceID& asker, const DeviceID& other,
                            const Challenge& challenge) {
  const uint8_t zero = 0;
  return base::Concat({base::Bytes(label), ByteSpan(&zero, 1), asker, other, challenge});
}

std::optional<PubKey> ListedPub(const Keyring& keyring, const DeviceID& id) {
  // The own id counts as unlisted, so a device neither asks itself nor answers an ask in its own
  // name.
  if (id == keyring.device_id()) return std::nullopt;
  KeyringFile file = keyring.File();
  for (const DeviceWrap& wrap : file.devices) {
    if (wrap.device_id == id) return wrap.pub;
  }
  return std::nullopt;
}

bool StartsWith(ByteSpan data, ByteSpan prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// The caller makes sure that at + 4 does not pass the end of data.
uint32_t BigEndianAt(ByteSpan data, size_t at) {
  return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
         uint32_t(data[at + 3]);
}

}  // namespace

size_t KeyringAnswerSize(size_t json_size) {
  size_t used = kKeyringAnswerHeaderSize + json_size;
  // Rounds up to whole blocks so that the size on the wire tells little about the JSON's. The
  // header takes 92 bytes: a JSON of 8,100 gives 8,192 and stays in one block, one of 8,101 gives
  // 8,193 and takes 16,384.
  return (used + kKeyringAnswerBlock - 1) / kKeyringAnswerBlock * kKeyringAnswerBlock;
}

Result<KeyringFile> FetchKeyring(base::Conn& conn, const Keyring& keyring, const DeviceID& asked) {
  std::optional<PubKey> asked_pub = ListedPub(keyring, asked);
  if (!asked_pub) return ErrAskedNotListed;
  const DeviceID self = keyring.device_id();
  Challenge challenge{};
  base::RandomBytes(challenge);
  std::vector<uint8_t> box =
      SealBox(Header(kAskLabel, self, asked, challenge), *asked_pub, keyring.BoxPrivateKey());
  // The own id goes in the clear because the other side needs it to find the public key that opens
  // the box.
  TAVRY_RETURN_IF_ERROR(WritePairingFrame(conn, base::Concat({self, box})));

  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> answer, ReadPairingFrame(conn));
  // An empty frame is a refusal and must be told apart before OpenBox, which would report it as an
  // answer that does not open.
  if (answer.empty()) return ErrKeyringRefused;
  auto plain = OpenBox(answer, *asked_pub, keyring.BoxPrivateKey());
  // The size check comes first: it keeps the length field at offset 88 within the plaintext and
  // the subtraction below from wrapping.
  if (!plain || plain->size() < kKeyringAnswerHeaderSize ||
      !StartsWith(*plain, Header(kAnswerLabel, self, asked, challenge))) {
    return ErrKeyringAnswerUnopened;
  }
  const uint32_t m = BigEndianAt(*plain, kKeyringAnswerHeaderSize - 4);
  if (plain->size() - kKeyringAnswerHeaderSize < m) return ErrKeyringAnswerUnopened;
  std::string_view json(reinterpret_cast<const char*>(plain->data()) + kKeyringAnswerHeaderSize, m);
  TAVRY_ASSIGN_OR_RETURN(KeyringFile file, ParseKeyring(json));
  // An equal generation is accepted; only a lower one is refused.
  if (file.key_gen < keyring.KeyGen()) return ErrKeyringAnswerOlder;
  return file;
}

std::optional<KeyringAsker> CheckKeyringAsk(const Keyring& keyring, ByteSpan payload) {
  // Sixteen bytes are the id alone, with no box behind it.
  if (payload.size() <= 16) return std::nullopt;
  KeyringAsker asker;
  std::copy_n(payload.begin(), 16, asker.id.begin());
  std::optional<PubKey> pub = ListedPub(keyring, asker.id);
  if (!pub) return std::nullopt;
  asker.pub = *pub;
  auto plain = OpenBox(payload.subspan(16), asker.pub, keyring.BoxPrivateKey());
  if (!plain || plain->size() != kKeyringAskSize) return std::nullopt;
  // The challenge is lifted from the end, then the whole ask is rebuilt around it and compared, so
  // what is really tested is the label and both ids. The exact size check above keeps both steps
  // in bounds.
  std::copy_n(plain->end() - kKeyringChallengeSize, kKeyringChallengeSize, asker.challenge.begin());
  if (!std::equal(plain->begin(), plain->end(),
                  Header(kAskLabel, asker.id, keyring.device_id(), asker.challenge).begin())) {
    return std::nullopt;
  }
  return asker;
}

Result<void> ServeKeyring(base::Conn& conn, const Keyring& keyring, const KeyringRefusal& refused) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> ask, ReadPairingFrame(conn));
  std::optional<KeyringAsker> asker = CheckKeyringAsk(keyring, ask);
  // A faulty ask and a refused asker get the same empty frame, so the asker cannot tell which it
  // was.
  if (!asker || (refused && refused(asker->id))) return WritePairingFrame(conn, {});
  KeyringFile file = keyring.File().Shareable();
  // The home keys may be ahead of the ring: with key generation 3 and home generation 5, the file
  // says 5.
  file.home_gen = std::max(file.key_gen, keyring.HomeKeys().gen);
  const std::string json = MarshalKeyring(file);
  base::SecretBytes plain =
      base::ToSecret(Header(kAnswerLabel, asker->id, keyring.device_id(), asker->challenge));
  const std::array<uint8_t, 4> m = base::BigEndian32(static_cast<uint32_t>(json.size()));
  plain.insert(plain.end(), m.begin(), m.end());
  plain.insert(plain.end(), json.begin(), json.end());
  // Zero padding follows the JSON; the reader drops it by taking only the m bytes announced.
  plain.resize(KeyringAnswerSize(json.size()), 0);
  return WritePairingFrame(conn, SealBox(plain, asker->pub, keyring.BoxPrivateKey()));
}

}  // namespace tavry::vsync
