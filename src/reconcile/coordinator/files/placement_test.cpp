// The unplaced-note audit and repair in a real vault folder, with documents written as an older
// build, or a hostile device, would have written them.
#include <gtest/gtest.h>

#include "base/fs.h"
#include "crdt/doc.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

// Runs the audit and the repair against notes whose documents were rewritten directly in the
// store. Unplaced commits such a document past the edit layer, so a test calls Reopen after its
// last Unplaced to have the records read again. Audit then returns the findings, and Place reads a
// document back to show what the repair wrote.
class PlacementVault : public ::testing::Test {
 protected:
  void SetUp() override { c_ = OpenSettled(dir_); }
  // A note made here, then its document given `recorded` as its path and, unless `keep_folder`,
  // no folder; the vault reopened so that its records read the documents.
  vsync::NoteID Unplaced(const std::string& rel, const std::string& recorded, bool keep_folder) {
    EXPECT_TRUE(c_->edits().CreateNote(rel, "text of " + rel + "\n").ok());
    const vsync::NoteID id = *Inside(*c_).index().IDForPath(rel);
    auto doc = Inside(*c_).docs().Load(id);
    doc->Put(crdt::kRootObjId, "path", crdt::NewStr(recorded));
    if (!keep_folder) {
      // Deleting the property, rather than emptying it, is what makes the note read as having no
      // folder; an empty id would mean the root.
      EXPECT_TRUE(doc->Delete(crdt::kRootObjId, crdt::types::MapProp("folder")).ok());
    }
    doc->Commit("path", 1);
    EXPECT_TRUE(Inside(*c_).docs().Commit(*doc, id).ok());
    return id;
  }
  void Reopen() {
    // The old coordinator must be closed first, because the assignment below opens the new one on
    // the same directory before the old one is destroyed.
    ASSERT_TRUE(c_->Close().ok());
    c_ = OpenSettled(dir_);
  }
  std::vector<Finding> Audit() {
    VaultReport report;
    // A finding from elsewhere, put in first to show that the audit appends and sorts only its
    // own; it is removed again before the result is returned.
    report.findings.push_back({"other", "", "", "", false, false});
    c_->folders().AuditPlacement(report);
    EXPECT_EQ(report.findings.front().kind, "other") << "findings before the audit's are kept";
    report.findings.erase(report.findings.begin());
    return report.findings;
  }
  std::pair<std::optional<std::string>, std::string> Place(const vsync::NoteID& id) {
    auto doc = Inside(*c_).docs().Load(id);
    return {notedoc::Folder(*doc), notedoc::ScalarStr(*doc, "path")};
  }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
};

TEST_F(PlacementVault, FindingsNameTheShapeAndTheRepairPlacesEachNote) {
  ASSERT_TRUE(c_->edits().CreateNote("a/keep.md", "placed\n").ok());
  // The placed note supplies the id of "a", which the repair of "a/b.md" must leave as it is.
  const std::string a_folder = *Place(*Inside(*c_).index().IDForPath("a/keep.md")).first;
  const vsync::NoteID folders_in_name = Unplaced("a/b.md", "a/b.md", true);
  const vsync::NoteID no_folder = Unplaced("z.md", "x/y/z.md", false);
  // Takes the path that the next note's document claims, so that the repair has to find a free
  // name.
  ASSERT_TRUE(c_->edits().CreateNote("x/y/q.md", "taken\n").ok());
  const vsync::NoteID freed = Unplaced("q.md", "x/y/q.md", false);
  const vsync::NoteID trashed = Unplaced("t.md", "old/t.md", false);
  // Trashing takes the note out of the index, so its finding can only show the recorded path.
  ASSERT_TRUE(c_->trash().NoteTrashed("t.md").ok());
  Reopen();

  std::vector<Finding> found = Audit();
  // The two notes made by CreateNote alone are placed and must not appear among the four.
  ASSERT_EQ(found.size(), 4u);
  for (size_t i = 1; i < found.size(); ++i) EXPECT_LT(found[i - 1].note, found[i].note);
  for (const Finding& f : found) {
    SCOPED_TRACE(f.note);
    EXPECT_EQ(f.kind, "unplaced-note");
    EXPECT_TRUE(f.repairable);
    EXPECT_FALSE(f.keepable);
    if (f.note == vsync::NoteHex(folders_in_name)) {
      EXPECT_EQ(f.detail,
                "this note's document records the folders above it in its name (\"a/b.md\"); a "
                "note is placed by a folder id and its name alone");
    } else if (f.note == vsync::NoteHex(trashed)) {
      EXPECT_EQ(f.path, "old/t.md") << "a trashed note is reported by its recorded path";
    } else {
      EXPECT_NE(f.detail.find("records no folder"), std::string::npos) << f.detail;
    }
  }
  base::JsonWriter w;
  WriteJson(w, found[0]);
  const std::string json = *w.Finish();
  EXPECT_EQ(json.find("keepable"), std::string::npos) << json;

  EXPECT_TRUE(c_->folders().RepairUnplaced({folders_in_name, no_folder, freed, trashed}).empty());
  EXPECT_EQ(Place(folders_in_name), (std::pair{std::optional(a_folder), std::string("b.md")}));
  const std::string xy = c_->folders().FolderIDAt("x/y");
  ASSERT_FALSE(xy.empty()) << "x/y was not registered";
  EXPECT_EQ(Place(no_folder), (std::pair{std::optional(xy), std::string("z.md")}));
  EXPECT_EQ(Place(freed), (std::pair{std::optional(xy), std::string("q (2).md")}));
  EXPECT_EQ(Inside(*c_).index().IDForPath("x/y/z.md"), no_folder);
  EXPECT_EQ(Inside(*c_).index().IDForPath("x/y/q (2).md"), freed);
  // Folder "old" was never made, so only the presence of a folder value is checked, not an id.
  EXPECT_TRUE(Place(trashed).first.has_value());
  // No Reopen is needed here: the repair has already replaced the records.
  EXPECT_TRUE(Audit().empty());
}

TEST_F(PlacementVault, ANoteNeitherIndexedNorDeletedIsNotReported) {
  const vsync::NoteID id = Unplaced("gone.md", "gone.md", false);
  Reopen();
  // Leaves a record that is not deleted and has no path, the one combination the audit skips
  // whatever its shape.
  Inside(*c_).index().Remove(id);
  EXPECT_TRUE(Audit().empty());
}

TEST_F(PlacementVault, NamesThatAreNoFileNamesAreRefusedAndNothingIsRegistered) {
  const std::vector<std::string> hostile = {
      "../../escape/a.md", "x/../../b.md", "..", "./", "c\\d.md", "x/\x01/e.md", "x//f.md", "",
  };
  std::vector<vsync::NoteID> ids;
  for (size_t i = 0; i < hostile.size(); ++i) {
    ids.push_back(Unplaced("h" + std::to_string(i) + ".md", hostile[i], false));
  }
  Reopen();
  std::vector<RepairFailure> failures = c_->folders().RepairUnplaced(ids);
  // Must hold before the loop, which pairs each failure with the hostile path at the same
  // position.
  ASSERT_EQ(failures.size(), hostile.size());
  for (size_t i = 0; i < hostile.size(); ++i) {
    SCOPED_TRACE(hostile[i]);
    EXPECT_EQ(failures[i].detail.rfind("the note could not be placed in its folder: ", 0), 0u)
        << failures[i].detail;
    EXPECT_FALSE(Place(ids[i]).first.has_value()) << "placed";
  }
  // The notes themselves were made at the root, so a live folder here could only come from a
  // recorded path.
  EXPECT_TRUE(c_->folders().LiveFolders().empty()) << "a hostile path registered a folder";
  EXPECT_FALSE(base::Lstat(dir_.root() + "/../escape").ok());
}

}  // namespace
}  // namespace tavry::reconcile
