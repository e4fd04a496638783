// An open vault with one note open in an editor, for the tests of its threads as people see
// them: the note's people as the membership code offers them, and other devices' changes stored
// here under the signer a test names.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_SIGNED_NOTE_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_SIGNED_NOTE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/note_people.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::reconcile::testing {

inline constexpr char kPlan[] = "# Plan\n\nfirst one\n\nsecond one\n\nthird one\n";

// The people of the note as the membership code will offer them; counts how often it is asked.
class FakePeople final : public NotePeopleSource {
 public:
  std::vector<NotePerson> NotePeople(const vsync::NoteID&) override {
    ++asked;
    return people;
  }
  std::vector<NotePerson> people = {{"p-ana", {"ana-home", "ana-work"}}, {"p-bo", {"bo"}}};
  int asked = 0;
};

class SignedNoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    Save(dir_, "Plan.md", kPlan);
    OpenOptions options;
    options.attach = [this](Coordinator&, VaultSeams& seams) { seams.people = people_; };
    auto c = Coordinator::Open(dir_.root(), std::move(options));
    ASSERT_TRUE(c.ok()) << c.error().Text();
    c_ = *std::move(c);
    ASSERT_TRUE(c_->Settle().ok());
    opened_ = c_->live().OpenDoc("Plan.md").value();
    note_ = *Inside(*c_).index().IDForPath("Plan.md");
    Inside(*c_).engine().threads().SetAuthorLookupForTesting(
        [this](const vsync::NoteID& n,
               const vsync::Hash32& h) -> std::optional<vsync::Attribution> {
          if (auto it = signed_by_.find(h); it != signed_by_.end()) return it->second;
          return Inside(*c_).docs().ingest().AuthorOf(vsync::ChunkKey{n, h});
        });
  }
  void TearDown() override { c_->live().CloseDoc(opened_.handle); }
  std::string Version() { return EncodeVersion(Inside(*c_).docs().HeadsOf(note_).value()); }
  // Changes another device of `user` made, stored here.
  void AsPeer(const vsync::UserID16& user, const std::function<void(crdt::Doc&)>& write) {
    crdt::Doc fork = Inside(*c_).docs().Load(note_).value().Fork();
    const std::vector<crdt::ChangeHash> before = fork.Heads();
    write(fork);
    ASSERT_TRUE(Inside(*c_).docs().CommitSince(fork, vsync::ToHashes(before), note_).ok());
    for (const crdt::ChangeHash& h : fork.ChangeHashesSince(before)) {
      vsync::Attribution who;
      who.user = user;
      signed_by_[h.bytes] = who;
    }
  }

  TestDir dir_;
  std::shared_ptr<FakePeople> people_ = std::make_shared<FakePeople>();
  std::unique_ptr<Coordinator> c_;
  Opened opened_;
  vsync::NoteID note_{};
  std::map<vsync::Hash32, vsync::Attribution> signed_by_;
};

}  // namespace tavry::reconcile::testing

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_SIGNED_NOTE_TEST_UTIL_H_
