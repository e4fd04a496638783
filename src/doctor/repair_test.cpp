/*
 * Tests the planning of a repair, its run on real vault folders and the reading of the check that
 * follows. The planning tests build their reports by hand and touch no disk, while the repair
 * tests copy the sample vault, damage it or take it as it is, and hand a report to `Repair`.
 * Damage has to be done before the report is taken, because a repair acts only on findings that
 * its own check names as well. Outcomes are judged by the returned result and, where it matters,
 * by the folder itself.
 */
#include "doctor/repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "doctor/check.h"
#include "doctor/doctor_test_util.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::doctor {
namespace {

// Has to be a note the sample vault already tracks: opening it for append would otherwise create a
// new file, which is a different kind of damage.
constexpr char kNote[] = "Linking notes.md";
const std::string kA = "0123456789abcdef0123456789abcdef";
const std::string kB = "fedcba9876543210fedcba9876543210";

// The parse result is dereferenced without a test, so pass only well-formed ids such as `kA`, 32
// hexadecimal digits.
vsync::NoteID Id(const std::string& hex) { return *vsync::ParseNoteIDHex(hex); }

// Sets `checked`, without which `Repair` refuses a report. `plain_files` decides the remedy for a
// document that does not load: its file when true, a fetch from the node when false.
Report Checked(std::vector<Finding> findings, bool plain_files = true) {
  Report r;
  r.checked = true;
  r.plain_files = plain_files;
  r.findings = std::move(findings);
  return r;
}

// A sample vault in `dir` with one note file that has no document.
std::string WithLooseFile(const CaseDir& dir) {
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  // Written straight to disk, so no document knows it; the check names it as the one repairable
  // finding of this vault.
  std::ofstream(root + "/Loose.md") << "# Loose\n";
  return root;
}

// `kA` has a hole and then a stale projection, so the hole, being first in the report, decides its
// list. `z.md` is named by two kinds of finding but is one path to repair.
TEST(PlanRepairs, EachNoteOnceEachPathOnceOnlyRepairableFindings) {
  const Report r = Checked({
      {"history-hole", "b.md", kA, "hole", true, false},
      {"projection-stale", "b.md", kA, "stale", true, false},  // the hole's note: planned once
      {"projection-wrong", "c.md", kB, "wrong", true, false},
      {"unreadable-chunks", "z.md", "", "x", true, false},
      {"body-mismatch", "z.md", "", "y", true, false},  // the same path: once
      {"untracked-file", "a.md", "", "z", true, false},
      {"untracked-file", "", "", "the walk failed", false, false},
      {"missing-file", "m.md", kB, "not repairable", false, false},
      {"unverified-membership", "", kA, "never repairable", false, false},
  });
  const RepairPlan p = PlanRepairs(r, true);
  // `a.md` comes last of the repairable findings yet first here, since paths are sorted. `b.md`
  // and `c.md` are absent because their remedies go by note id, not by path.
  EXPECT_EQ(p.paths, (std::vector<std::string>{"a.md", "z.md"}));
  EXPECT_EQ(p.holes, std::vector<vsync::NoteID>{Id(kA)});
  EXPECT_EQ(p.projections, std::vector<vsync::NoteID>{Id(kB)});
  EXPECT_FALSE(p.membership);
  // Entries 7 and 8, counted from 0, are the missing file and the unverified membership; neither
  // is marked repairable, so even with a node nothing is planned.
  EXPECT_TRUE(PlanRepairs(Checked({r.findings[7], r.findings[8]}), true).Empty());
}

TEST(PlanRepairs, AnUnloadableCopyIsFetchedAgainOnlyWithoutFilesAndWithANode) {
  const Finding unloadable{"unloadable-document", "n.md", kA, "fetched again", true, false};
  EXPECT_EQ(PlanRepairs(Checked({unloadable}, false), true).refetch,
            std::vector<vsync::NoteID>{Id(kA)});
  // With neither plain files nor a node there is no source to restore the note from, so the plan
  // stays empty although the finding is marked repairable.
  EXPECT_TRUE(PlanRepairs(Checked({unloadable}, false), false).Empty());
  // With plain files the note's own file is the source, and it wins over the node even when there
  // is one.
  const RepairPlan files = PlanRepairs(Checked({unloadable}, true), true);
  EXPECT_TRUE(files.refetch.empty());
  EXPECT_EQ(files.paths, std::vector<std::string>{"n.md"});
}

TEST(PlanRepairs, TheMembershipIsFetchedAgainOnlyWithANodeItsRefusedBasesAndCutoffsAlways) {
  const std::string home = vsync::NoteHex(vsync::kHomeManifestID);
  const Finding founder{"founder-mismatch", "", home, "another founder", true, false};
  const Finding shared_founder{"founder-mismatch", "", kB, "another founder", false, false};
  const Finding refused{"refused-base", "", home, "2 stored starting point(s)", true, false};
  // The same document as the refused bases: its cutoffs are other records, repaired as well.
  const Finding cutoff{"removed-without-cutoff", "", home, "1 removed member(s)", true, false};
  // Not repairable, as it concerns another document than the home's; were it planned, `kB` would
  // show up in `cutoffs` below.
  const Finding foreign_cutoff{"removed-without-cutoff", "",    kB,
                               "1 removed member(s)",    false, false};
  const RepairPlan p =
      PlanRepairs(Checked({founder, shared_founder, refused, cutoff, foreign_cutoff}), true);
  EXPECT_TRUE(p.founder);
  // The home document stands in this list and in `cutoffs` too, the one case where a document may
  // be in two lists.
  EXPECT_EQ(p.refused_bases, std::vector<vsync::NoteID>{vsync::kHomeManifestID});
  EXPECT_EQ(p.cutoffs, std::vector<vsync::NoteID>{vsync::kHomeManifestID});
  // Only the founder's remedy needs a fetch; the refused bases are still planned without a node.
  const RepairPlan offline = PlanRepairs(Checked({founder, refused}), false);
  EXPECT_FALSE(offline.founder);
  EXPECT_EQ(offline.refused_bases, std::vector<vsync::NoteID>{vsync::kHomeManifestID});
  EXPECT_TRUE(PlanRepairs(Checked({founder}), false).Empty());
}

TEST(Repair, NeedsACompletedCheckAndOpensNothingForNothingRepairable) {
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  auto none = Repair(root, Report{});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "repair needs a completed check");
  // Taken after the refused call, so the comparison below covers only the call with a completed
  // report.
  const auto before = Tree(root);
  const Report r = Checked({{"missing-file", "m.md", kA, "x", false, false}});
  auto result = Repair(root, r);
  ASSERT_TRUE(result.ok()) << result.error().Text();
  // With nothing to repair no second check is made, and the report's own findings come back as
  // what remains.
  EXPECT_EQ(result->remaining, r.findings);
  EXPECT_TRUE(result->attempted.empty());
  EXPECT_EQ(Tree(root), before) << "the vault was opened";
  // Position 4 follows from the layout: the brace, the line break and two blanks take positions 0
  // to 3. `attempted` is thus the first field, and null because the list is empty.
  EXPECT_EQ(RepairResultJson(*result).find("\"attempted\": null"), 4u) << RepairResultJson(*result);
}

TEST(Repair, MendsWhatTheCheckFoundAndTheNextCheckIsClean) {
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  std::ofstream(root + "/" + kNote, std::ios::app) << "typed while closed";
  std::ofstream(root + "/Loose.md") << "# Loose\n\nnever tracked\n";
  vsync::FSBlobStore blobs(root + "/.tavry/sync");
  ASSERT_TRUE(blobs.DeleteProjection(IdOfFile(root + "/Welcome to Tavry.md")).ok());
  const Report r = Check(root);
  // One for each damage above: the text added to a note, the file without a document and the
  // deleted projection.
  ASSERT_EQ(r.Repairable(), 3) << ReportJson(r);
  auto result = Repair(root, r);
  ASSERT_TRUE(result.ok()) << result.error().Text();
  // Two paths for three findings, since the projection is repaired by note id. "Linking notes.md"
  // sorts before "Loose.md" because `i` precedes `o`.
  EXPECT_EQ(result->attempted, (std::vector<std::string>{kNote, "Loose.md"}));
  EXPECT_EQ(result->repaired, result->attempted);
  EXPECT_TRUE(result->failed.empty());
  EXPECT_TRUE(result->remaining.empty()) << RepairResultJson(*result);
  EXPECT_TRUE(PythonReadsJson(RepairResultJson(*result)));
  // A fresh check of the closed vault, so the result does not rest on the repair's own account of
  // itself.
  EXPECT_TRUE(Check(root).Healthy());
}

TEST(Repair, AWrongProjectionIsDroppedAndWrittenAgain) {
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  MisstateProjection(root, IdOfFile(root + "/" + kNote));
  const Report r = Check(root);
  ASSERT_EQ(r.findings.size(), 1u) << ReportJson(r);
  ASSERT_EQ(r.findings[0].kind, "projection-wrong");
  auto result = Repair(root, r);
  ASSERT_TRUE(result.ok()) << result.error().Text();
  // A projection is planned by note id, so no path is attempted; that it was mended shows only in
  // the empty `remaining`.
  EXPECT_TRUE(result->attempted.empty());
  EXPECT_TRUE(result->failed.empty());
  EXPECT_TRUE(result->remaining.empty()) << RepairResultJson(*result);
}

TEST(Repair, WhileTheProgramHoldsTheVaultGivesTheLocksError) {
  CaseDir dir;
  const std::string root = WithLooseFile(dir);
  const Report r = Check(root);
  // Opened after the check and kept open during the repair. The lock refuses a second opening even
  // from within the same process.
  auto vault = reconcile::Coordinator::Open(root, reconcile::Fast());
  ASSERT_TRUE(vault.ok()) << vault.error().Text();
  auto result = Repair(root, r);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(base::Is(result.error(), reconcile::ErrVaultBusy)) << result.error().Text();
  EXPECT_TRUE((*vault)->Close().ok());
}

TEST(Repair, AStaleReportChangesNothingItNoLongerNames) {
  CaseDir dir;
  const std::string root = WithLooseFile(dir);
  const Report stale = Check(root);
  ASSERT_EQ(stale.Repairable(), 1) << ReportJson(stale);
  // The report still names the file, but the check `Repair` makes once it holds the vault does
  // not, so the finding drops out of the plan.
  std::filesystem::remove(root + "/Loose.md");
  auto result = Repair(root, stale);
  ASSERT_TRUE(result.ok()) << result.error().Text();
  EXPECT_TRUE(result->attempted.empty());
  // The deletion must stand: repairing from the old report must not bring the file back.
  EXPECT_FALSE(std::filesystem::exists(root + "/Loose.md"));
  EXPECT_TRUE(Check(root).Healthy());
}

TEST(RepairResult, APathTheSecondCheckStillNamesWasAttemptedNotRepaired) {
  RepairResult result;
  result.attempted = {"a.md", "b.md", "c.md"};
  Report after;
  // The kind plays no part in the comparison: any finding that names `b.md` keeps it out of
  // `repaired`. The second finding has no path, so it holds back none of the attempted ones but
  // still counts as remaining.
  after.findings = {{"history-hole", "b.md", "", "still cut", false, false},
                    {"reserved-document", "", "", "names no path", false, false}};
  TakeSecondCheck(result, after);
  EXPECT_EQ(result.repaired, (std::vector<std::string>{"a.md", "c.md"}));
  EXPECT_EQ(result.remaining, after.findings);
}

}  // namespace
}  // namespace tavry::doctor
