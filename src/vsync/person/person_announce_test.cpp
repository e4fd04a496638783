/*
 * Checks that an announcement survives encoding and decoding, and that altered input is refused
 * with the right error. Writer makes repeatable signing keys and PubOf gives the public half to
 * verify with. The first test goes on to open the sealed set with the record that came out of the
 * announcement, as a receiver would; the second varies the writer's key and then the bytes.
 */
#include "vsync/person/person_announce.h"

#include <gtest/gtest.h>

#include "vsync/person/person_seal.h"
#include "vsync/person/person_set_test_util.h"

namespace tavry::vsync {
namespace {

// Only the first byte of the seed is set from `fill`, so equal values give the same key pair and
// different values give different ones.
base::SecretArray<64> Writer(uint8_t fill) {
  base::Key32 seed;
  seed.mutable_span()[0] = fill;
  return base::Ed25519FromSeed(seed.span()).priv;
}

// The 64-byte private key is the seed followed by the public key, so bytes 32 to 63 are the public
// half.
std::vector<uint8_t> PubOf(const base::SecretArray<64>& priv) {
  return std::vector<uint8_t>(priv.begin() + 32, priv.end());
}

// The recovered device's record and its set sealed to the receiver come back whole under the
// writer's public key, and the set opens from the record the announcement carries.
TEST(PersonAnnounce, RoundTripsAndTheCarriedRecordOpensTheSet) {
  const DeviceFile sender = *NewDeviceFile(), receiver = *NewDeviceFile();
  PersonDevice record;
  record.id = cloudproto::DeviceID{sender.device_id};
  record.box_pub = sender.pub;
  record.sign_pub = sender.sign_pub;
  record.name = "Recovered laptop";
  const PersonSet set = testing::FullPersonSet();
  // The second entry's content is a single byte and not a real sealed set: the announcement
  // carries entries as they are, without opening them.
  const Announcement said{
      record,
      {{receiver.device_id, *SealPersonSet(set, sender, receiver.pub)}, {DeviceID{7}, {1}}}};
  const base::SecretArray<64> writer = Writer(1);
  base::Result<std::vector<uint8_t>> body = EncodeAnnouncement(said, writer);
  ASSERT_TRUE(body.ok()) << body.error().Text();
  EXPECT_EQ(std::string(body->begin(), body->begin() + 4), "PAN1");

  base::Result<Announcement> heard = DecodeAnnouncement(*body, PubOf(writer));
  ASSERT_TRUE(heard.ok()) << heard.error().Text();
  EXPECT_EQ(heard->sender, record);
  EXPECT_EQ(heard->entries, said.entries);
  // Uses the decoded sender and not the local `record`, which shows that the box and signing keys
  // carried in the message are enough to open the set.
  base::Result<PersonSet> opened = OpenPersonSet(heard->entries[0].sealed, heard->sender, receiver);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(opened->Fingerprint(), set.Fingerprint());
}

// Only the writer's signature over every byte after it is believed; damaged or foreign input is
// refused with its own error.
TEST(PersonAnnounce, RefusesAnotherWriterAndEveryDamage) {
  PersonDevice record;
  record.id = cloudproto::DeviceID{3};
  const base::SecretArray<64> writer = Writer(1);
  const std::vector<uint8_t> body = *EncodeAnnouncement({record, {{DeviceID{4}, {5, 6}}}}, writer);
  // The second writer's key is well formed, so the refusal comes from the signature not matching.
  EXPECT_TRUE(
      base::Is(DecodeAnnouncement(body, PubOf(Writer(2))).error(), ErrAnnouncementUnsigned));

  std::vector<uint8_t> flipped = body, newer = body, letters = body;
  // The last byte lies in the mailbox body, which the signature covers. The signature is checked
  // before the body is decoded, so the error is the unsigned one whatever the change does to the
  // mailbox.
  flipped.back() ^= 1;
  newer[4] = 2;
  letters[0] = 'Q';
  // 70 bytes hold the magic, version and signature (69 bytes) but only one of the four length
  // bytes, so the size test refuses it before any signature is checked.
  const std::vector<uint8_t> cut(body.begin(), body.begin() + 70);
  const std::vector<uint8_t> huge(kMaxMailboxSlot + 1, 0);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    base::Error want;
  } cases[] = {
      {"a byte changed", flipped, ErrAnnouncementUnsigned},
      {"a newer version", newer, ErrNewerAnnouncement},
      {"another magic", letters, ErrNotAnnouncement},
      {"cut short", cut, ErrNotAnnouncement},
      {"past the slot's limit", huge, ErrNotAnnouncement},
      {"empty", {}, ErrNotAnnouncement},
  };
  for (const auto& c : cases) {
    base::Result<Announcement> heard = DecodeAnnouncement(c.bytes, PubOf(writer));
    ASSERT_FALSE(heard.ok()) << c.what;
    EXPECT_TRUE(base::Is(heard.error(), c.want)) << c.what << ": " << heard.error().Text();
  }
}

}  // namespace
}  // namespace tavry::vsync
