#include "sharing/share_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/notices/notices.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::sharing {
namespace {

std::vector<std::string> Keys(const std::vector<reconcile::Notice>& notices) {
  std::vector<std::string> out;
  for (const reconcile::Notice& n : notices) out.push_back(n.key);
  return out;
}

// Somebody else's scope, named, whose document this device holds.
vsync::ScopeID TheirScope(SharingDevice& d, const std::string& name) {
  const vsync::ScopeID scope = d.HoldScopeFoundedBy(NewPerson());
  EXPECT_TRUE(
      d.registry->EditScope(scope, [&](crdt::Doc& doc) { return notedoc::SetScopeName(doc, name); })
          .ok());
  return scope;
}

// Which newly held scopes are announced: somebody else's, once; not one this person took up
// here (whose mark the first look takes), not one they founded, not one held before.
TEST(ShareNotices, OnlyScopesOthersSharedAreAnnounced) {
  SharingDevice d;
  const vsync::ScopeID theirs = TheirScope(d, "Recipes");
  const vsync::ScopeID joined = TheirScope(d, "Trip");
  ASSERT_TRUE(ScopeFounding(*d.vault).CreateScope("Mine").ok());
  const std::string hex = membership::HexScope(theirs);
  d.registry->Adopted().Mark(joined);

  const std::vector<reconcile::Notice> fresh = ShareNotices(*d.vault, {});
  ASSERT_EQ(Keys(fresh), std::vector<std::string>{"share:" + hex});
  EXPECT_EQ(fresh[0].kind, "share");
  EXPECT_EQ(fresh[0].title, "Recipes");
  EXPECT_TRUE(fresh[0].note.empty());
  EXPECT_GT(fresh[0].at, 0);
  EXPECT_FALSE(d.registry->Adopted().Marked(joined));

  // The mark served once; a scope held before the refresh is not new.
  EXPECT_EQ(ShareNotices(*d.vault, {}).size(), 2u);
  EXPECT_TRUE(ShareNotices(*d.vault, {{theirs, {0}}, {joined, {0}}}).empty());
}

// Through the refresh: the first one after opening lists what is held and raises nothing; a
// scope that turns up held later reaches the inbox.
TEST(ShareNotices, ARefreshFilesTheNoticeOfAScopeThatTurnedUp) {
  SharingDevice d;
  const vsync::ScopeID scope = TheirScope(d, "Recipes");
  d.Reopen();
  for (const reconcile::Notice& n : reconcile::Notices::Of(*d.vault).Filed()) {
    EXPECT_NE(n.kind, "share") << n.key;
  }
  // Let go of the keys, then take them back.
  const membership::HeldKeys held = d.registry->KeysFile().Load(d.registry->Device());
  auto set_held = [&](bool hold) {
    ASSERT_TRUE(d.registry->KeysFile()
                    .Update(d.registry->Device(),
                            [&](membership::HeldKeys& keys) -> base::Result<bool> {
                              if (hold) {
                                keys[scope] = held.at(scope);
                              } else {
                                keys.erase(scope);
                              }
                              return true;
                            })
                    .ok());
    EXPECT_TRUE(reconcile::Eventually([&] {
      d.registry->RefreshScopes();
      return d.Ring()->Scopes()->scopes.contains(scope) == hold;
    }));
  };
  set_held(false);
  set_held(true);
  EXPECT_TRUE(reconcile::Eventually([&] {
    for (const reconcile::Notice& n : reconcile::Notices::Of(*d.vault).Filed()) {
      if (n.key == "share:" + membership::HexScope(scope)) return n.title == "Recipes";
    }
    return false;
  }));
}

}  // namespace
}  // namespace tavry::sharing
