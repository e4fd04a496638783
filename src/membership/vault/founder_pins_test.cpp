// The founder pins of a vault: made once per scope and kept, refused when different, read back
// from their file, and what the vault's rights trust once made.
#include "membership/vault/founder_pins.h"

#include <gtest/gtest.h>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "membership/rights/rights_lab_test_util.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::membership {
namespace {

rights::Bytes Key(uint8_t b, size_t n = 32) { return rights::Bytes(n, b); }

vsync::ScopeID Scope(uint8_t b) {
  vsync::ScopeID s{};
  s.fill(b);
  return s;
}

TEST(FounderPins, MadeOnceKeptAndReadBack) {
  reconcile::TestDir dir;
  reconcile::StateSeal seal(dir.hidden());
  const vsync::ScopeID home = Scope(1), shared = Scope(2);
  {
    FounderPins pins(dir.hidden(), seal, home);
    EXPECT_FALSE(pins.Pinned(home).has_value());
    auto short_key = pins.Set(Key(9, 31), home);
    ASSERT_FALSE(short_key.ok());
    EXPECT_EQ(short_key.error().Text(), "a founder is a 32-byte key, not 31 bytes");
    EXPECT_TRUE(pins.Set(Key(7), home).value());
    EXPECT_FALSE(pins.Set(Key(7), home).value());  // the same pin again: nothing written
    auto other = pins.Set(Key(8), home);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().Text(), ErrOtherFounderPinned.Text());
    pins.Pin(Key(8), home);  // logged, kept as it was
    EXPECT_TRUE(pins.Set(Key(8), shared).value());
    EXPECT_EQ(pins.Pinned(home), Key(7));
  }
  FounderPins again(dir.hidden(), seal, home);
  EXPECT_EQ(again.Pinned(home), Key(7));
  EXPECT_EQ(again.Pinned(shared), Key(8));
  EXPECT_FALSE(again.Pinned(Scope(3)).has_value());

  // A file that is no pin file counts as none; the next pin writes one again.
  ASSERT_TRUE(atomicfile::WriteFile(dir.hidden() + "/state/founders.json", "[1, 2]", 0600).ok());
  FounderPins broken(dir.hidden(), seal, home);
  EXPECT_FALSE(broken.Pinned(home).has_value());
  EXPECT_TRUE(broken.Set(Key(5), home).value());
  EXPECT_EQ(FounderPins(dir.hidden(), seal, home).Pinned(home), Key(5));
}

// Once a founder is pinned, a document rooted in another key certifies nobody here.
TEST(FounderPins, RightsFollowThePinnedFounder) {
  rights::RightsLab lab;
  reconcile::TestDir dir;
  reconcile::OpenOptions o = reconcile::Fast();
  o.attach = [&](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
    HomeRights::AttachTo(vault, seams,
                         HomeSelf{.id = lab.owner.id, .pinned_founder = {}, .identity = nullptr});
  };
  auto vault = reconcile::OpenSettled(dir, std::move(o));
  HomeRights* rights = HomeRights::Of(*vault);
  ASSERT_NE(rights, nullptr);
  ASSERT_TRUE(rights
                  ->EditManifest([&](rights::Membership& m) -> base::Result<bool> {
                    m = lab.doc;
                    return true;
                  })
                  .value());
  EXPECT_EQ(rights->RoleAt(""), "owner");
  ASSERT_TRUE(rights->Pins().Set(Key(3), vault->VaultId()).value());
  EXPECT_EQ(rights->PinnedFounder(), Key(3));
  EXPECT_EQ(rights->RoleAt(""), "");
  EXPECT_TRUE(vault->Close().ok());
}

}  // namespace
}  // namespace tavry::membership
