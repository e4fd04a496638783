#include "vsync/realm/list_tag.h"

#include <gtest/gtest.h>

#include <vector>

#include "vsync/realm/realm_grant.h"
#include "vsync/realm/realm_test_util.h"

namespace tavry::vsync {
namespace {

ListTag FullTag() {
  return ListTag{.invite = "inv-7",
                 .member = "m-42",
                 .nodes = {{"a.relay.example", 8443}, {"b.relay.example", 0}},
                 .box = testing::Seq<32>(7),
                 .claim = testing::Seq<32>(9),
                 .user = "u-ana"};
}

TEST(ListTag, OpensWithTheRealmOrAGrantsTagKey) {
  const Realm realm = testing::Later(2);
  ListTag bare;
  bare.invite = "i";
  bare.member = "m";
  for (const ListTag& tag : {FullTag(), bare}) {
    auto sealed = SealListTag(realm.TagKey().pub, tag);
    ASSERT_TRUE(sealed.ok());
    auto opened = OpenListTag(realm, *sealed);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(*opened, tag);

    // A manager holds only the private half, from its grant, through the grant's sealing.
    RealmGrant grant;
    grant.tag_priv = realm.TagKey().priv;
    base::X25519Pair manager_box = base::X25519Random();
    RealmGrant received =
        *OpenRealmGrant(*SealRealmGrant(manager_box.pub, grant), manager_box.pub, manager_box.priv);
    base::X25519Pair pair{*base::X25519Base(received.tag_priv.span()), received.tag_priv};
    auto by_manager = OpenListTagWith(*sealed, pair);
    ASSERT_TRUE(by_manager.ok());
    EXPECT_EQ(*by_manager, *opened);
  }
}

TEST(ListTag, EveryFailureIsTheOneError) {
  const Realm realm = testing::Later(2);
  const Realm other = testing::Founding();
  std::vector<uint8_t> sealed = *SealListTag(realm.TagKey().pub, FullTag());
  std::vector<uint8_t> cut(sealed.begin(), sealed.end() - 1);
  std::vector<uint8_t> not_json = base::SealedBoxSeal(base::Bytes("[1,2]"), realm.TagKey().pub);
  std::vector<uint8_t> wrong_kind =
      base::SealedBoxSeal(base::Bytes(R"({"invite":7})"), realm.TagKey().pub);
  const struct {
    const char* name;
    std::vector<uint8_t> sealed;
    const Realm& realm;
  } cases[] = {
      {"another organisation's tag key", sealed, other},
      {"cut by one byte", cut, realm},
      {"empty", {}, realm},
      {"not a JSON object", not_json, realm},
      {"a field of the wrong kind", wrong_kind, realm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = OpenListTag(c.realm, c.sealed);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ErrNotListTag);
  }
}

}  // namespace
}  // namespace tavry::vsync
