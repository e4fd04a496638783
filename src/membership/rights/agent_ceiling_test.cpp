/*
 * Checks the ceiling walk over a fixed tree of A, A/B and A/B/C. Each case writes its rules and
 * ceilings into a fresh RightsLab, and one shared test body compares the ceiling at a path with
 * the expected one. One table holds the ordinary cases and the other hostile writes. A separate
 * test calls CeilingSetAtEnd directly, since the walk alone would not show which folder answered.
 */
#include "membership/rights/agent_ceiling.h"

#include <functional>

#include "gtest/gtest.h"
#include "membership/rights/rights_lab_test_util.h"

namespace tavry::membership::rights {
namespace {

// In `ceiling`, "owner" means that no ceiling applies and "" that agents are kept out. An empty
// `path` stands for the root, which has no chain to walk.
struct CeilingCase {
  const char* name;
  std::function<void(RightsLab&)> setup;
  const char* path;
  const char* ceiling;  // what the walk answers at the path
};

// GoogleTest finds this overload by argument lookup and prints the case's name for the parameter.
void PrintTo(const CeilingCase& c, std::ostream* os) { *os << c.name; }

class CeilingTable : public testing::TestWithParam<CeilingCase> {};

TEST_P(CeilingTable, Along) {
  RightsLab lab;
  // The folders are made before `setup` runs, so a case can set rules on each of them.
  lab.Folder("A");
  lab.Folder("A/B");
  lab.Folder("A/B/C");
  GetParam().setup(lab);
  EXPECT_EQ(lab.CeilingAt(GetParam().path), GetParam().ceiling);
}

// Shared by two cases: at A/B/C the inner "commenter" replaces the outer "reader" instead of
// combining with it, while A itself still answers "reader".
void OuterAndInner(RightsLab& l) {
  l.Ceiling(l.owner, "A", "reader");
  l.Ceiling(l.owner, "A/B", "commenter");
}

// The forger, a writer, made admin of A/B by the owner: she manages A/B and what lies below.
void ForgerManagesB(RightsLab& l) { l.Rule(l.owner, "A/B", l.forger.id, true, "admin"); }

const CeilingCase kCeilingCases[] = {
    {"NoneAnywhere", [](RightsLab&) {}, "A/B/C", "owner"},
    {"RootHasNoChain", [](RightsLab& l) { l.Ceiling(l.owner, "A", "none"); }, "", "owner"},
    {"OuterReachesBelow", [](RightsLab& l) { l.Ceiling(l.owner, "A", "reader"); }, "A/B/C",
     "reader"},
    {"InnerDecides", OuterAndInner, "A/B/C", "commenter"},
    {"OuterStillAboveInner", OuterAndInner, "A", "reader"},
    {"NoneKeepsOut", [](RightsLab& l) { l.Ceiling(l.owner, "A", "none"); }, "A/B", ""},
    {"VaultAdminCounts", [](RightsLab& l) { l.Ceiling(l.admin, "A/B", "none"); }, "A/B/C", ""},
    {"FolderManagerCounts",
     [](RightsLab& l) {
       ForgerManagesB(l);
       l.Ceiling(l.forger, "A/B", "reader");
     },
     "A/B/C", "reader"},
    {"SetterNoLongerManagesNextOutward",
     [](RightsLab& l) {
       l.Ceiling(l.owner, "A", "commenter");
       ForgerManagesB(l);
       l.Ceiling(l.forger, "A/B", "none");
       // This later rule takes the forger's management away. Setters are judged by the rights that
       // hold now, so her "none" stops counting and the walk goes on to the "commenter" at A.
       l.Rule(l.owner, "A/B", l.forger.id, true, "writer");
     },
     "A/B", "commenter"},
    {"SetterNoLongerManagesNothingOutward",
     [](RightsLab& l) {
       ForgerManagesB(l);
       l.Ceiling(l.forger, "A/B", "none");
       // The same demotion with no ceiling further out, so the walk runs off the chain and answers
       // "owner".
       l.Rule(l.owner, "A/B", l.forger.id, true, "writer");
     },
     "A/B/C", "owner"},
    {"ReaderNeverCounts",
     [](RightsLab& l) {
       l.Ceiling(l.reader, "A", "none");  // a reader never counts
     },
     "A", "owner"},
    {"LatestCountingDecides",
     [](RightsLab& l) {
       l.Ceiling(l.owner, "A", "none");
       // Both setters count at A, so time alone decides, and the later "commenter" wins although
       // "none" is stricter.
       l.Ceiling(l.admin, "A", "commenter");
     },
     "A/B", "commenter"},
    {"SameTimeLowerWins",
     [](RightsLab& l) {
       l.Ceiling(l.owner, "A", "commenter", 9000);
       // With both at 9000 the rank decides: "none" reads as "", which is below "commenter".
       l.Ceiling(l.admin, "A", "none", 9000);
     },
     "A", ""},
    {"SignedClearLifts",
     [](RightsLab& l) {
       l.Ceiling(l.owner, "A", "none");
       // The owner counts at A, so the retirement takes effect and no ceiling is left on the
       // chain.
       l.RetireCeiling(l.owner, "A");
     },
     "A/B", "owner"},
};

// The names become part of the test names, so within a table they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Ceilings, CeilingTable, testing::ValuesIn(kCeilingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a hostile member writes, and the ceiling that must still hold at "A/B".
const CeilingCase kCeilingAttacks[] = {
    // A newer ceiling signed by a writer, who does not manage the folder, must not hide the
    // owner's: were only the latest kept, the walk would pass the folder by.
    {"WriterHidesCeiling",
     [](RightsLab& l) {
       l.Ceiling(l.owner, "A", "none");
       l.Ceiling(l.forger, "A", "commenter");
     },
     "A/B", ""},
    {"WriterHidesInnerCeiling",
     [](RightsLab& l) {
       l.Ceiling(l.owner, "A/B", "reader");
       // The very late time makes the forger's ceiling the newest by far, yet it is passed over
       // because she does not manage A/B.
       l.Ceiling(l.forger, "A/B", "commenter", 1'000'000'000);
     },
     "A/B", "reader"},
    {"UnsignedCeilingClear",
     [](RightsLab& l) {
       l.Ceiling(l.owner, "A", "none");
       l.RetireCeiling(l.forger, "A", /*signed_by=*/false);
     },
     "A/B", ""},
    {"WriterSignsCeilingClear",
     [](RightsLab& l) {
       l.Ceiling(l.owner, "A", "none");
       // This retirement is signed, but by a writer who does not count at A, so the owner's "none"
       // still holds.
       l.RetireCeiling(l.forger, "A");
     },
     "A/B", ""},
    {"OutsiderCeiling", [](RightsLab& l) { l.Ceiling(l.outsider, "A", "reader"); }, "A/B", "owner"},
};

INSTANTIATE_TEST_SUITE_P(Attacks, CeilingTable, testing::ValuesIn(kCeilingAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

// A/B lies under the ceiling of A but sets none itself, so the call gives null there, as it does
// for an empty chain.
TEST(CeilingSetAtEndTest, OnlyTheFolderItself) {
  RightsLab lab;
  lab.Folder("A");
  lab.Folder("A/B");
  lab.Ceiling(lab.owner, "A", "reader");
  // Held in a variable because `at_a` points into the table.
  auto table = lab.Table();
  const FolderRule* at_a = CeilingSetAtEnd(*table, ChainAt(lab.registry, {}, "A").steps);
  ASSERT_NE(at_a, nullptr);
  EXPECT_EQ(CeilingOf(*at_a), "reader");
  EXPECT_EQ(CeilingSetAtEnd(*table, ChainAt(lab.registry, {}, "A/B").steps), nullptr);
  EXPECT_EQ(CeilingSetAtEnd(*table, {}), nullptr);
}

}  // namespace
}  // namespace tavry::membership::rights
