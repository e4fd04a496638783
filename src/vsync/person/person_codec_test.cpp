/*
 * Checks that a person set survives its encoding, that the bytes equal stored golden vectors, and
 * that bad input is refused with the right error. The golden test works mostly on the record
 * tables with raw values; the others go through PersonSet::Encode and DecodePersonSet, which
 * normalise and, on the way in, check version and root lengths. NewerSet and EncodedNewer produce
 * input that PersonSet's own table cannot write.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/crypto.h"
#include "gob/bind.h"
#include "gob/filled_test_util.h"
#include "vsync/person/golden_test_util.h"
#include "vsync/person/internal/person_set_internal.h"
#include "vsync/person/person_set.h"
#include "vsync/person/person_set_test_util.h"

namespace tavry::vsync {
namespace {

using testing::FullPersonSet;

// The set as a newer build might write it: a field this build does not know, and most of the
// fields left out.
struct NewerSet {
  int64_t version = 1;
  std::vector<RootEntry> roots;
  std::string mood;

  // Takes PersonSet's own record names, so the bytes read as a PersonSet in which only "Mood" is
  // unknown.
  static const gob::Record<NewerSet>& Gob() {
    static const gob::Record<NewerSet> record(
        "PersonSet", "vsync.PersonSet", gob::Bind("Version", &NewerSet::version),
        gob::Bind("Roots", &NewerSet::roots), gob::Bind("Mood", &NewerSet::mood));
    return record;
  }
};

// Encodes the set as it stands, without normalising, so even a root of 16 bytes reaches the
// decoder.
std::vector<uint8_t> EncodedNewer(const NewerSet& set) {
  std::string body = *gob::EncodeRecord(set);
  return std::vector<uint8_t>(body.begin(), body.end());
}

std::vector<uint8_t> Unhex(std::string_view hex) { return *base::FromHex(std::string(hex)); }

// Go's bytes of the mirror records (tools/gobvec), every field filled and at zero: ours are
// equal, and Go's read back as the same set.
TEST(PersonSetCodec, EqualsGosBytesBothWays) {
  const gob::Record<PersonSet>& record = PersonSet::Gob();
  const gob::Value filled = gob::Filled(record.type());
  const PersonSet full = record.FromValue(filled);
  // Going from value to struct and back shows up a bound field that does not keep its value,
  // before any bytes are compared.
  EXPECT_TRUE(record.ToValue(full) == filled) << "a member lost its value";
  for (const auto& [name, value] :
       {std::pair{"PersonSet", full}, std::pair{"PersonSet.zero", PersonSet{}}}) {
    SCOPED_TRACE(name);
    std::string_view go = GoldenHex(name);
    ASSERT_FALSE(go.empty());
    auto body = gob::EncodeRecord(value);
    ASSERT_TRUE(body.ok()) << body.error().Text();
    EXPECT_EQ(base::Hex(base::Bytes(*body)), go);
    std::vector<uint8_t> bytes = Unhex(go);
    // Read with DecodeRecord because DecodePersonSet would also normalise the lists and check
    // version and roots, while the result is compared with the value exactly as it was encoded.
    auto back = gob::DecodeRecord<PersonSet>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(back.ok()) << back.error().Text();
    EXPECT_TRUE(*back == value);
  }
  auto empty = DecodePersonSet(Unhex(GoldenHex("PersonSet.zero")));
  ASSERT_TRUE(empty.ok()) << empty.error().Text();
  EXPECT_EQ(empty->Fingerprint(), PersonSet{}.Fingerprint());
  auto newer = DecodePersonSet(Unhex(GoldenHex("other.PersonSet")));
  ASSERT_TRUE(newer.ok()) << newer.error().Text();
  ASSERT_EQ(newer->roots.size(), 1u);
  EXPECT_EQ(newer->roots[0].created_at, 4);
}

TEST(PersonSetCodec, RoundTripsNormalised) {
  for (const PersonSet& set : {PersonSet{}, FullPersonSet()}) {
    auto encoded = set.Encode();
    ASSERT_TRUE(encoded.ok()) << encoded.error().Text();
    auto decoded = DecodePersonSet(*encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
    PersonSet normalised = set;
    internal::Normalize(normalised);
    EXPECT_EQ(*decoded, normalised);
    // The left set is normalised already and the right one is not; they agree because Fingerprint
    // normalises a copy itself.
    EXPECT_EQ(decoded->Fingerprint(), set.Fingerprint());
    EXPECT_EQ(*decoded->Encode(), *encoded);
  }
  // Absent and all-zero keys stay apart.
  PersonSet zeros = FullPersonSet();
  // One optional holds a default key and the other holds nothing, and has_value() must still tell
  // them apart after the trip.
  zeros.vaults[0].master = base::Key32();
  zeros.vaults[0].personal_key.reset();
  auto back = DecodePersonSet(*zeros.Encode());
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->vaults[0].master.has_value());
  EXPECT_FALSE(back->vaults[0].personal_key.has_value());
}

// The same set is decoded twice with only the version changed: at 1 the unknown field is skipped,
// at 2 the whole set is refused.
TEST(PersonSetCodec, ReadsANewerBuildsFieldsAndRefusesItsVersion) {
  NewerSet newer;
  newer.roots = {RootEntry{gob::Bytes(32, 1), 4}};
  newer.mood = "calm";
  auto decoded = DecodePersonSet(EncodedNewer(newer));
  ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
  EXPECT_EQ(decoded->roots, newer.roots);
  EXPECT_TRUE(decoded->vaults.empty());

  newer.version = 2;
  auto refused = DecodePersonSet(EncodedNewer(newer));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), ErrNewerPersonSet));
  EXPECT_EQ(refused.error().Text(), "vsync: a person set from a newer build: version 2");
}

TEST(PersonSetCodec, RefusesMalformedInput) {
  NewerSet short_root;
  // The valid root comes first, so this case also shows that the check goes past the first entry.
  short_root.roots = {RootEntry{gob::Bytes(32, 1), 4}, RootEntry{gob::Bytes(16, 2), 5}};
  std::vector<uint8_t> good = *FullPersonSet().Encode();
  // The inputs fail at three different points: the oversized one at the size check, the cut and
  // the empty one in the codec, and the short root after decoding.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;  // empty: any text under the base error
  } cases[] = {
      {"a root of 16 bytes", EncodedNewer(short_root),
       "vsync: malformed person set: a root is 16 bytes"},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), ""},
      {"no bytes", {}, ""},
      {"above 16 MiB", std::vector<uint8_t>(kMaxPersonSetSize + 1, 0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = DecodePersonSet(c.bytes);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(base::Is(refused.error(), ErrMalformedPersonSet)) << refused.error().Text();
    if (!c.text.empty()) {
      EXPECT_EQ(refused.error().Text(), c.text);
    }
  }
}

}  // namespace
}  // namespace tavry::vsync
