/*
 * Checks how a person set is sealed by one device for another and opened again, and which error
 * each kind of bad input gives. The first test seals one set, makes damaged copies of the bytes
 * and of the writer's record, and expects a particular error for each pairing of bytes, writer and
 * receiver. The second covers a writer that cannot sign.
 */
#include "vsync/pairing/person_records.h"

#include <gtest/gtest.h>

#include "vsync/pairing/pairing_test_util.h"

namespace tavry::vsync {
namespace {

using testing::PersonLevelDevice;

TEST(PersonSet, SealedToTheReceiverOpensThereOnly) {
  PersonLevelDevice writer("writer"), receiver("receiver"), other("other");
  // The key holds a zero byte in the middle, so the round trip would fail if the set were handled
  // as a C string.
  const PersonSet set{{'s', 'e', 't', 0, 1}};
  auto sealed = SealPersonSet(set, writer.file, receiver.file.pub);
  ASSERT_TRUE(sealed.ok());
  ASSERT_EQ(std::string(sealed->begin(), sealed->begin() + 4), "PSET");
  EXPECT_EQ((*sealed)[4], 1);
  auto opened = OpenPersonSet(*sealed, writer.record, receiver.file);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(*opened, set);

  // Each copy differs from the good bytes in one place, so a refusal can be put down to that
  // change alone.
  std::vector<uint8_t> newer = *sealed, unversioned = *sealed, magic = *sealed;
  newer[4] = 2;
  unversioned[4] = 0;
  magic[0] = 'Q';
  std::vector<uint8_t> changed = *sealed;
  changed.back() ^= 1;
  PersonDevice short_key = writer.record;
  short_key.sign_pub.pop_back();
  // This record keeps the writer's own box key and swaps only the signing key. The box therefore
  // still opens and the signature is what fails, unlike "another writer named", where the box key
  // differs too.
  PersonDevice other_signer = writer.record;
  other_signer.sign_pub = other.record.sign_pub;
  struct Case {
    const char* name;
    std::vector<uint8_t> sealed;
    PersonDevice writer;
    const DeviceFile& receiver;
    const base::Error& error;
  } cases[] = {
      {"too short", std::vector<uint8_t>(sealed->begin(), sealed->begin() + 44), writer.record,
       receiver.file, ErrMalformedPersonSet},
      {"no magic", magic, writer.record, receiver.file, ErrMalformedPersonSet},
      {"a newer version", newer, writer.record, receiver.file, ErrNewerPersonSet},
      {"version zero", unversioned, writer.record, receiver.file, ErrMalformedPersonSet},
      {"another writer named", *sealed, other.record, receiver.file, ErrPersonSetNotForUs},
      {"a signing key of 31 bytes", *sealed, short_key, receiver.file, ErrPersonSetNotForUs},
      {"another receiver", *sealed, writer.record, other.file, ErrPersonSetNotForUs},
      {"a changed byte", changed, writer.record, receiver.file, ErrPersonSetNotForUs},
      {"signed by another key", *sealed, other_signer, receiver.file, ErrPersonSetBadSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = OpenPersonSet(c.sealed, c.writer, c.receiver);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(base::Is(refused.error(), c.error)) << refused.error().Text();
  }
}

// The signing key is cleared after the device is built, so everything else sealing needs is still
// in place and the error must come from the absent key.
TEST(PersonSet, AWriterWithoutSigningKeySealsNothing) {
  PersonLevelDevice writer("writer"), receiver("receiver");
  writer.file.sign_priv.clear();
  auto sealed = SealPersonSet(PersonSet{{1}}, writer.file, receiver.file.pub);
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error().Text(), "vsync: the writing device has no signing key");
}

}  // namespace
}  // namespace tavry::vsync
