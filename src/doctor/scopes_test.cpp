// The offline check of a vault with shared folders: a note sealed under a generation only a
// shared folder's document holds opens, so the check finds nothing wrong with it.
#include "doctor/scopes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "doctor/check.h"
#include "doctor/read_only_fs.h"
#include "membership/scopes/scope_keys_file.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "sharing/note_sharing.h"
#include "sharing/note_unsharing.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::doctor {
namespace {

// A vault whose note "Plan.md" is sealed under a generation whose keys only the shared folder
// Work's document holds; closed, so that the offline check may read it. Work's id.
vsync::ScopeID FolderOnlyNote(sharing::SharingDevice& d) {
  const vsync::ScopeID trip = sharing::ScopeFounding(*d.vault).CreateScope("Trip").value();
  const vsync::ScopeID work = sharing::ScopeFounding(*d.vault).CreateScope("Work").value();
  const vsync::NoteID note = d.Note("Plan.md", "# Plan\n");
  EXPECT_TRUE(sharing::NoteSharing(*d.vault).ShareNote(note, trip).ok());
  EXPECT_TRUE(sharing::NoteSharing(*d.vault).ShareNote(note, work).ok());
  // Left with one carrier, the note moves to a generation whose keys only Work's document holds.
  EXPECT_TRUE(sharing::NoteUnsharing(*d.vault).UnshareNote(note, trip).ok());
  EXPECT_TRUE(d.vault->edits().SetNoteBody("Plan.md", "# Plan\n\nwritten for Work\n").ok());
  d.Close();
  return work;
}

TEST(DoctorScopes, NotesSealedForAHeldFolderOpenInTheOfflineCheck) {
  sharing::SharingDevice d;
  FolderOnlyNote(d);

  const Report r = Check(d.vault_dir.root());
  ASSERT_TRUE(r.checked) << r.error;
  EXPECT_TRUE(r.Healthy()) << ReportJson(r);
  EXPECT_GE(r.notes, 1);
}

TEST(DoctorScopes, WithoutTheDeviceFileNoScopeIsLoadedAndTheCheckGoesOn) {
  sharing::SharingDevice d;
  const vsync::ScopeID work = FolderOnlyNote(d);
  const std::string hidden = d.vault_dir.hidden();
  vsync::KeyringPtr ring = ReadKeyringOnly(hidden).value();
  ASSERT_EQ(::unlink((hidden + "/device.json").c_str()), 0);

  vsync::FSBlobStore blobs(hidden + "/sync", ReadOnlyFs());
  vsync::DocStore store(blobs, ReadOnlyFs(), *ring, nullptr, nullptr);
  store.KeepSetAsideInPlace();
  LoadDoctorScopes(hidden, store, *ring);
  const Report r = CheckStore(d.vault_dir.root(), blobs, store, *ring, nullptr, nullptr);
  // No folder's key is installed, and the check runs all the same.
  EXPECT_FALSE(ring->ScopeGenNow(work));
  ASSERT_TRUE(r.checked) << r.error;
}

// A folder held three levels above a note's: every level below is derived in turn, each from the
// key the level before it gave, so the note opens offline as it does in the program.
TEST(DoctorScopes, ScopesBelowDerivedOnesAreFoundToTheBottomOfTheTree) {
  sharing::SharingDevice d;
  const sharing::ScopeFounding founding(*d.vault);
  const vsync::ScopeID top = founding.CreateScope("Top").value();
  const vsync::ScopeID child = founding.CreateScopeUnder("Child", top).value();
  const vsync::ScopeID grandchild = founding.CreateScopeUnder("Grandchild", child).value();
  const vsync::ScopeID deepest = founding.CreateScopeUnder("Deepest", grandchild).value();
  const vsync::NoteID note = d.Note("Deep.md", "# Deep\n");
  ASSERT_TRUE(sharing::NoteSharing(*d.vault).ShareNote(note, deepest).ok());
  ASSERT_TRUE(d.vault->edits().SetNoteBody("Deep.md", "# Deep\n\nfor the deepest\n").ok());
  d.Close();
  // This device keeps the top key alone, as one the top was shared with does.
  const std::string hidden = d.vault_dir.hidden();
  const vsync::DeviceFile device =
      vsync::ParseDevice(base::ReadFile(hidden + "/device.json").value()).value();
  membership::HeldKeys held = membership::LoadScopeKeys(hidden, device);
  std::map<vsync::ScopeID, base::Key32> founded;
  for (const vsync::ScopeID& s : {child, grandchild, deepest}) {
    founded[s] = held.at(s).keys.at(held.at(s).gen);
    held.erase(s);
  }
  ASSERT_TRUE(membership::SaveScopeKeys(hidden, held, device).ok());

  vsync::KeyringPtr ring = ReadKeyringOnly(hidden).value();
  vsync::FSBlobStore blobs(hidden + "/sync", ReadOnlyFs());
  vsync::DocStore store(blobs, ReadOnlyFs(), *ring, nullptr, nullptr);
  store.KeepSetAsideInPlace();
  LoadDoctorScopes(hidden, store, *ring);
  for (const auto& [scope, key] : founded) {
    const std::optional<vsync::ScopeKeys> keys = ring->ScopeKeysFor(scope);
    ASSERT_TRUE(keys) << base::Hex(scope);
    EXPECT_EQ(keys->keys.at(keys->gen), key);
  }
  const Report r = CheckStore(d.vault_dir.root(), blobs, store, *ring, nullptr, nullptr);
  ASSERT_TRUE(r.checked) << r.error;
  EXPECT_TRUE(r.Healthy()) << ReportJson(r);
}

}  // namespace
}  // namespace tavry::doctor
