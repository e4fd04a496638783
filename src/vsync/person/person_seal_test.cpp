/*
 * Seals a full set between freshly made devices and opens it again, then checks that spoiled
 * input, a wrong key or an unsuitable writer record gives the expected error. The refusal cases
 * are built so that the check under test is the one that fails. A last test shows that sealing
 * stops without a signing key.
 */
#include "vsync/person/person_seal.h"

#include <gtest/gtest.h>

#include "vsync/person/person_set_test_util.h"

namespace tavry::vsync {
namespace {

// A device file with its matching public record: the file supplies the private keys for sealing
// and opening, the record is what a reader is given about the writer.
struct Device {
  DeviceFile file = *NewDeviceFile();
  PersonDevice record;
  Device() {
    record.id = cloudproto::DeviceID{file.device_id};
    record.box_pub = file.pub;
    record.sign_pub = file.sign_pub;
  }
};

TEST(PersonSetSeal, OpensForTheReceiverFromTheNamedWriterOnly) {
  Device writer, receiver, other;
  const PersonSet set = testing::FullPersonSet();
  auto sealed = SealPersonSet(set, writer.file, receiver.file.pub);
  ASSERT_TRUE(sealed.ok()) << sealed.error().Text();
  ASSERT_EQ(std::string(sealed->begin(), sealed->begin() + 4), "PSET");
  EXPECT_EQ((*sealed)[4], 1);
  EXPECT_EQ(sealed->size(), set.Encode()->size() + 125);
  auto again = SealPersonSet(set, writer.file, receiver.file.pub);
  EXPECT_NE(*again, *sealed) << "a fresh nonce";
  for (const auto& s : {*sealed, *again}) {
    auto opened = OpenPersonSet(s, writer.record, receiver.file);
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    EXPECT_EQ(opened->Fingerprint(), set.Fingerprint());
  }

  std::vector<uint8_t> newer = *sealed, unversioned = *sealed, letters = *sealed;
  newer[4] = 2;
  unversioned[4] = 0;
  letters[0] = 'Q';
  std::vector<uint8_t> changed = *sealed;
  // The header ends at 21 and the nonce at 21 + 24 = 45, so byte 60 lies inside the box, which
  // then no longer authenticates.
  changed[60] ^= 1;
  PersonDevice keyless = writer.record;  // with it, a key-using check would fail first
  keyless.sign_pub.clear();
  PersonDevice other_signer = writer.record;
  // The id and box key stay the writer's, so the box opens and only the signature check can refuse
  // it.
  other_signer.sign_pub = other.record.sign_pub;
  PersonDevice revoked = writer.record;
  revoked.revoked_at = 1700000000000;
  // 44 bytes is one short of the least length, 21 + 24 = 45. The version 2 case combines a missing
  // signing key with the wrong reader, so it passes only if the version is judged first.
  const struct {
    const char* name;
    std::vector<uint8_t> sealed;
    PersonDevice writer;
    const DeviceFile& reader;
    const base::Error& error;
  } cases[] = {
      {"44 bytes", std::vector<uint8_t>(sealed->begin(), sealed->begin() + 44), writer.record,
       receiver.file, ErrMalformedPersonSet},
      {"other letters", letters, writer.record, receiver.file, ErrMalformedPersonSet},
      {"version 2 before any key", newer, keyless, other.file, ErrNewerPersonSet},
      {"version 0", unversioned, writer.record, receiver.file, ErrMalformedPersonSet},
      {"another writer named", *sealed, other.record, receiver.file, ErrPersonSetNotForUs},
      {"no signing key known", *sealed, keyless, receiver.file, ErrPersonSetNotForUs},
      {"another receiving key", *sealed, writer.record, other.file, ErrPersonSetNotForUs},
      {"a byte changed in the box", changed, writer.record, receiver.file, ErrPersonSetNotForUs},
      {"signed by another key", *sealed, other_signer, receiver.file, ErrPersonSetBadSignature},
      {"a revoked writer", *sealed, revoked, receiver.file, ErrPersonSetFromRevoked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = OpenPersonSet(c.sealed, c.writer, c.reader);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(base::Is(refused.error(), c.error)) << refused.error().Text();
  }
  // The bad signature error wraps ErrMalformedPersonSet, so a caller that tests only for the
  // malformed error catches it too.
  auto bad = OpenPersonSet(*sealed, other_signer, receiver.file);
  EXPECT_TRUE(base::Is(bad.error(), ErrMalformedPersonSet));
  EXPECT_EQ(bad.error().Text(), "vsync: malformed person set: bad signature");
  EXPECT_EQ(OpenPersonSet(*sealed, revoked, receiver.file).error().Text(),
            "vsync: the person set comes from a revoked device");
}

TEST(PersonSetSeal, AWriterWithoutSigningKeySealsNothing) {
  Device writer, receiver;
  // The refusal comes before the set is encoded, so an empty set is enough here.
  writer.file.sign_priv.clear();
  auto sealed = SealPersonSet(PersonSet{}, writer.file, receiver.file.pub);
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error().Text(), "vsync: the writing device has no signing key");
}

}  // namespace
}  // namespace tavry::vsync
