/*
 * Checks the personal state's merge, filter and prune rules, its sealed form, the slot signature
 * and the mailbox encoding. The state tests start from Sample, whose entries carry different times
 * so that a single cut-off separates them. The refusal tests build tables of inputs, mostly from
 * one good encoding changed in one respect, and expect a particular error for each. Expected sizes
 * and signed messages are spelled out by hand, so a change of format fails here.
 */
#include "vsync/person/personal_state.h"

#include <gtest/gtest.h>

#include <string>

#include "vsync/person/person_mailbox.h"
#include "vsync/person/person_set_test_util.h"

namespace tavry::vsync {
namespace {

using testing::KeyOf;

// As long as a real note id, which Prune needs in order to split a dismissal's key; A sorts before
// B, so "A:B" has the lower id first.
const std::string kNoteA(32, 'a');
const std::string kNoteB(32, 'b');
constexpr int64_t kNow = 1800000000000;

PersonalState Sample() {
  PersonalState s;
  s.seen[kNoteA] = SeenMark{"v1", 10, 100};
  s.folders["f1"] = 50;
  s.cleared["note:" + kNoteA] = Clear{20, 200};
  s.cleared["invite"] = Clear{30, 300};
  s.all_cleared_at = 5;
  s.dismissed[kNoteA + ":" + kNoteB] = Dismissal{400, false};
  return s;
}

TEST(PersonalState, MergeTakesWhatIsNewerByEachRule) {
  PersonalState self = Sample();
  // Merging an equal state meets only ties and must change nothing.
  EXPECT_FALSE(self.Merge(Sample()).Any());
  EXPECT_EQ(self, Sample());

  PersonalState arriving;
  arriving.seen[kNoteA] = SeenMark{"v0", 10, 101};  // same through, later mark
  // An unknown note is taken however low its numbers are.
  arriving.seen[kNoteB] = SeenMark{"v2", 1, 1};
  arriving.folders["f1"] = 50;                  // not greater
  arriving.folders["f2"] = 0;                   // against a missing 0
  arriving.cleared["invite"] = Clear{30, 999};  // same through keeps the stored
  arriving.all_cleared_at = 6;
  arriving.dismissed[kNoteA + ":" + kNoteB] = Dismissal{401, true};  // undone later
  PersonalChange change = self.Merge(arriving);
  EXPECT_EQ(change.seen, (std::vector<std::string>{kNoteA, kNoteB}));
  EXPECT_TRUE(change.folders.empty());
  EXPECT_TRUE(change.cleared.empty());
  EXPECT_TRUE(change.all_cleared);
  EXPECT_EQ(change.dismissed.size(), 1u);
  // The whole mark is replaced, so the version follows the later `at` even though its name looks
  // older.
  EXPECT_EQ(self.seen[kNoteA].version, "v0");
  EXPECT_EQ(self.folders.count("f2"), 0u);
  EXPECT_EQ(self.cleared["invite"].at, 300);
  EXPECT_TRUE(self.dismissed.begin()->second.gone);
}

TEST(PersonalState, SinceAndPrune) {
  PersonalState s = Sample();
  // 250 falls between the stamps: the seen mark at 100 and the clear at 200 drop out, while the
  // clear at 300 and the dismissal at 400 remain.
  PersonalState since = s.Since(250);
  EXPECT_EQ(since.seen.size(), 0u);
  EXPECT_EQ(since.cleared.size(), 1u);
  EXPECT_EQ(since.dismissed.size(), 1u);
  EXPECT_EQ(since.all_cleared_at, 0);
  EXPECT_TRUE(s.Since(1000).Empty());

  PersonalState aged;
  aged.seen[kNoteA] = SeenMark{"v", 1, kNow - kPersonalKeepMs};      // exactly 90 days: stays
  aged.seen[kNoteB] = SeenMark{"v", 1, kNow - kPersonalKeepMs - 1};  // one ms more: goes
  aged.cleared["note:" + kNoteA] = Clear{7, kNow};  // at or before everything cleared: goes
  aged.cleared["note:" + kNoteB] = Clear{9, kNow};  // its note is gone: goes
  aged.cleared["other"] = Clear{9, kNow};
  aged.all_cleared_at = 7;
  aged.dismissed[kNoteA + ":" + kNoteB] = Dismissal{1, false};  // never expires by age
  aged.dismissed["x:y"] = Dismissal{1, true};                   // undone and old: goes
  // Prune works in place, so the run without a `gone` function needs its own copy.
  PersonalState without_test = aged;
  without_test.Prune(kNow);
  // Only note A's clear goes, since 7 is not above all_cleared_at; note B's clear stays because
  // nothing says that its note is gone.
  EXPECT_EQ(without_test.cleared.size(), 2u);
  aged.Prune(kNow, [](std::string_view note) { return note == kNoteB; });
  EXPECT_EQ(aged.seen.size(), 1u);
  EXPECT_EQ(aged.seen.count(kNoteA), 1u);
  EXPECT_EQ(aged.cleared.size(), 1u);
  EXPECT_EQ(aged.cleared.count("other"), 1u);
  // The pair goes because its second id is note B, and "x:y" because it is undone and old.
  EXPECT_TRUE(aged.dismissed.empty()) << "the pair names a gone note";
  EXPECT_EQ(aged.all_cleared_at, 7);
}

TEST(PersonalState, SealedOpensForItsVaultAndDeviceOnly) {
  const base::Key32 key = KeyOf(1);
  const VaultID vault{1}, other_vault{2};
  const DeviceID device{3}, other_device{4};
  auto sealed = SealPersonal(Sample(), key, vault, device);
  ASSERT_TRUE(sealed.ok()) << sealed.error().Text();
  EXPECT_EQ(std::string(sealed->begin(), sealed->begin() + 4), "PST1");
  auto opened = OpenPersonal(*sealed, key, vault, device);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  // The round trip also covers a dismissal whose "g" is left out of the JSON.
  EXPECT_EQ(*opened, Sample());

  PersonalState huge;
  // 17 MiB of one letter passes the text limit but compresses to a small fraction of the slot
  // size, so only the limit on inflated text can refuse it.
  huge.seen[kNoteA] = SeenMark{std::string(17 << 20, 'v'), 1, 1};
  auto too_long = SealPersonal(huge, key, vault, device);
  ASSERT_TRUE(too_long.ok());
  // Without this the case below could be refused for its sealed size and prove nothing about the
  // text limit.
  ASSERT_LT(too_long->size(), kMaxPersonalSlot);
  std::vector<uint8_t> damaged = *sealed;
  // The last byte belongs to the authentication tag.
  damaged.back() ^= 1;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    base::Key32 key;
    VaultID vault;
    DeviceID device;
  } cases[] = {
      {"another device", *sealed, key, vault, other_device},
      {"another vault", *sealed, key, other_vault, device},
      {"another key", *sealed, KeyOf(2), vault, device},
      {"damaged", damaged, key, vault, device},
      {"27 bytes", std::vector<uint8_t>(sealed->begin(), sealed->begin() + 27), key, vault, device},
      {"over 16 MiB of text", *too_long, key, vault, device},
      {"over the slot size", std::vector<uint8_t>(kMaxPersonalSlot + 1, 'P'), key, vault, device},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = OpenPersonal(c.bytes, c.key, c.vault, c.device);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ErrNotPersonalState);
  }
}

TEST(PersonalState, SlotKeysAndPutsAreBoundToTheirInputs) {
  const base::Key32 key = KeyOf(1);
  auto slot = PersonalSlotKey(key, VaultID{1}, DeviceID{2});
  // Changing the device alone or the vault alone must give another key.
  EXPECT_FALSE(PersonalSlotKey(key, VaultID{1}, DeviceID{3}) == slot);
  EXPECT_FALSE(PersonalSlotKey(key, VaultID{2}, DeviceID{2}) == slot);
  std::vector<uint8_t> payload = {1, 2, 3};
  auto signature = SignSlotPut(slot, 7, payload);
  // The message is rebuilt from its parts instead of calling RecoveryPutMessage, so a change to
  // the label, the order or the width of the time shows up.
  std::vector<uint8_t> message = base::Concat({base::Bytes("tavry/person-recovery/put"),
                                               base::BigEndian64(7), base::Sha256Parts({payload})});
  // The second half of a 64-byte Ed25519 private key is its public key.
  std::span<const uint8_t> pub(slot.data() + 32, 32);
  EXPECT_TRUE(base::Ed25519Verify(pub, message, signature));
}

TEST(PersonMailbox, EncodesAndRefusesWhatDoesNotFit) {
  auto empty = EncodeMailbox({});
  ASSERT_TRUE(empty.ok());
  // Four letters, the version, then a count of zero in two bytes.
  EXPECT_EQ(*empty, (std::vector<uint8_t>{'P', 'M', 'B', '1', 1, 0, 0}));
  EXPECT_TRUE(DecodeMailbox(*empty)->empty());

  std::vector<MailboxEntry> entries = {{DeviceID{1}, {9, 8, 7}}, {DeviceID{2}, {}}};
  std::vector<uint8_t> slot = *EncodeMailbox(entries);
  // A 7-byte header, then a 16-byte device id and a 4-byte length for each entry, with 3 bytes of
  // content in the first and none in the second: 50 bytes.
  EXPECT_EQ(slot.size(), 7u + 20 + 3 + 20);
  std::vector<uint8_t> trailing = slot;
  trailing.push_back(0);
  // Bytes after the last counted entry are ignored.
  EXPECT_EQ(*DecodeMailbox(trailing), entries);

  // Cutting 21 of the 50 bytes removes the whole second entry and the last content byte of the
  // first.
  std::vector<uint8_t> cut(slot.begin(), slot.end() - 21), newer = slot;
  newer[4] = 2;
  std::vector<uint8_t> long_entry = slot;
  // Index 26 is the low byte of the first entry's big-endian length.
  long_entry[7 + 16 + 3] = 4;  // the first entry claims 4 bytes, which run past the end
  // Ends the slot right after the 3 content bytes, so the claimed fourth is not there.
  long_entry.resize(7 + 20 + 3);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const base::Error& error;
  } cases[] = {
      {"6 bytes", std::vector<uint8_t>(slot.begin(), slot.begin() + 6), ErrNotMailbox},
      {"other letters", std::vector<uint8_t>{'P', 'M', 'B', '2', 1, 0, 0}, ErrNotMailbox},
      {"a cut entry", cut, ErrNotMailbox},
      {"a length past the end", long_entry, ErrNotMailbox},
      {"version 2", newer, ErrNewerMailbox},
      {"over the slot size", std::vector<uint8_t>(kMaxMailboxSlot + 1, 0), ErrNotMailbox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = DecodeMailbox(c.bytes);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), c.error);
  }
  // One more than a two-byte count can hold.
  auto too_many = EncodeMailbox(std::vector<MailboxEntry>(65536));
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().Text(), "vsync: too many entries for a person mailbox slot");
}

}  // namespace
}  // namespace tavry::vsync
