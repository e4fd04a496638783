#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/fs.h"
#include "doctor/check.h"
#include "doctor/command.h"
#include "doctor/doctor_test_util.h"
#include "doctor/note_check.h"
#include "doctor/walk.h"
#include "frontmatter/block.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/state_seal.h"
#include "samplevault/sample_vault.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::doctor {
namespace {

namespace fs = std::filesystem;

constexpr char kNote[] = "Linking notes.md";

std::string BodyOf(const std::string& file) {
  return std::string(frontmatter::Split(base::ReadFile(file).value()).body);
}

void Append(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::app) << bytes;
}

struct Case {
  const char* name;
  // Damages the vault at the root; answers the findings the check must make, in order.
  std::function<std::vector<Finding>(const std::string& root)> damage;
};

std::string Hex(const std::string& root, const std::string& path) {
  return vsync::NoteHex(IdOfFile(root + "/" + path));
}

const Case kDamage[] = {
    {"healthy", [](const std::string&) { return std::vector<Finding>{}; }},
    {"twelve bytes appended",
     [](const std::string& root) {
       Append(root + "/" + kNote, "twelve bytes");
       return std::vector<Finding>{{"body-mismatch", kNote, Hex(root, kNote),
                                    "the document is 12 bytes behind the file", true, false}};
     }},
    {"most of the note missing from the document",
     [](const std::string& root) {
       const std::string body = BodyOf(root + "/" + kNote);
       Append(root + "/" + kNote, body + body);
       const auto d = std::to_string(body.size()), f = std::to_string(3 * body.size());
       return std::vector<Finding>{{"body-mismatch", kNote, Hex(root, kNote),
                                    "the document holds " + d + " bytes against the file's " + f +
                                        " — most of the note is missing from it",
                                    true, false}};
     }},
    {"a deleted file",
     [](const std::string& root) {
       const std::string hex = Hex(root, kNote);
       fs::remove(root + "/" + kNote);
       return std::vector<Finding>{{"missing-file", kNote, hex,
                                    "the document expects a file here and there is none", false,
                                    false}};
     }},
    {"untracked files, as the walk counts them",
     [](const std::string& root) {
       for (const char* rel :
            {"Notes/x.MD", "assets/y.md", ".hidden/z.md", "Notes/assets/y.md", "Notes/n.txt"}) {
         fs::create_directories(fs::path(root + "/" + rel).parent_path());
         std::ofstream(root + "/" + rel) << "# untracked\n";
       }
       fs::create_symlink(root + "/Projects", root + "/Linked");
       const std::string detail =
           "this note has no document, so it has no history and does not sync";
       return std::vector<Finding>{{"untracked-file", "Notes/assets/y.md", "", detail, true, false},
                                   {"untracked-file", "Notes/x.MD", "", detail, true, false}};
     }},
    {"a deleted projection",
     [](const std::string& root) {
       const vsync::NoteID note = IdOfFile(root + "/" + kNote);
       vsync::FSBlobStore blobs(root + "/.tavry/sync");
       EXPECT_TRUE(blobs.DeleteProjection(note).ok());
       return std::vector<Finding>{
           {"projection-stale", kNote, vsync::NoteHex(note),
            "no projection stored; the note is read from its history until one is written", true,
            false}};
     }},
};

class DamageTable : public testing::TestWithParam<Case> {};

TEST_P(DamageTable, FindsExactlyTheDamageAndLeavesTheTreeAsItWas) {
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  const std::vector<Finding> want = GetParam().damage(root);
  const auto before = Tree(root);
  const Report r = Check(root);
  EXPECT_EQ(Tree(root), before) << "the check changed the vault";
  ASSERT_TRUE(r.checked) << r.error;
  EXPECT_TRUE(r.plain_files);
  EXPECT_EQ(r.notes, samplevault::kMinNotes);
  EXPECT_EQ(r.findings, want);
  EXPECT_EQ(r.Healthy(), want.empty());
  const std::string json = ReportJson(r);
  EXPECT_TRUE(PythonReadsJson(json)) << json;
  if (want.empty()) {
    EXPECT_NE(json.find("\"findings\": null"), std::string::npos) << json;
  }
}

INSTANTIATE_TEST_SUITE_P(Vaults, DamageTable, testing::ValuesIn(kDamage), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
});

TEST(Check, BesideTheOpenVaultFindsTheDamageAndWritesNothing) {
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  auto vault = reconcile::Coordinator::Open(root, reconcile::Fast());
  ASSERT_TRUE(vault.ok()) << vault.error().Text();
  ASSERT_TRUE((*vault)->WaitSettled());
  (*vault)->Checkpoint();
  const vsync::NoteID note = IdOfFile(root + "/" + kNote);
  vsync::FSBlobStore blobs(root + "/.tavry/sync");
  ASSERT_TRUE(blobs.DeleteProjection(note).ok());
  const auto before = Tree(root);
  const Report r = Check(root);
  EXPECT_EQ(Tree(root), before) << "the check changed the open vault";
  ASSERT_TRUE(r.checked) << r.error;
  ASSERT_EQ(r.findings.size(), 1u) << ReportJson(r);
  EXPECT_EQ(r.findings[0].kind, "projection-stale");
  EXPECT_TRUE((*vault)->Close().ok());
}

TEST(Check, WithoutPlainFilesNoFileIsLookedAt) {
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  reconcile::StateSeal seal(root + "/.tavry");
  auto off = reconcile::PersistPlainFiles(root, &seal, false);
  ASSERT_TRUE(off.ok()) << off.error().Text();
  std::ofstream(root + "/untracked.md") << "# untracked\n";
  Append(root + "/" + kNote, "twelve bytes");
  const Report r = Check(root);
  ASSERT_TRUE(r.checked) << r.error;
  EXPECT_FALSE(r.plain_files);
  EXPECT_EQ(r.files, 0);
  EXPECT_EQ(r.notes, samplevault::kMinNotes);
  EXPECT_TRUE(r.Healthy()) << ReportJson(r);
}

TEST(Check, AVaultThatCannotBeCheckedSaysWhy) {
  CaseDir dir;
  const Report none = Check(dir.path());
  EXPECT_FALSE(none.checked);
  EXPECT_EQ(none.error, "not a Tavry vault: no .tavry directory");
  const std::string json = ReportJson(none);
  EXPECT_TRUE(PythonReadsJson(json));
  EXPECT_NE(json.find("\"notes\": 0,\n  \"files\": 0,\n  \"findings\": null"), std::string::npos)
      << json;

  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  fs::remove(root + "/.tavry/device.json");
  const Report keys = Check(root);
  EXPECT_FALSE(keys.checked);
  EXPECT_EQ(keys.error.rfind("cannot read the vault keys: open " + root + "/.tavry/device.json", 0),
            0u)
      << keys.error;
}

TEST(Command, TextFormExitsByWhatItFoundAndJsonAlwaysZero) {
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  std::ostringstream healthy;
  EXPECT_EQ(RunCommand({root}, "usage\n", healthy), 0);
  EXPECT_EQ(healthy.str(), "");
  Append(root + "/" + kNote, "twelve bytes");
  std::ostringstream found, json;
  EXPECT_EQ(RunCommand({root}, "usage\n", found), 1);
  EXPECT_EQ(found.str(), std::string("body-mismatch\t") + kNote +
                             "\tthe document is 12 bytes behind the file\n");
  EXPECT_EQ(RunCommand({root, "--json"}, "usage\n", json), 0);
  EXPECT_TRUE(PythonReadsJson(json.str()));
  std::ostringstream none, bad;
  EXPECT_EQ(RunCommand({dir.path() + "/nothing"}, "usage\n", none), 2);
  EXPECT_EQ(RunCommand({root, "--bogus"}, "usage\n", bad), 2);
  EXPECT_EQ(bad.str(), "usage\n");
}

TEST(DescribeMismatch, SaysHowTheTextsDiffer) {
  const std::string hundred(100, 'a');
  struct Row {
    std::string file, doc, want;
  } rows[] = {
      {std::string(40, 'a'), "", "the document is empty; the file holds 40 bytes"},
      {hundred, std::string(30, 'a'),
       "the document holds 30 bytes against the file's 100 — most of the note is missing from it"},
      {hundred + "twelve bytes", hundred, "the document is 12 bytes behind the file"},
      {hundred, std::string(60, 'b'), "the document and the file disagree (60 bytes against 100)"},
      {std::string(60, 'b'), hundred, "the document and the file disagree (100 bytes against 60)"},
  };
  for (const Row& row : rows) EXPECT_EQ(DescribeMismatch(row.file, row.doc), row.want);
}

TEST(HistoryHeavy, OnlyPastTheThresholdAndTwentyTimesTheText) {
  EXPECT_EQ(HistoryHeavyThreshold(), 262144);
  EXPECT_TRUE(HistoryHeavy(300000, 10000, false));
  EXPECT_FALSE(HistoryHeavy(300000, 20000, false));  // not over 400,000
  EXPECT_FALSE(HistoryHeavy(262144, 0, false));      // exactly the threshold
  EXPECT_TRUE(HistoryHeavy(262145, 0, false));
  EXPECT_FALSE(HistoryHeavy(300000, 10000, true));  // a whiteboard held as elements
}

TEST(Report, JsonLeavesOutEmptyTextsAndEscapesMarkup) {
  Report r;
  r.root = "/v/<a&b>";
  r.checked = true;
  r.files = 2;
  r.findings.push_back({"untracked-file", "a.md", "", "x", true, false});
  EXPECT_EQ(r.Repairable(), 1);
  EXPECT_FALSE(r.Healthy());
  EXPECT_EQ(ReportJson(r),
            "{\n  \"root\": \"/v/\\u003ca\\u0026b\\u003e\",\n  \"notes\": 0,\n  \"files\": 2,\n"
            "  \"findings\": [\n    {\n      \"kind\": \"untracked-file\",\n      \"path\": "
            "\"a.md\",\n      \"detail\": \"x\",\n      \"repairable\": true\n    }\n  ],\n"
            "  \"checked\": true,\n  \"plainFiles\": false,\n  \"nodeAudited\": false\n}\n");
}

}  // namespace
}  // namespace tavry::doctor
