#include "reconcile/authority/scope_authorizer.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/mutex.h"
#include "reconcile/authority/authority_test_util.h"
#include "reconcile/authority/lab_node_test_util.h"
#include "vlog/vlog.h"
#include "vsync/bucketsync/bucket_sync.h"

namespace tavry::reconcile {
namespace {

using testing::Arrival;
using testing::AuthorityLab;
using testing::LabJudge;
using testing::Part;
using testing::VerdictName;
using vsync::Verdict;

struct Row {
  const char* name;
  std::vector<Arrival> before;  // taken in (and retried) first
  Arrival change;
  Verdict want;
};

std::vector<Row> Rows(const AuthorityLab& lab) {
  const auto& n = lab.note;
  std::vector<Row> rows;
  auto add = [&](const char* name, std::vector<Arrival> before, Arrival change, Verdict want) {
    rows.push_back({name, std::move(before), std::move(change), want});
  };
  add("forger as Olga on her device", {},
      lab.Change(lab.forger.device, lab.olga.user, n, Part::kBody), Verdict::kRefuse);
  add("forger with a made-up device", {}, lab.Change(lab.made_up, lab.forger.user, n, Part::kBody),
      Verdict::kHold);
  vsync::UserID16 nobody{};
  nobody.fill(0x77);
  add("an unknown user on a note signed elsewhere", {},
      lab.Change(lab.made_up, nobody, lab.elsewhere, Part::kBody), Verdict::kHold);
  add("Rita on the body", {}, lab.Change(lab.rita.device, lab.rita.user, n, Part::kBody),
      Verdict::kRefuse);
  add("Cleo on comments", {}, lab.Change(lab.cleo.device, lab.cleo.user, n, Part::kComments),
      Verdict::kAllow);
  add("Cleo on the body", {}, lab.Change(lab.cleo.device, lab.cleo.user, n, Part::kBody),
      Verdict::kRefuse);
  add("Will's revoked phone", {}, lab.Change(lab.will_phone, lab.will.user, n, Part::kBody),
      Verdict::kRefuse);
  add("Will through a device whose box forger signed", {},
      lab.Change(lab.will_unboxed, lab.will.user, n, Part::kBody), Verdict::kHold);
  add("Will's laptop under a signature of another key", {},
      lab.Change(lab.will.device, lab.will.user, n, Part::kBody, {}, "", &lab.forger.device.keys),
      Verdict::kRefuse);
  add("Will's laptop", {}, lab.Change(lab.will.device, lab.will.user, n, Part::kBody),
      Verdict::kAllow);
  add("Will where the folder rules make him a reader", {},
      lab.Change(lab.will.device, lab.will.user, lab.ruled, Part::kBody), Verdict::kRefuse);
  add("Will where the rules cannot place the note's folder yet", {},
      lab.Change(lab.will.device, lab.will.user, lab.unplaced, Part::kBody), Verdict::kHold);
  add("Rita where the folder rules make her a writer", {},
      lab.Change(lab.rita.device, lab.rita.user, lab.ruled, Part::kBody), Verdict::kAllow);
  add("Rita where the rules cannot place the note's folder yet", {},
      lab.Change(lab.rita.device, lab.rita.user, lab.unplaced, Part::kBody), Verdict::kHold);
  add("Remy inside the cutoff", {lab.olga_over_remy}, lab.remy_early, Verdict::kAllow);
  add("Remy outside the cutoff",
      {lab.remy_early, lab.olga_over_remy, lab.dora_early, lab.olga_over_dora}, lab.remy_late,
      Verdict::kRefuse);
  add("Remy with the cutoff's heads not here", {}, lab.remy_early, Verdict::kHold);
  // Nothing records it yet as it arrives, and it is the whole frontier: it is inside.
  add("Remy's change that is itself his cutoff's head", {}, lab.remy_last, Verdict::kAllow);
  add("Rex under a cutoff that does not verify", {},
      lab.Change(lab.rex.device, lab.rex.user, n, Part::kBody), Verdict::kHold);
  add("Dora's earlier change others built on",
      {lab.remy_early, lab.olga_over_remy, lab.olga_over_dora}, lab.dora_early, Verdict::kAllow);
  add("Dora's new change as a reader",
      {lab.remy_early, lab.olga_over_remy, lab.dora_early, lab.olga_over_dora}, lab.dora_late,
      Verdict::kRefuse);
  add("Lou, joined by a link in time", {}, lab.Change(lab.lou.device, lab.lou.user, n, Part::kBody),
      Verdict::kAllow);
  add("Lou after the link's redeem-by time", {},
      lab.Change(lab.lou_late.device, lab.lou_late.user, n, Part::kBody), Verdict::kHold);
  add("Lou before the invitation was made", {},
      lab.Change(lab.lou_early.device, lab.lou_early.user, n, Part::kBody), Verdict::kHold);
  add("an agent under a reader ceiling", {},
      lab.Change(lab.will.device, lab.will.user, lab.read_capped, Part::kComments, {}, "agent"),
      Verdict::kRefuse);
  add("an agent under a commenter ceiling on comments", {},
      lab.Change(lab.will.device, lab.will.user, lab.comment_capped, Part::kComments, {}, "agent"),
      Verdict::kAllow);
  add("an agent under a commenter ceiling on the body", {},
      lab.Change(lab.will.device, lab.will.user, lab.comment_capped, Part::kBody, {}, "agent"),
      Verdict::kRefuse);
  return rows;
}

// Every row on Olga's device, `owner`'s and a freshly paired one: what is refused or held leaves
// the note's text as it was, also once the held changes are tried again.
TEST(AuthorityTable, EveryChangeIsJudgedByItsAuthorsStanding) {
  const AuthorityLab lab;
  const std::vector<Row> rows = Rows(lab);
  const std::pair<const char*, const testing::LabPerson*> judges[] = {
      {"Olga's device", &lab.olga}, {"owner's device", &lab.owner}, {"a fresh device", nullptr}};
  for (const auto& [judge_name, self] : judges) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(judge_name) + ": " + row.name);
      std::unique_ptr<LabJudge> judge = lab.JudgeFor(self);
      for (const Arrival& a : row.before) (void)judge->Take(a);
      (void)judge->store().ingest().Requarantine();
      const std::string before = judge->Text(row.change.key.note);
      const Verdict got = judge->Take(row.change);
      EXPECT_EQ(VerdictName(got), std::string(VerdictName(row.want)));
      if (row.want == Verdict::kAllow) continue;
      EXPECT_EQ(judge->Text(row.change.key.note), before);
      (void)judge->store().ingest().Requarantine();
      EXPECT_EQ(judge->Text(row.change.key.note), before);
    }
  }
}

// The line a refusal logs names its actual reason: a reader never removed is refused by role,
// never as a removed member without a cutoff.
TEST(AuthorityTable, ARefusalNamesItsReason) {
  const AuthorityLab lab;
  const auto user = [](const testing::LabPerson& p) { return p.hex.substr(0, 8); };
  struct Case {
    const char* name;
    std::vector<Arrival> before;
    Arrival change;
    std::string why;
  };
  const Case cases[] = {
      {"Rita on the body",
       {},
       lab.Change(lab.rita.device, lab.rita.user, lab.note, Part::kBody),
       "user " + user(lab.rita) + " is a reader here and may not write it"},
      {"Cleo on the body",
       {},
       lab.Change(lab.cleo.device, lab.cleo.user, lab.note, Part::kBody),
       "user " + user(lab.cleo) + " is a commenter here and may not write it"},
      {"Will where the folder rules make him a reader",
       {},
       lab.Change(lab.will.device, lab.will.user, lab.ruled, Part::kBody),
       "the folder rules make user " + user(lab.will) + " a reader where the note lies"},
      {"Remy outside the cutoff",
       {lab.remy_early, lab.olga_over_remy, lab.dora_early, lab.olga_over_dora},
       lab.remy_late,
       "it is not covered by user " + user(lab.remy) + "'s cutoff"},
  };
  const vlog::Level level = vlog::Current();
  vlog::SetLevel(vlog::kDebug);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.olga);
    for (const Arrival& a : c.before) (void)judge->Take(a);
    (void)judge->store().ingest().Requarantine();
    base::Mutex mu;
    std::vector<std::string> lines;
    base::SetLogSink([&](std::string_view line) {
      base::MutexLock lock(mu);
      if (line.find("[identity] refusing") != std::string_view::npos) lines.emplace_back(line);
    });
    const Verdict got = judge->Take(c.change);
    base::SetLogSink(nullptr);
    EXPECT_EQ(VerdictName(got), std::string(VerdictName(Verdict::kRefuse)));
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      EXPECT_NE(line.find(c.why), std::string::npos) << line;
      EXPECT_EQ(line.find("is removed"), std::string::npos) << line;
    }
  }
  vlog::SetLevel(level);
}

// Every row's changes at the dev node, forger's put there as she likes: a device paired afresh
// pulls them all, and what the rows refuse never reaches a note, also once held changes are
// tried again; what they allow does.
TEST(AuthorityTable, AFreshPullFromTheNodeLandsOnlyWhatIsAllowed) {
  const AuthorityLab lab;
  const std::vector<Row> rows = Rows(lab);
  testing::LabNode node(*lab.ring);
  ASSERT_TRUE(node.peer()) << node.error();
  CloudBlobPeer& peer = *node.peer();
  for (const Row& row : rows) {
    for (const Arrival& a : row.before) ASSERT_TRUE(peer.Put(a.key, a.chunk).ok());
    ASSERT_TRUE(peer.Put(row.change.key, row.change.chunk).ok());
  }
  std::unique_ptr<LabJudge> fresh = lab.JudgeFor(nullptr);
  vsync::BucketSync sync(fresh->store());
  (void)sync.SyncBlobs(peer);  // refused chunks end the ingest of their note with an error
  (void)fresh->store().ingest().Requarantine();
  // A change refused before the history built on it arrived is taken by its hash next round.
  (void)sync.SyncBlobs(peer);
  (void)fresh->store().ingest().Requarantine();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.want == Verdict::kHold) continue;  // rows that wait on others' changes may land now
    EXPECT_EQ(fresh->store().questions().Holds(row.change.key.note, {row.change.key.hash}),
              row.want == Verdict::kAllow);
  }
}

// The reading of a membership document lasts only while its revision does: a device revoked
// after its author's change was allowed writes nothing more.
TEST(AuthorityTable, ARevocationCountsFromTheNextChange) {
  const AuthorityLab lab;
  std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.owner);
  const Arrival first = lab.Change(lab.will.device, lab.will.user, lab.note, Part::kBody);
  ASSERT_EQ(judge->Take(first), Verdict::kAllow);
  lab.Revoke(*judge, lab.will.device);
  const Arrival next = lab.Change(lab.will.device, lab.will.user, lab.note, Part::kBody, {&first});
  EXPECT_EQ(judge->Take(next), Verdict::kRefuse);
}

// A note a shared scope flags as signed elsewhere: its flag is read, and an author no held
// document knows still waits.
TEST(AuthorityTable, SignedElsewhereNeverAllows) {
  const AuthorityLab lab;
  std::unique_ptr<LabJudge> judge = lab.JudgeFor(nullptr);
  vsync::UserID16 nobody{};
  nobody.fill(0x77);
  const vsync::ChunkKey key{lab.elsewhere, vsync::Hash32{1}};
  EXPECT_TRUE(judge->authorizer().SignedElsewhere(lab.elsewhere));
  EXPECT_FALSE(judge->authorizer().SignedElsewhere(lab.note));
  EXPECT_EQ(judge->authorizer().MayWrite(key, {lab.forger.device.id, nobody, {}, false, {}}),
            Verdict::kHold);
  // The store's verifier gives no key for a device no document lists, and vouches for a listed
  // one only as its own member.
  EXPECT_FALSE(judge->authorizer().SigningKey(lab.made_up.id));
  EXPECT_FALSE(judge->authorizer().SigningKey(lab.will_unboxed.id));
  EXPECT_TRUE(judge->authorizer().SigningKey(lab.will_phone.id));
  EXPECT_TRUE(judge->authorizer().Vouches(lab.forger.device.id, lab.forger.user));
  EXPECT_FALSE(judge->authorizer().Vouches(lab.forger.device.id, lab.olga.user));
}

}  // namespace
}  // namespace tavry::reconcile
