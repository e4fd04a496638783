/*
 * Checks which byte patterns count as reserved, that built scope and person ids satisfy their
 * predicates and get the right readable names, and that hex parsing accepts exactly 32 digits.
 * Bytes16 and Tagged build ids by hand, so the predicates are also tried on ids that the
 * production builders did not make.
 */
#include "vsync/ids/note_ids.h"

#include <gtest/gtest.h>

namespace tavry::vsync {
namespace {

// Bytes after `head` stay zero. `last` is written afterwards, so it replaces byte 15 even when
// `head` reaches that far; `head` may hold at most 16 bytes.
NoteID Bytes16(std::initializer_list<uint8_t> head, uint8_t last = 0) {
  NoteID id{};
  std::copy(head.begin(), head.end(), id.begin());
  id[15] = last;
  return id;
}

// Fills the owner bytes with a run starting at tail + 8: a tail of 77 gives 85 to 92. This shows
// that the tail plays no part in recognising a tag.
NoteID Tagged(std::string_view tag, uint8_t tail) {
  NoteID id = Bytes16({0xF0, 0x1D, 0xE4, 0x01});
  std::copy(tag.begin(), tag.end(), id.begin() + 4);
  for (size_t i = 8; i < 16; ++i) id[i] = uint8_t(tail + i);
  return id;
}

TEST(NoteIDs, ReservedOnlyByTheirExactBytes) {
  NoteID fixed_middle = kVaultSettingsID;
  // Prefix and final number still match the vault settings, so only a comparison of all 16 bytes
  // tells the two apart.
  fixed_middle[7] = 1;
  struct Case {
    const char* name;
    NoteID id;
    bool reserved;
  } cases[] = {
      {"meta", kMetaNoteID, true},
      {"folder registry", kFolderRegistryID, true},
      {"home manifest", kHomeManifestID, true},
      {"fixed family, number 5", Bytes16({0xF0, 0x1D, 0xE4, 0x00}, 5), false},
      {"fixed family, non-zero middle", fixed_middle, false},
      {"fourth byte 02 (the master scope's family)", Bytes16({0xF0, 0x1D, 0xE4, 0x02}, 1), false},
      {"fourth byte 03", Bytes16({0xF0, 0x1D, 0xE4, 0x03}, 1), false},
      {"unknown tag", Tagged("ABCD", 1), false},
      {"ENVL with any tail", Tagged("ENVL", 77), true},
      {"PERS", Tagged("PERS", 3), true},
      {"random note", Bytes16({0x12, 0x34}, 9), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsReserved(c.id), c.reserved) << c.name;
}

TEST(NoteIDs, ScopeDocumentsAndTheirNames) {
  ScopeID a{}, b{};
  a[0] = 1;
  b[0] = 2;
  NoteID ma = ManifestID(a), mb = ManifestID(b);
  // The first eight bytes hold the prefix and tag, which both manifests share; the scopes differ
  // only in the digest half.
  EXPECT_TRUE(std::equal(ma.begin(), ma.begin() + 8, mb.begin()));
  EXPECT_NE(ma, mb);
  EXPECT_EQ(ma, ManifestID(a));
  EXPECT_TRUE(IsScopeManifest(ma) && IsScopeDoc(ma) && !IsPurgeLog(ma));
  EXPECT_TRUE(IsScopePurges(PurgeID(a)) && IsPurgeLog(PurgeID(a)));
  EXPECT_TRUE(IsScopeDerived(DerivedID(a)) && IsScopeProfiles(ProfilesID(a)));
  EXPECT_TRUE(IsPersonDoc(PersonDocID(a)) && !IsScopeDoc(PersonDocID(a)));

  // The ENVL row falls through to the plain "note" form: the id is reserved, but DescribeNote has
  // no wording for that tag.
  struct Case {
    NoteID id;
    std::string name;
  } cases[] = {
      {kHomeManifestID, "the home manifest"},
      {kFolderRegistryID, "the folder registry"},
      {kVaultSettingsID, "the vault settings"},
      {kFolderEventsID, "the folder events"},
      {ma, "a scope manifest " + base::Hex(base::ByteSpan(ma).subspan(8, 4))},
      {ProfilesID(a),
       "a scope's profiles " + base::Hex(base::ByteSpan(ProfilesID(a)).subspan(8, 4))},
      {DerivedID(a),
       "a scope's derived document " + base::Hex(base::ByteSpan(DerivedID(a)).subspan(8, 4))},
      {kMetaNoteID, "a purge log"},
      {PurgeID(a), "a purge log"},
      {Tagged("ENVL", 0), "note f01de401"},
      {Bytes16({0xAB, 0xCD, 0xEF, 0x01}), "note abcdef01"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeNote(c.id), c.name);
}

TEST(NoteIDs, ParseHex) {
  EXPECT_EQ(ParseNoteIDHex(std::string(32, '0')), kMetaNoteID);
  EXPECT_EQ(ParseNoteIDHex("F01DE400000000000000000000000003"), kVaultSettingsID);
  // The first two fail on length alone; the last has the right length and fails on its final
  // digit.
  for (std::string bad : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "g"}) {
    EXPECT_FALSE(ParseNoteIDHex(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tavry::vsync
