// The removals whose rotation is owed: one entry per member, kept private, cleared once a
// generation past theirs is taken up, and what a damaged file reads as.
#include "keygen/removals_owed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::keygen {
namespace {

const std::string kAnn(32, 'a'), kBea(32, 'b');

TEST(MemberRemovalOwed, EntriesAreKeptPrivatelyAndClearedOnceAGenerationPassesThem) {
  reconcile::TestDir dir;
  const std::string path = dir.hidden() + "/state/removal-rotation.json";
  RemovalsOwed owed(path);
  EXPECT_TRUE(owed.Load().empty());
  owed.Record({.member = kAnn, .at = 1000, .gen = 3});
  owed.Record({.member = kBea, .at = 2000, .gen = 4});
  owed.Record({.member = kAnn, .at = 3000, .gen = 4});  // removed again: the later removal counts
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0600));
  EXPECT_EQ(RemovalsOwed(path).Load(),
            (std::vector<OwedRemoval>{{kBea, 2000, 4}, {kAnn, 3000, 4}}));
  owed.ClearUpTo(4);  // generation 4 is the one in force at both removals
  EXPECT_EQ(owed.Load().size(), 2u);
  owed.ClearUpTo(5);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(MemberRemovalOwed, EntriesNotOfTheFormAreSkipped) {
  reconcile::TestDir dir;
  const std::string path = dir.hidden() + "/state/removal-rotation.json";
  std::filesystem::create_directories(dir.hidden() + "/state");
  for (const char* text : {"[{", "{\"member\":1}", "[3]"}) {
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_TRUE(RemovalsOwed(path).Load().empty()) << text;
  }
  const std::string good = R"({"member":")" + kAnn + R"(","at":5,"gen":2})";
  std::ofstream(path, std::ios::trunc) << "[" << good << R"(,{"member":"AB","at":5,"gen":2},)"
                                       << R"({"member":")" << kBea << R"(","at":5,"gen":65536},)"
                                       << R"({"member":")" << kBea << R"(","at":"5","gen":2}])";
  EXPECT_EQ(RemovalsOwed(path).Load(), (std::vector<OwedRemoval>{{kAnn, 5, 2}}));
}

}  // namespace
}  // namespace tavry::keygen
