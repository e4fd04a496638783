#include <gtest/gtest.h>

#include <string>

#include "gob/bind.h"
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

  static const gob::Record<NewerSet>& Gob() {
    static const gob::Record<NewerSet> record(
        "PersonSet", "vsync.PersonSet", gob::Bind("Version", &NewerSet::version),
        gob::Bind("Roots", &NewerSet::roots), gob::Bind("Mood", &NewerSet::mood));
    return record;
  }
};

std::vector<uint8_t> EncodedNewer(const NewerSet& set) {
  std::string body = *gob::EncodeRecord(set);
  return std::vector<uint8_t>(body.begin(), body.end());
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
    EXPECT_EQ(decoded->Fingerprint(), set.Fingerprint());
    EXPECT_EQ(*decoded->Encode(), *encoded);
  }
  // Absent and all-zero keys stay apart.
  PersonSet zeros = FullPersonSet();
  zeros.vaults[0].master = base::Key32();
  zeros.vaults[0].personal_key.reset();
  auto back = DecodePersonSet(*zeros.Encode());
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->vaults[0].master.has_value());
  EXPECT_FALSE(back->vaults[0].personal_key.has_value());
}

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
  short_root.roots = {RootEntry{gob::Bytes(32, 1), 4}, RootEntry{gob::Bytes(16, 2), 5}};
  std::vector<uint8_t> good = *FullPersonSet().Encode();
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
