// The owed-rotations file: order, duplicates, removal when empty, and what a damaged file reads as.
#include "keygen/rotations_owed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::keygen {
namespace {

TEST(KeyGenerationsOwed, GenerationsAreKeptInOrderOnceAndTheFileGoesWhenEmpty) {
  reconcile::TestDir dir;
  const std::string path = dir.hidden() + "/state/rotations-owed.json";
  RotationsOwed owed(path);
  EXPECT_TRUE(owed.Load().empty());
  owed.Record(4);
  owed.Record(3);
  // The second 4 is not added, and the first keeps its place ahead of 3.
  owed.Record(4);
  EXPECT_EQ(base::ReadFile(path).value(), "[4,3]");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  // 7 was never recorded, so Clear erases nothing and the list stays as it is.
  owed.Clear(7);
  // A new object on the same path shows that the list comes from the file and not from memory.
  EXPECT_EQ(RotationsOwed(path).Load(), (std::vector<uint16_t>{4, 3}));
  owed.Clear(4);
  owed.Clear(3);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(KeyGenerationsOwed, AFileThatNamesNoGenerationsReadsAsEmpty) {
  reconcile::TestDir dir;
  const std::string path = dir.hidden() + "/state/rotations-owed.json";
  std::filesystem::create_directories(dir.hidden() + "/state");
  // Cut-short JSON, an object, one past the uint16_t range, a negative, a fraction and a string.
  for (const char* text : {"[3,", "{\"gen\":3}", "[65536]", "[-1]", "[1.5]", "[\"3\"]"}) {
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_TRUE(RotationsOwed(path).Load().empty()) << text;
  }
  // 65535 is the highest generation taken, and the repeated 2 is folded into one while reading.
  std::ofstream(path, std::ios::trunc) << "[2,2,65535]";
  EXPECT_EQ(RotationsOwed(path).Load(), (std::vector<uint16_t>{2, 65535}));
}

}  // namespace
}  // namespace tavry::keygen
