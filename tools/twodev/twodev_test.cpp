// The program against the dev node over TLS: a clean node lets B read every note A wrote, run
// after run; a node that keeps nothing shows as notes B cannot read, and a failing exit.
#include "twodev/twodev.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/fs.h"
#include "devnode/devnode_process_test_util.h"
#include "membership/device_keys.h"
#include "membership/manifest_read.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/vault/home_rights.h"
#include "people/vault_people.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/folder_version.h"
#include "twodev/device.h"
#include "twodev/people.h"
#include "twodev/program_run_test_util.h"
#include "vident/identity.h"
#include "vident/roots.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_rendezvous.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::twodev {
namespace {

using ::testing::HasSubstr;

// Both runs share one --dir, so the second opens the devices the first one made. Its round brings
// B just the 5 new notes, while the comparison covers the whole vault: 30 + 5 = 35. A loss among
// the older notes would therefore show in the second run too.
TEST(TwoDev, BReadsWhatAWroteRunAfterRun) {
  wsconn::TestPki pki;
  // The node's TLS arguments come from the test's own PKI, so the program has to be told of that
  // CA before it first dials the node.
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  devnode::testing::DevNode node(devnode::testing::TlsArgs(pki));
  ASSERT_TRUE(node.ready());
  const std::string where = "--node " + node.Address("tls") + " --dir " + pki.dir + "/devices";

  Ran first = RunProgram(where + " --notes 30 --size 2000");
  EXPECT_EQ(first.exit, 0) << first.out;
  EXPECT_THAT(first.out, HasSubstr("B's round took in 30; 0 of 30 note(s) differ on B"));
  Ran second = RunProgram(where + " --notes 5");
  EXPECT_EQ(second.exit, 0) << second.out;
  EXPECT_THAT(second.out, HasSubstr("B's round took in 5; 0 of 35 note(s) differ on B"));
  unsetenv("TAVRY_CLOUD_CA");
}

// A still writes its 3 notes and B still runs its round, but the node was started to forget what
// it is given. Notes that B lacks are lines of the report and not an error, so the run gets as far
// as the summary, and the exit is 1.
TEST(TwoDev, ANodeThatKeepsNothingShowsAsNotesBCannotRead) {
  wsconn::TestPki pki;
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  std::vector<std::string> args = devnode::testing::TlsArgs(pki);
  args.push_back("--forget-puts");
  devnode::testing::DevNode node(args);
  ASSERT_TRUE(node.ready());
  Ran ran =
      RunProgram("--node " + node.Address("tls") + " --dir " + pki.dir + "/devices --notes 3");
  EXPECT_EQ(ran.exit, 1) << ran.out;
  EXPECT_THAT(ran.out, HasSubstr("3 of 3 note(s) differ on B"));
  EXPECT_THAT(ran.out, HasSubstr("B cannot read it"));
  unsetenv("TAVRY_CLOUD_CA");
}

// "make" gives two stamped vault folders with plain files on whose stores hold one home document
// in which each device's key is believed for the user that the one identity written into both
// settings folders gives in the vault, as the program derives it; a second make refuses.
TEST(TwoDev, MakeFoundsTheHomeDocumentInBothStores) {
  wsconn::TestPki pki;  // a folder of the test's own
  const std::string dir = pki.dir + "/devices";
  // Two settings folders for one person: "make" writes the identity into each, so that two runs of
  // the program can each have a folder of their own.
  const std::string settings[] = {pki.dir + "/config-a/tavry", pki.dir + "/config-b/tavry"};
  Ran made =
      RunProgram("make --dir " + dir + " --identity " + settings[0] + " --identity " + settings[1]);
  ASSERT_EQ(made.exit, 0) << made.out;
  auto roots = base::ReadFile(settings[0] + "/user.json");
  ASSERT_TRUE(roots.ok()) << roots.error().Text();
  auto copied = base::ReadFile(settings[1] + "/user.json");
  ASSERT_TRUE(copied.ok()) << copied.error().Text();
  // What has to agree is the primary root parsed from each user.json, because the user checked
  // further down is derived from it.
  const vident::Root person = vident::ParseRoots(*roots).value().roots.Primary();
  EXPECT_TRUE(vident::ParseRoots(*copied).value().roots.Primary() == person);
  // Both device files are read before either store is checked, since each store has to believe
  // both devices: two stores times two keys gives four checks.
  std::vector<vsync::DeviceFile> files;
  for (const char* name : {"a", "b"}) {
    auto file = ReadDeviceFile(dir + "/" + name);
    ASSERT_TRUE(file.ok()) << file.error().Text();
    files.push_back(*std::move(file));
  }
  for (const char* name : {"a", "b"}) {
    const std::string folder = dir + "/" + name;
    auto version = reconcile::ReadVaultVersion(folder + "/.tavry");
    ASSERT_TRUE(version.ok() && version->present) << folder;
    EXPECT_TRUE(reconcile::LoadPlainFiles(folder)) << folder;
    auto device = Device::Open(folder, {});
    ASSERT_TRUE(device.ok()) << device.error().Text();
    auto doc = (*device)->store().Load(vsync::kHomeManifestID);
    ASSERT_TRUE(doc.ok()) << doc.error().Text();
    const membership::Membership home = membership::ReadMembership(*doc);
    // The key table is built from the loaded home document and the rules read out of it, so a key
    // found here is believed on the strength of what this one store holds.
    const membership::DeviceKeyTable keys =
        membership::BuildDeviceKeys(home, membership::rights::RuleTableOf(home, {}), {});
    // The user comes from the person's root together with the vault id in this device's key ring.
    // Both folders must give the same user, or the comparison below fails for one of them.
    const vident::User user = vident::DeriveUser(person, (*device)->ring().vault_id(), /*epoch=*/0);
    for (const vsync::DeviceFile& f : files) {
      const membership::DeviceKey* key = keys.Find(f.device_id);
      ASSERT_NE(key, nullptr) << folder << " does not believe " << base::Hex(f.device_id);
      EXPECT_EQ(key->key, f.SigningKey()->pub);
      // The three-iterator form of std::equal reads as many bytes from user.id as key->user holds,
      // so the id must be at least that long.
      EXPECT_TRUE(std::equal(key->user.begin(), key->user.end(), user.id.bytes.begin()));
      EXPECT_FALSE(key->revoked);
    }
  }
  // One --identity is enough here because one person may share it between both runs. The command
  // line is valid, so the exit is 1 for a failed make and not the 2 that a bad command line gets.
  Ran again = RunProgram("make --dir " + dir + " --identity " + settings[0]);
  EXPECT_EQ(again.exit, 1);
  EXPECT_THAT(again.out, HasSubstr("already holds a vault"));
}

// A's vault and B's member copy at a role, as two runs of the program open them: B's first open
// takes up the admission the link gave, and B's copy then says B is a member at the role; once
// B's home document reaches A's device (merged here as a round would bring it), A's people view
// lists B at the role. What people are called travels in the profiles, with a round.
class TwoPeople : public ::testing::Test {
 protected:
  // Member initializers run before this body, so pki already has its CA path when the variable is
  // set. The destructor body in turn runs before pki is destroyed.
  TwoPeople() { setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1); }
  ~TwoPeople() override { unsetenv("TAVRY_CLOUD_CA"); }

  // `more` is appended as it is, so a caller has to start it with a space, as in " --name Bea".
  Ran Make(const std::string& role, const std::string& more = "") {
    return RunProgram("make --people " + role + " --node " + node.Address("tls") + " --dir " + dir +
                      " --identity " + settings[0] + " --identity " + settings[1] + more);
  }
  // pki must stay the first member: node, dir and settings are all initialized from it, and
  // members are destroyed in reverse order, so it also outlives the node.
  wsconn::TestPki pki;
  devnode::testing::DevNode node{devnode::testing::TlsArgs(pki)};
  const std::string dir = pki.dir + "/people";
  const std::string settings[2] = {pki.dir + "/config-a/tavry", pki.dir + "/config-b/tavry"};
};

// The result points into `view`, so the view has to outlive it and stay unchanged. It is null when
// no member has the id, which callers check before they read the role.
const membership::MemberInfo* MemberIn(const membership::VaultPeopleView& view,
                                       const std::string& id) {
  for (const membership::MemberInfo& m : view.members) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

TEST_F(TwoPeople, BsCopyOpensAsAMemberAtTheRoleOnBothDevices) {
  ASSERT_TRUE(node.ready());
  Ran made = Make("commenter", " --name Bea");
  ASSERT_EQ(made.exit, 0) << made.out;
  // The admission file is the sign that B has not opened the copy yet: it is there after "make"
  // and gone once B's vault has been opened and closed.
  const std::string admission = dir + "/b/.tavry/admission.json";
  EXPECT_TRUE(base::Lstat(admission).ok());
  EXPECT_TRUE(reconcile::LoadPlainFiles(dir + "/b"));
  {
    // B's copy names the buckets A's devices sync through: the link carried the bucket-admin key
    // A's home document publishes.
    auto owner = Device::Open(dir + "/a", {});
    // `owner` ends with this block, before OpenAs opens the same folder further down.
    ASSERT_TRUE(owner.ok()) << owner.error().Text();
    auto device = ReadDeviceFile(dir + "/b");
    ASSERT_TRUE(device.ok()) << device.error().Text();
    const membership::HeldKeys held = membership::LoadScopeKeys(dir + "/b/.tavry", *device);
    // B's held keys are looked up by the vault id from A's ring, so finding an entry also shows
    // that B's copy belongs to A's vault and not to a new one.
    auto home = held.find((*owner)->ring().vault_id());
    ASSERT_NE(home, held.end());
    // The admin pair is derived again from A's vault master, and its public half is what B's copy
    // must hold.
    const vsync::AdminKeyPair admin = vsync::AdminKeyFrom(*(*owner)->ring().Master());
    EXPECT_EQ(home->second.bucket_admin, std::vector<uint8_t>(admin.pub.begin(), admin.pub.end()));
    EXPECT_EQ(home->second.bucket_admin_from, 0);
  }

  // Both outlive the block in which B's vault is open. The shared pointer keeps B's home document
  // readable after that vault is closed, for the merge into A's.
  std::string b_id;
  std::shared_ptr<const crdt::Doc> bs_home;
  {
    auto b = OpenAs(dir + "/b", settings[1]);
    ASSERT_TRUE(b.ok()) << b.error().Text();
    reconcile::Coordinator& vault = *b->vault;
    const membership::VaultPeopleView view = membership::People(vault).VaultPeople();
    EXPECT_EQ(view.my_role, "commenter");
    b_id = membership::HomeRights::Of(vault)->Identity()->user.id.Hex();
    const membership::MemberInfo* me = MemberIn(view, b_id);
    ASSERT_NE(me, nullptr) << "B's people view does not list B";
    EXPECT_TRUE(me->is_self);
    auto home = vault.records().PeekManifest();
    ASSERT_TRUE(home.ok()) << home.error().Text();
    bs_home = *home;
    ASSERT_TRUE(vault.Close().ok());
  }
  EXPECT_FALSE(base::Lstat(admission).ok());

  auto a = OpenAs(dir + "/a", settings[0]);
  ASSERT_TRUE(a.ok()) << a.error().Text();
  reconcile::Coordinator& vault = *a->vault;
  // No round runs in this test, so what A's view says of B further down can come only from the
  // document merged here.
  ASSERT_TRUE(vault.records()
                  .EditManifest([&](crdt::Doc& doc) -> base::Result<bool> {
                    TAVRY_RETURN_IF_ERROR(doc.Merge(*bs_home));
                    return true;
                  })
                  .ok());
  const membership::VaultPeopleView view = membership::People(vault).VaultPeople();
  EXPECT_EQ(view.my_role, "owner");
  const membership::MemberInfo* bea = MemberIn(view, b_id);
  ASSERT_NE(bea, nullptr) << "A's people view does not list B";
  EXPECT_EQ(bea->role, "commenter");
  EXPECT_FALSE(bea->is_self);
  EXPECT_NE(membership::HomeRights::Of(vault)->Identity()->user.id.Hex(), b_id);
  ASSERT_TRUE(vault.Close().ok());
}

// Rounds of both vaults at the node until `done` holds, for up to a minute; whether it did.
bool RoundsUntil(const std::vector<OpenVault*>& vaults, const std::function<bool()>& done) {
  // `done` is asked before the first round, so a condition that already holds costs none. The time
  // is checked between passes, so a slow pass can run past the minute. A steady clock keeps the
  // limit independent of changes to the system time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Vaults take their rounds in the order given. With {A, B}, a note from A can reach B within
    // one pass, while an edit from B has to wait for A's round in the next. Errors are dropped
    // because `done` alone decides the outcome.
    for (OpenVault* v : vaults) {
      (void)v->vault->sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false);
    }
  }
  return true;
}

// A file that is missing or cannot be read counts as not holding the text, so this can be polled
// before the note has arrived.
bool FileHolds(const std::string& path, const std::string& text) {
  auto read = base::ReadFile(path);
  return read.ok() && read->find(text) != std::string::npos;
}

// Each person's vault believes the other's device from the rounds alone: A's note reaches B's
// file, and B's edit (B a writer) reaches A's, with nothing left held on either side.
TEST_F(TwoPeople, EachPersonsEditsReachTheOthersFileThroughTheNode) {
  ASSERT_TRUE(node.ready());
  Ran made = Make("writer", " --name Bea");
  ASSERT_EQ(made.exit, 0) << made.out;
  auto a = OpenAs(dir + "/a", settings[0]);
  ASSERT_TRUE(a.ok()) << a.error().Text();
  auto b = OpenAs(dir + "/b", settings[1]);
  ASSERT_TRUE(b.ok()) << b.error().Text();
  // Both vaults need the node's address before the first round, and it is set on each of them
  // after opening.
  for (OpenVault* v : {&*a, &*b}) v->vault->sync().cloud().SetCloudURL(node.Address("tls"));

  ASSERT_TRUE(a->vault->edits().CreateNote("Plan.md", "Ann's plan\n").ok());
  EXPECT_TRUE(RoundsUntil({&*a, &*b}, [&] { return FileHolds(dir + "/b/Plan.md", "Ann's plan"); }))
      << "A's note never reached B's file";
  // B edits the note under the path it arrived at, so the wait above has to come first. The wait
  // below looks for "Bea's step" because A's file already holds the first line.
  ASSERT_TRUE(b->vault->edits().SetNoteBody("Plan.md", "Ann's plan\nBea's step\n").ok());
  EXPECT_TRUE(RoundsUntil({&*a, &*b}, [&] { return FileHolds(dir + "/a/Plan.md", "Bea's step"); }))
      << "B's edit never reached A's file";
  EXPECT_TRUE(RoundsUntil({&*a, &*b}, [&] {
    return reconcile::Inside(*a->vault).docs().questions().HeldChanges().empty() &&
           reconcile::Inside(*b->vault).docs().questions().HeldChanges().empty();
  })) << "changes are still held";
  // Neither dials the other person's device, which would refuse it: their rounds succeed.
  for (OpenVault* v : {&*a, &*b}) {
    // RoundsUntil throws away what its rounds return, so a round that fails is noticed here.
    const base::Result<void> round =
        v->vault->sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false);
    EXPECT_TRUE(round.ok()) << round.error().Text();
  }
  ASSERT_TRUE(b->vault->Close().ok());
  ASSERT_TRUE(a->vault->Close().ok());
}

// The order of the three attempts matters. The first fails at B's link, when A's vault has already
// been made, and the last relies on that: "b" is still no vault folder, so its "already holds a
// vault" comes from "a".
TEST_F(TwoPeople, RefusalsLeaveNoCopyOfB) {
  ASSERT_TRUE(node.ready());
  Ran no_role = Make("Owner");
  EXPECT_EQ(no_role.exit, 1);
  EXPECT_THAT(no_role.out, HasSubstr("twodev: the link for B: "));
  EXPECT_THAT(no_role.out, HasSubstr("is not a role"));
  EXPECT_FALSE(reconcile::IsVaultFolder(dir + "/b"));

  // This attempt uses a folder of its own, "/one", so that the vault left in the fixture's folder
  // cannot be the reason for the refusal. No vault in "/one/a" shows that the identities are
  // compared before A's is made.
  Ran one = RunProgram("make --people reader --node " + node.Address("tls") + " --dir " + pki.dir +
                       "/one --identity " + settings[0] + " --identity " + settings[0]);
  EXPECT_EQ(one.exit, 1);
  EXPECT_THAT(one.out, HasSubstr("twodev: A and B need settings folders of their own"));
  EXPECT_FALSE(reconcile::IsVaultFolder(pki.dir + "/one/a"));

  Ran again = Make("reader");
  EXPECT_EQ(again.exit, 1);
  EXPECT_THAT(again.out, HasSubstr("already holds a vault"));
}

// The entries of a folder; 0 while it does not exist.
int EntriesIn(const std::string& dir) {
  // With an error code the iterator does not throw: a missing folder gives 0, and an error on the
  // way ends the loop with the count so far. The folder may be filling up meanwhile, so the number
  // holds for that moment only.
  std::error_code err;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, err);
       !err && it != std::filesystem::directory_iterator(); it.increment(err)) {
    ++n;
  }
  return n;
}

TEST(TwoDev, ADeviceKilledInTheMiddleOfItsPullCatchesUpOnTheNextRun) {
  // There must be enough notes, at 4000 bytes each, for B's round to be still under way when the
  // poll below sees its first one.
  constexpr int kNotes = 300;
  wsconn::TestPki pki;
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  devnode::testing::DevNode node(devnode::testing::TlsArgs(pki));
  ASSERT_TRUE(node.ready());
  const std::string devices = pki.dir + "/devices";
  // The program is spawned directly because the test needs its pid to kill it. argv points into
  // these strings, so `args` must not change until the spawn is done.
  std::vector<std::string> args = {TAVRY_TWODEV, "--node",  node.Address("tls"),    "--dir",
                                   devices,      "--notes", std::to_string(kNotes), "--size",
                                   "4000"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Descriptor 1 of the child goes to /dev/null, while its error output stays visible in the
  // test's log.
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns an error number and not -1, so success is 0. Passing environ hands the
  // child the CA set above.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&quiet);
  // B's notes appear in its store only while its round takes them in.
  const std::string b_notes = devices + "/b/.tavry/sync/docs";
  int held = 0;
  bool ended = false;
  // `held` keeps the first count that is not 0. Once the child has ended, the loop stops before
  // counting again, so `held` stays 0 and the assertion below fails. 60000 waits of 1 ms make the
  // limit at least a minute.
  for (int i = 0; i < 60000 && !ended && (held = EntriesIn(b_notes)) == 0; ++i) {
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A child that waitpid has already collected must not be signalled, since its pid may belong to
  // another process by then. Otherwise the second waitpid blocks until the child is really gone,
  // so that nothing writes to the folders during the count and the next run.
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_GT(held, 0) << "B took in no note before it ended or a minute passed";
  // The folder is counted again because more notes may have landed between the poll and the kill.
  // A count of 40 means the pull was cut short; 300 would mean there was nothing left to catch up
  // on.
  ASSERT_LT(EntriesIn(b_notes), kNotes) << "B's round ended before it was killed";

  // With --notes 0 this run adds nothing, so the 300 notes compared are those of the killed run,
  // which had written them all on A before B's round began.
  Ran next = RunProgram("--node " + node.Address("tls") + " --dir " + devices + " --notes 0");
  EXPECT_EQ(next.exit, 0) << next.out;
  EXPECT_THAT(next.out, HasSubstr("0 of 300 note(s) differ on B"));
  unsetenv("TAVRY_CLOUD_CA");
}

TEST(TwoDev, BadCommandLinesAreRefused) {
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  // The limits in the messages are those of the header: 100001 is one above kMaxNotes, and 8388608
  // is 8 << 20. Some rows break more than one rule and so fix which is reported: an empty role is
  // named before the missing --node and --identity.
  const Case cases[] = {
      {{"--dir", "d"}, "twodev: --node names the relay node to sync through"},
      {{"--node", "n"}, "twodev: --dir names the folder of the two devices"},
      {{"--node", "n", "--dir", "d", "--notes", "100001"},
       "twodev: --notes needs a number up to 100000, not \"100001\""},
      {{"--node", "n", "--dir", "d", "--size", "-1"},
       "twodev: --size needs a number up to 8388608, not \"-1\""},
      {{"--node", "n", "--dir"}, "twodev: --dir needs a value"},
      {{"--wipe", "x"}, "twodev: unknown flag --wipe"},
      {{"make", "--dir", "d"},
       "twodev: --identity names a settings folder the program runs read their identity from"},
      {{"--node", "n", "--dir", "d", "--identity", "c"}, "twodev: unknown flag --identity"},
      {{"make", "--people", "reader", "--dir", "d", "--identity", "a", "--identity", "b"},
       "twodev: --node names the relay node to sync through"},
      {{"make", "--people", "", "--dir", "d"}, "twodev: --people needs B's role"},
      {{"make", "--name", "Bea", "--dir", "d", "--identity", "a"},
       "twodev: --name names B, so it goes with --people"},
      {{"--node", "n", "--dir", "d", "--people", "reader"}, "twodev: unknown flag --people"},
      {{"--share-folder", "--node", "n", "--dir", "d", "--notes", "3"},
       "twodev: --share-folder writes notes of its own, so it takes no --notes or --size"},
      {{"make", "--share-folder", "--dir", "d"}, "twodev: unknown flag --share-folder"},
  };
  for (const Case& c : cases) {
    base::Result<Options> parsed = ParseOptions(c.args);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().Text(), c.error);
  }
  // One case goes through the program itself: a refused command line exits with 2, which sets it
  // apart from the 1 of a run that failed or found differing notes.
  EXPECT_EQ(RunProgram("--dir d").exit, 2);
}

}  // namespace
}  // namespace tavry::twodev
