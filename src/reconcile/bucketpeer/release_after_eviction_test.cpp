// Eviction on one device, then a release on the other, through the dev node: what device B let
// go of stays fetchable while some note names it, and a release decided on A without a note
// only B has seen is undone by B handing the attachment back and A taking its copy back.
#include <gtest/gtest.h>

#include <sstream>

#include "base/crypto.h"
#include "notedoc/settings.h"
#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/device_space.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"

namespace tavry::reconcile {
namespace {

using testing::TwoVaults;

class ReleaseAfterEvictionTest : public TwoVaults {
 protected:
  vsync::AssetRef Import(const std::string& bytes) {
    std::istringstream in(bytes);
    return a_->assets().ImportAsset(in, "image/png").value();
  }
  static std::string Embed(const vsync::AssetRef& ref) {
    return "![p](tavry-asset:" + base::Hex(ref) + ".png)\n";
  }
  void RoundAndApply(Coordinator& c) {
    vsync::RoundResult round = Round(c);
    ASSERT_TRUE(round.ok()) << round.error->Text();
    ASSERT_TRUE(c.incoming().ApplyChanged(round.landed).ok());
  }
  void Purge(Coordinator& c, const std::string& rel) {
    const vsync::NoteID id = *Inside(c).index().IDForPath(rel);
    ASSERT_TRUE(c.trash().NoteTrashed(rel).ok());
    ASSERT_TRUE(c.trash().PurgeNote(id).ok());
    c.releases().DecideOwedReleases();
    c.releases().ApplyReleases();
  }
  static std::map<std::string, int64_t> Released(Coordinator& c) {
    return notedoc::Released(*Inside(c).docs().Load({}));
  }
};

TEST_F(ReleaseAfterEvictionTest, WhatBLetGoStaysWhileANoteNamesIt) {
  const vsync::AssetRef shared = Import("a picture two notes show");
  const vsync::AssetRef only = Import("a picture only the purged note shows");
  ASSERT_TRUE(a_->edits().CreateNote("Keep.md", "kept " + Embed(shared)).ok());
  ASSERT_TRUE(a_->edits().CreateNote("Gone.md", Embed(shared) + Embed(only)).ok());
  RoundAndApply(*a_);
  RoundAndApply(*b_);
  // B fetched both when the note was opened, and then let them go.
  for (const vsync::AssetRef& ref : {shared, only}) {
    ASSERT_TRUE(b_->assets().FetchAsset(ref, Inside(*b_).keyring().HomeScope()).ok());
  }
  auto freed = b_->space().FreeUpSpace();
  ASSERT_TRUE(freed.ok()) << freed.error().Text();
  ASSERT_FALSE(b_->assets().HasAssetWhole(shared));
  ASSERT_FALSE(b_->assets().HasAssetWhole(only));

  // Keep.md still shows the shared picture: only the other is released.
  Purge(*a_, "Gone.md");
  EXPECT_EQ(Released(*a_).count(base::Hex(shared)), 0u);
  EXPECT_EQ(Released(*a_).count(base::Hex(only)), 1u);
  RoundAndApply(*a_);
  RoundAndApply(*b_);
  ASSERT_EQ(Released(*b_).count(base::Hex(only)), 1u);
  EXPECT_FALSE(Inside(*b_).docs().assets().AssetAt(vsync::AssetIDOf(only)))
      << "its manifest stays in the store";
  EXPECT_TRUE(b_->releases().IsSkipped(vsync::AssetIDOf(only)));
  auto fetched = b_->assets().FetchAsset(shared, Inside(*b_).keyring().HomeScope());
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
  EXPECT_TRUE(b_->assets().HasAssetWhole(shared));

  // B lets it go again and names it in a note A has not seen; A purges the last note it knows
  // naming it, so A releases it and sets its copy aside.
  ASSERT_GT(b_->space().FreeUpSpace().value(), 0);
  ASSERT_FALSE(b_->assets().HasAssetWhole(shared));
  ASSERT_TRUE(b_->edits().CreateNote("Mine.md", "mine too " + Embed(shared)).ok());
  Purge(*a_, "Keep.md");
  ASSERT_EQ(Released(*a_).count(base::Hex(shared)), 1u);
  EXPECT_FALSE(a_->assets().HasAssetWhole(shared));
  RoundAndApply(*a_);  // the node keeps its copy: a release waits 30 days there

  // B, whose note names it, fetches the pieces it let go and hands them back; A takes its copy
  // back once Mine.md arrives.
  RoundAndApply(*b_);
  EXPECT_TRUE(Eventually([&] {
    return b_->assets().HasAssetWhole(shared) && Inside(*b_).docs().assets().AssetUnsent(shared);
  }));
  RoundAndApply(*b_);
  RoundAndApply(*a_);
  ASSERT_TRUE(Eventually([&] { return Inside(*a_).index().IDForPath("Mine.md").has_value(); }));
  EXPECT_TRUE(Eventually([&] {
    return a_->assets().HasAssetWhole(shared) &&
           !a_->releases().IsSkipped(vsync::AssetIDOf(shared));
  }));
  EXPECT_FALSE(b_->assets().HasAssetWhole(only));
}

}  // namespace
}  // namespace tavry::reconcile
