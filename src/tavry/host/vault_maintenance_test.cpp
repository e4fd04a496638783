// The per-vault maintenance methods over real vault folders: plain files switched on and off
// with their plan and clean-up, the doctor's answers without a vault, properties, the export
// dialog, the history policy, and sync following the application's activity.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "base/fs.h"
#include "base/mutex.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/host/save_copy.h"
#include "tavry/host/vault_host_test_util.h"
#include "tavry/service/host_methods.h"
#include "vsync/ids/note_ids.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using appshell::Json;

// Counts the rounds asked for, by reason, and answers a made-up export.
class CountingOps : public VaultOps {
 public:
  // Counts the request and answers success without contacting a node. The count changes under the
  // lock and every waiter is woken, since a round may be asked for on a thread other than the
  // test's.
  base::Result<void> SyncAllFor(Coordinator&, const std::string& reason, bool) override {
    base::MutexLock lock(mu_);
    ++rounds_[reason];
    cv_.NotifyAll();
    return {};
  }
  // Counts like a plain round, so a test sees how many rounds were asked for under a reason but
  // not which of the two calls asked.
  void SyncAllUnlessRunningFor(Coordinator& c, const std::string& reason) override {
    (void)SyncAllFor(c, reason, false);
  }
  // Writes nothing at `path`. The fields left unset keep their defaults, which
  // MethodsOfAnOpenVault expects to see as 0 assets, 0 threads and not shared.
  base::Result<ExportReport> ExportZip(Coordinator&, const std::string& path) override {
    ExportReport r;
    r.path = path;
    r.notes = 2;
    r.bytes = 10;
    return r;
  }
  // Waits until `reason` has had `n` rounds; the count then.
  int WaitRounds(const std::string& reason, int n) {
    base::MutexLock lock(mu_);
    // The wait lets go of the lock, so SyncAllFor can count meanwhile. After 30 s it gives up and
    // the lower count is returned, so the caller's EXPECT_EQ fails with the real number instead of
    // hanging.
    cv_.WaitFor(lock, 30s,
                [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return rounds_[reason] >= n; });
    return rounds_[reason];
  }
  // The count at this moment, without waiting; it suits rounds already asked for and checks that
  // no further one came.
  int Rounds(const std::string& reason) {
    base::MutexLock lock(mu_);
    return rounds_[reason];
  }

 private:
  base::Mutex mu_;
  base::CondVar cv_;
  std::map<std::string, int> rounds_ ABSL_GUARDED_BY(mu_);
};

// Drives the maintenance through the bound host methods, by name and with JSON arguments, so the
// binding and the JSON form of each answer are tested along with the work itself.
class MaintenanceTest : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    BindHostMethods(b_, Svc());
  }
  void TearDown() override {
    // A test's dialog callback captures that test's locals by reference, so it must be gone before
    // anything could call it after the test ends.
    SetSaveCopyDialog(nullptr);
    HostTest::TearDown();
  }

  // Calls as window 1, the window OpenEmpty and the tests open their vaults in; from another
  // window the methods would not find that vault. `name` must be bound, as the lookup's result is
  // used unchecked.
  base::Result<Json> Call(const std::string& name, Json args = Json::array()) {
    return (*b_.Find(name))(appshell::CallContext{1}, args);
  }
  // Success gives "", so comparing with "" asserts that the call went through.
  std::string ErrorOf(const std::string& name, Json args = Json::array()) {
    auto r = Call(name, std::move(args));
    return r.ok() ? "" : r.error().Text();
  }

  // A new vault (plain files off) open in window 1, settled.
  std::shared_ptr<reconcile::Coordinator> OpenEmpty(const std::string& name) {
    // The runtime comes back before its coordinator is ready, hence the two waits: one for the
    // coordinator, one for it to settle. Without them a test could act on a vault still loading.
    auto rt = Svc().opening().OpenPath({1}, MadeVault(name));
    EXPECT_TRUE(rt.ok());
    auto got = (*rt)->WaitCoordinator(60s);
    EXPECT_NE(got.coord, nullptr) << got.reason;
    EXPECT_TRUE(got.coord->WaitSettled());
    return got.coord;
  }

  appshell::Bindings b_;
};

TEST_F(MaintenanceTest, PlainFilesOnWriteEveryNoteAndOffCleansUp) {
  auto c = OpenEmpty("Notes");
  ASSERT_FALSE(c->plain_files().PlainFiles());
  EXPECT_EQ(*Call("PlainFiles"), false);
  constexpr int kNotes = 1000;
  for (int i = 0; i < kNotes; ++i) {
    ASSERT_TRUE(c->edits()
                    .CreateNote("n/" + std::to_string(i) + ".md", "# " + std::to_string(i) + "\n")
                    .ok());
  }
  // With the mode off a note lives in the vault's store alone, so creating it leaves no file.
  EXPECT_FALSE(fs::exists(c->Root() + "/n/0.md"));

  events_.Clear();
  ASSERT_TRUE(Call("SetPlainFiles", Json::array({true})).ok());
  EXPECT_GE(events_.Count("vault:changed"), 1);
  for (int i = 0; i < kNotes; ++i) {
    auto text = base::ReadFile(c->Root() + "/n/" + std::to_string(i) + ".md");
    ASSERT_TRUE(text.ok()) << i;
    // The text is searched, not compared whole, so the file may hold more than the note's body.
    // The line break closes the number: "# 1\n" is not found in note 10, whose line is "# 10\n".
    EXPECT_NE(text->find("# " + std::to_string(i) + "\n"), std::string::npos);
  }
  Json plan = *Call("PlanPlainFiles");
  // All 1000 files already match their notes, so the plan has no path left to list.
  EXPECT_EQ(plan["inStep"], kNotes);
  EXPECT_EQ(plan["paths"], Json::array());

  // Removing the files is refused while they are on; off is refused while a note's store copy
  // cannot be read, since its file is then the only one.
  EXPECT_EQ(ErrorOf("RemovePlainFiles"),
            "reconcile: plaintext files are enabled; turn them off first");
  // Marks one note of the 1000 as unreadable in the store, which is the "1 note(s)" of the refusal
  // below. Clearing the set afterwards lets the same call succeed.
  Inside(*c).engine().absorbing().SetQuarantined({{"n/1.md", *c->notes().NoteIDForPath("n/1.md")}});
  events_.Clear();
  EXPECT_THAT(ErrorOf("SetPlainFiles", Json::array({false})),
              ::testing::HasSubstr("1 note(s) cannot be read from the store"));
  // The refusal comes before anything is switched: the mode is still on.
  EXPECT_EQ(*Call("PlainFiles"), true);
  Inside(*c).engine().absorbing().SetQuarantined({});
  ASSERT_TRUE(Call("SetPlainFiles", Json::array({false})).ok());

  // A file whose text no note holds is set aside before it goes.
  std::ofstream(c->Root() + "/n/2.md") << "written by hand after the mode went off\n";
  events_.Clear();
  Json removed = *Call("RemovePlainFiles");
  // The file set aside counts as removed too: 1000 removed, 1 of them set aside, not 999 and 1.
  EXPECT_EQ(removed["removed"], kNotes);
  EXPECT_EQ(removed["setAside"], 1);
  EXPECT_FALSE(fs::exists(c->Root() + "/n/0.md"));
  // The copy keeps its path relative to the vault, n/2.md, below the salvage folder.
  EXPECT_TRUE(fs::exists(c->Root() + "/.tavry/salvage/files/n/2.md"));
  EXPECT_GE(events_.Count("vault:changed"), 1);
  // The watcher's own news of the removal first: it tells of the tree once the tree was quiet.
  EXPECT_TRUE(reconcile::Eventually([&] { return events_.Count("vault:changed") >= 2; }));
  // Cleared only after the second event has come; a late one from the first removal would
  // otherwise be counted against the empty removal below.
  events_.Clear();
  EXPECT_EQ((*Call("RemovePlainFiles"))["removed"], 0);
  EXPECT_EQ(events_.Count("vault:changed"), 0) << "removing nothing sends nothing";
}

TEST_F(MaintenanceTest, WithoutAVault) {
  // The call itself succeeds: the reason stands in the record's "error" field, and the other
  // fields are present with empty values.
  EXPECT_EQ(*Call("CheckVault"), Json({{"checked", false},
                                       {"error", app::kNoVaultOpen},
                                       {"notes", 0},
                                       {"files", 0},
                                       {"findings", Json::array()},
                                       {"repairable", 0},
                                       {"nodeAudited", false}}));
  EXPECT_EQ(*Call("PlainFiles"), true);
  EXPECT_EQ(*Call("PlainFilesAvailable"), true);
  EXPECT_EQ(*Call("HistoryPolicy"), Json({{"thin", false}, {"days", 0}}));
  // Unlike the check, these have no empty answer to give, so the call fails with the reason.
  for (const char* name : {"RepairVault", "PlanPlainFiles", "VaultProperties", "ExportVault"}) {
    EXPECT_EQ(ErrorOf(name), app::kNoVaultOpen) << name;
  }
  EXPECT_EQ(ErrorOf("VaultProtectionPolicy"), kSyncNotAvailable);
  EXPECT_EQ(ErrorOf("SetVaultProtectionPolicy", Json::array({true})), kSyncNotAvailable);
  EXPECT_EQ(ErrorOf("SyncNow"), kSyncNotAvailable);
  // The mailbox was woken although SyncNow was refused, so the wake does not depend on an open
  // vault.
  EXPECT_EQ(identity_->mailbox_now, 1) << "sync now wakes the person mailbox first";
}

TEST_F(MaintenanceTest, MethodsOfAnOpenVault) {
  auto ops = std::make_shared<CountingOps>();
  // Set before the vault opens, so that the rounds its opening asks for go to the counter as well.
  Svc().SetVaultOps(ops);
  auto c = OpenEmpty("Notes");
  ASSERT_TRUE(c->edits().CreateNote("a.md", "# A\n").ok());

  // One digit short, 33 characters because of the leading space, and the right length with
  // characters that are not hex: neither trimming nor a length check alone would refuse all three.
  for (const std::string& id :
       {std::string(31, 'a'), " " + std::string(32, 'a'), std::string(32, 'x')}) {
    EXPECT_EQ(ErrorOf("KeepNodeOnlyRecords", Json::array({id})), "not a document id: " + id);
  }
  // This id is well formed, so it passes the check above and is refused for the document it names.
  EXPECT_EQ(ErrorOf("KeepNodeOnlyRecords", Json::array({vsync::NoteHex(vsync::kHomeManifestID)})),
            "a membership document's refused changes can be rejected, not kept");
  // The identity made at the first start signs; a statement the document does not record
  // changes nothing.
  EXPECT_EQ(ErrorOf("ConfirmMembershipStatement", Json::array({"", "revocation", "ab"})), "");
  // The open vault's own check and repair: nothing wrong, no node to audit.
  Json checked = *Call("CheckVault");
  EXPECT_EQ(checked["checked"], true) << checked.dump();
  EXPECT_EQ(checked["repairable"], 0) << checked.dump();
  EXPECT_EQ(checked["nodeAudited"], false);
  Json repaired = *Call("RepairVault");
  EXPECT_TRUE(repaired["attempted"].empty()) << repaired.dump();
  EXPECT_TRUE(repaired["failed"].empty()) << repaired.dump();
  EXPECT_EQ(ErrorOf("SetHistoryPolicy", Json::array({true, -1})),
            "reconcile: a history window cannot be negative");
  ASSERT_TRUE(Call("SetHistoryPolicy", Json::array({true, 14})).ok());
  EXPECT_EQ(*Call("HistoryPolicy"), Json({{"thin", true}, {"days", 14}}));
  EXPECT_EQ((*Call("VaultProtectionPolicy"))["required"], false);

  Json props = *Call("VaultProperties");
  EXPECT_EQ(props["name"], "Notes");
  EXPECT_EQ(props["moveChoosable"], true);
  EXPECT_EQ(props["cloudURL"], c->sync().cloud().CloudURL());
  ASSERT_EQ(props["devices"].size(), 1u);
  EXPECT_EQ(props["devices"][0]["isSelf"], true);
  EXPECT_EQ(props["devices"][0]["platform"], "Linux");
  EXPECT_GT(props["historyBytes"].get<int64_t>(), 0);

  // The export: cancelled in the dialog, then saved where the user chose.
  std::string chosen;
  appshell::DialogOptions shown;
  // Stands in for the user: it notes what the dialog was asked to show and answers `chosen`, which
  // is read at each call. Empty means cancelled.
  SetSaveCopyDialog([&](const appshell::DialogOptions& o) -> base::Result<std::string> {
    shown = o;
    return chosen;
  });
  EXPECT_EQ(*Call("ExportVault"), Json::object());
  EXPECT_EQ(shown.title, "Save a copy of my notes");
  EXPECT_THAT(shown.suggested_name,
              ::testing::MatchesRegex("Notes [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{4}\\.zip"));
  chosen = (root_ / "out.zip").string();
  // The figures are those CountingOps::ExportZip makes up, with the chosen path handed through; no
  // archive is written.
  EXPECT_EQ(*Call("ExportVault"), Json({{"path", chosen},
                                        {"notes", 2},
                                        {"assets", 0},
                                        {"bytes", 10},
                                        {"threads", 0},
                                        {"shared", false}}));

  // The note's flush timer may still tell the window of its change as the round is asked for.
  events_.Clear();
  ASSERT_TRUE(Call("SyncNow").ok());
  EXPECT_EQ(ops->Rounds("Sync now"), 1);
  // Contains asks for at least one such event, Each forbids any other kind.
  EXPECT_THAT(events_.Names(1), ::testing::AllOf(::testing::Contains("vault:changed"),
                                                 ::testing::Each("vault:changed")));
}

TEST_F(MaintenanceTest, PropertiesOfAVaultWhoseHistoryDidNotOpen) {
  std::string root = MadeVault("Broken");
  // Damaged before the opening, so the folder still opens as a vault while its coordinator fails
  // to start.
  std::ofstream(root + "/.tavry/keyring.json") << "{not a keyring";
  auto rt = Svc().opening().OpenPath({1}, root);
  ASSERT_TRUE(rt.ok());
  (*rt)->CoordReady().Wait();
  ASSERT_FALSE((*rt)->CoordinatorError().empty());
  Json props = *Call("VaultProperties");
  EXPECT_EQ(props["connected"], false);
  EXPECT_EQ(props["devices"], Json::array());
  // With no coordinator to ask, the address is this device's default node.
  EXPECT_EQ(props["cloudURL"], CloudUrl());
  EXPECT_EQ(*Call("CheckVault"), Json({{"checked", false},
                                       {"error", (*rt)->CoordinatorError()},
                                       {"notes", 0},
                                       {"files", 0},
                                       {"findings", Json::array()},
                                       {"repairable", 0},
                                       {"nodeAudited", false}}));
}

TEST_F(MaintenanceTest, SyncFollowsTheApplicationsActivity) {
  auto ops = std::make_shared<CountingOps>();
  Svc().SetVaultOps(ops);
  OpenEmpty("Notes");
  Svc().sync().SetSyncActive(true);
  Svc().sync().SetSyncActive(true);
  // Two active signals give one round, while each inactive signal below gives its own: the
  // foreground ends at 2 and the background at 2.
  EXPECT_EQ(ops->WaitRounds("the foreground", 1), 1);
  Svc().sync().SetSyncActive(false);
  Svc().sync().SetSyncActive(false);
  EXPECT_EQ(ops->WaitRounds("the background", 2), 2);
  Svc().sync().SetSyncActive(true);
  EXPECT_EQ(ops->WaitRounds("the foreground", 2), 2);
  // WaitRounds returns as soon as the count is reached, so a surplus round would go unseen; the
  // pause gives it time to show.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ops->Rounds("the foreground"), 2) << "two active signals in a row start one round";
  EXPECT_EQ(Svc().holds().Holds().rounds, 0) << "every background round gave its hold back";
  EXPECT_GE(identity_->mailbox_wakes, 3);

  ASSERT_TRUE(Call("SetPushEnabled", Json::array({false})).ok());
  // The stored flag is the inverse of the argument: enabling false is saved as no_push true.
  EXPECT_TRUE(LoadAppConfig().no_push);
  EXPECT_EQ(*Call("PushEnabled"), false);
  ASSERT_TRUE(Call("SetPushEnabled", Json::array({true})).ok());
  EXPECT_EQ(*Call("PushEnabled"), true);
}

}  // namespace
}  // namespace tavry
