// The offline check of a vault with shared folders: a note sealed under a generation only a
// shared folder's document holds opens, so the check finds nothing wrong with it.
#include "doctor/scopes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "doctor/check.h"
#include "doctor/read_only_fs.h"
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

}  // namespace
}  // namespace tavry::doctor
