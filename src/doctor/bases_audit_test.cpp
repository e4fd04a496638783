// The vault check's audit of the notes a basing pass left without a starting point at the home
// generation, and the repair that records one.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "doctor/in_app.h"
#include "doctor/report.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/key_work.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "twodev/device.h"
#include "vident/roots.h"
#include "vsync/ids/note_ids.h"

namespace tavry::doctor {
namespace {

// The key work of a vault whose last basing pass left `unbased` behind; nothing else.
class LeftUnbased final : public reconcile::KeyWork {
 public:
  void ResumeHomeBases() override {}
  void ResumeOwedRotations() override {}
  void FinishMasterRotation() override {}
  void BeforeBucketLeg(vsync::BlobPeer&) override {}
  void AfterBucketLeg(vsync::BlobPeer&) override {}
  std::map<vsync::NoteID, std::string> UnbasedNotes() const override { return unbased; }
  std::pair<bool, std::string> TakeOfferedKeyring(const vsync::KeyringFile&, const vsync::DeviceID&,
                                                  bool) override {
    return {false, ""};
  }

  std::map<vsync::NoteID, std::string> unbased;
};

std::vector<const Finding*> Unbased(const Report& r) {
  std::vector<const Finding*> out;
  for (const Finding& f : r.findings) {
    if (f.kind == "note-not-based") out.push_back(&f);
  }
  return out;
}

// A note the pass could not base is found with the pass's reason and its path; the repair
// records its base, and the check after names it no more, although the pass's record still does.
TEST(BasesAudit, ANoteLeftUnbasedIsFoundAndRepaired) {
  reconcile::TestDir dir;
  ASSERT_TRUE(twodev::MakeDevices({dir.root()}).ok());
  LeftUnbased* keys = nullptr;
  membership::LabVault owner("O1", dir, vident::NewRoot().value(),
                             [&](reconcile::Coordinator& v, reconcile::VaultSeams&) {
                               keys = &v.Attach(std::make_unique<LeftUnbased>());
                             });
  owner.rights->AdoptMembershipNow();
  ASSERT_TRUE(
      owner.rights
          ->EditStatements(std::nullopt, [](crdt::Doc& d) { return notedoc::SetKeyGen(d, 1); })
          .value());
  ASSERT_TRUE(owner.vault->edits().CreateNote("Plans/a.md", "# A\n").ok());
  owner.vault->Checkpoint();
  const vsync::NoteID note = *owner.vault->notes().NoteIDForPath("Plans/a.md");
  keys->unbased[note] = "the note's document could not be read";

  auto r = CheckVault(*owner.vault);
  ASSERT_TRUE(r.ok() && r->checked);
  const std::vector<const Finding*> found = Unbased(*r);
  ASSERT_EQ(found.size(), 1u) << ReportJson(*r);
  EXPECT_EQ(found[0]->path, "Plans/a.md");
  EXPECT_EQ(found[0]->note, vsync::NoteHex(note));
  EXPECT_TRUE(found[0]->repairable);
  EXPECT_EQ(found[0]->detail,
            "this vault recorded no starting point for this note at its current key generation, "
            "so a member admitted from now on reads it as empty; the attempt said: the note's "
            "document could not be read");

  auto repaired = RepairVault(*owner.vault);
  ASSERT_TRUE(repaired.ok()) << repaired.error().Text();
  EXPECT_TRUE(repaired->failed.empty()) << repaired->failed.front().detail;
  auto after = CheckVault(*owner.vault);
  ASSERT_TRUE(after.ok() && after->checked);
  EXPECT_TRUE(Unbased(*after).empty()) << ReportJson(*after);
}

}  // namespace
}  // namespace tavry::doctor
