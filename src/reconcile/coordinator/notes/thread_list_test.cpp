// The threads a person is shown beside a note, made from the copies of A (this device's owner),
// B (a commenter elsewhere) and M (a forger who writes in other people's names): every claim is
// judged by who signed it.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "notedoc/comments.h"
#include "notedoc/suggestions.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/signed_note_test_util.h"
#include "reconcile/coordinator/notes/suggested_edits.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/threads/note_suggestions.h"

namespace tavry::reconcile {
namespace {

using testing::kPlan;

// Writes threads into one note as three people, then reads them back through NoteThreads to see
// which names, reactions and decisions survive. A acts through the open vault, while B and M act
// through AsPeer, which stores a change and records its signer in the fixture's map; the engine's
// author lookup consults that map first. What a change says and who signed it can therefore
// differ, and the tests turn on that gap. A view is a snapshot, so each test finishes its writes
// before taking the one it checks.
constexpr vsync::UserID16 kB{2}, kM{9};

class ThreadList : public testing::SignedNoteTest {
 protected:
  // The base set-up goes first, because the author lookup needs the open vault and the note's id.
  // Replacing the people afterwards still works: the vault shares this FakePeople object and asks
  // it only when a same-person test first needs the map.
  void SetUp() override {
    SignedNoteTest::SetUp();
    a_ = c_->comments().CommentAuthor(note_);
    ASSERT_EQ(a_.size(), 32u);
    // Hex of the 16 bytes gives 32 digits, the form CommentAuthor returns: kB becomes "02"
    // followed by thirty zeros.
    b_ = base::Hex(kB);
    m_ = base::Hex(kM);
    // A also comments from another device under a second id.
    people_->people = {
        {"p-a", {a_, "a0000000000000000000000000000001"}}, {"p-b", {b_}}, {"p-m", {m_}}};
  }
  // Must match the second id listed for p-a in SetUp. No change is signed under it; it only
  // appears as a claimed name.
  std::string AOther() const { return "a0000000000000000000000000000001"; }
  ThreadsView View(std::string_view role = "owner", std::string_view check = "") {
    auto view = c_->comments().NoteThreads(opened_.handle, role, check);
    EXPECT_TRUE(view.ok()) << view.error().Text();
    // A failed read yields an empty view, so the test goes on to report missing threads and never
    // dereferences an error.
    return view.ok() ? *view : ThreadsView{};
  }
  // The result points into `v`, so the view has to outlive it. The static empty thread gives a
  // valid reference when the id is not found.
  static const ThreadView& Of(const ThreadsView& v, const std::string& id) {
    for (const ThreadView& t : v.threads) {
      if (t.id == id) return t;
    }
    static const ThreadView kNone;
    ADD_FAILURE() << "no thread " << id;
    return kNone;
  }
  // A suggestion B files from B's copy, changing the first paragraph.
  std::string BSuggests(
      const std::string& body = "# Plan\n\nfirst, B's\n\nsecond one\n\nthird one\n") {
    const std::string id = notedoc::NewID();
    // AsPeer stores the fork only after the lambda returns, so Version() here is still the version
    // before this suggestion. The hunks are measured against kPlan, which holds as long as no test
    // has changed the note's text.
    AsPeer(kB, [&](crdt::Doc& doc) {
      notedoc::ProposedEdit edit{Version(), notedoc::MakeHunks(kPlan, body), "", "", ""};
      ASSERT_TRUE(
          notedoc::AddSuggestionVia(doc, id, std::nullopt, notedoc::NewID(), b_, 1, edit).ok());
    });
    return id;
  }
  std::string a_, b_, m_;
};

TEST_F(ThreadList, ANoteWithoutCommentsGivesItsVersionAndMe) {
  const ThreadsView v = View();
  EXPECT_EQ(v.version, Version());
  EXPECT_EQ(v.me, a_);
  EXPECT_TRUE(v.threads.empty());
}

TEST_F(ThreadList, CommentsResolutionsAndReactionsShowWhatTheirSignerCouldClaim) {
  // B opens a thread and reacts; A replies; then M rewrites B's comment, resolves in B's name
  // and reacts as B; A's other device resolves another thread under A's second id.
  const std::string t = notedoc::NewID(), first = notedoc::NewID(), forged_t = notedoc::NewID();
  AsPeer(kB, [&](crdt::Doc& doc) {
    ASSERT_TRUE(notedoc::AddThread(doc, t, std::nullopt, first, b_, 10, "B's question").ok());
    ASSERT_TRUE(notedoc::SetReaction(doc, t, first, b_, "\U0001F440", true, 11).ok());
  });
  // The reply and A's own thread must exist before the later peers write, since M reacts to the
  // reply and A's other device resolves the thread.
  auto reply = c_->comments().ReplyThread(opened_.handle, t, "A answers");
  ASSERT_TRUE(reply.ok()) << reply.error().Text();
  auto own = c_->comments().AddNoteThread(opened_.handle, "A's own");
  ASSERT_TRUE(own.ok());
  // All five writes are signed by M and name B, and each kind is judged differently: comments stay
  // but are marked, reactions vanish, and the resolution is shown under M.
  AsPeer(kM, [&](crdt::Doc& doc) {
    ASSERT_TRUE(
        notedoc::AddThread(doc, forged_t, std::nullopt, notedoc::NewID(), b_, 12, "said to be B's")
            .ok());
    // Changes the text but leaves the recorded author, so B's comment ends up with words signed by
    // M.
    ASSERT_TRUE(notedoc::EditComment(doc, t, first, "M's words", 13).ok());
    ASSERT_TRUE(notedoc::SetResolved(doc, t, b_, 14).ok());
    ASSERT_TRUE(notedoc::SetReaction(doc, t, *reply, b_, "\U0001F44D", true, 15).ok());
    ASSERT_TRUE(notedoc::SetReaction(doc, t, first, b_, "\u2705", true, 16).ok());
  });
  // AsPeer wants raw bytes, so the 32 digits of `a_` are turned back into the 16 that fill the id.
  const vsync::UserID16 a_user = [&] {
    vsync::UserID16 u{};
    std::vector<uint8_t> raw = base::FromHex(a_).value();
    std::copy(raw.begin(), raw.end(), u.begin());
    return u;
  }();
  // Signed as A but claiming A's second id, which holds only because the people map lists both ids
  // under p-a.
  AsPeer(a_user, [&](crdt::Doc& doc) {
    ASSERT_TRUE(notedoc::SetResolved(doc, *own, AOther(), 20).ok());
    ASSERT_TRUE(notedoc::SetReaction(doc, t, *reply, AOther(), "\u2764\uFE0F", true, 21).ok());
  });

  const ThreadsView v = View();
  const ThreadView& bt = Of(v, t);
  ASSERT_EQ(bt.comments.size(), 2u);
  const CommentView& edited = bt.comments[0];
  EXPECT_TRUE(edited.unverified) << "M set the text of B's comment";
  EXPECT_FALSE(edited.mine);
  EXPECT_EQ(edited.text, "M's words");
  EXPECT_EQ(edited.by, b_) << "the recorded author stays";
  // B's own eyes stay; M's check mark in B's name is gone, and with it the emoji.
  ASSERT_EQ(edited.reactions.size(), 1u);
  EXPECT_EQ(edited.reactions[0].emoji, "\U0001F440");
  EXPECT_EQ(edited.reactions[0].by, std::vector<std::string>{b_});
  EXPECT_FALSE(edited.reactions[0].mine);
  const CommentView& answer = bt.comments[1];
  EXPECT_FALSE(answer.unverified);
  EXPECT_TRUE(answer.mine);
  ASSERT_EQ(answer.reactions.size(), 1u) << "M's thumbs up in B's name is dropped";
  EXPECT_EQ(answer.reactions[0].emoji, "\u2764\uFE0F");
  EXPECT_TRUE(answer.reactions[0].mine) << "A's other id is A";
  EXPECT_TRUE(bt.resolved_at > 0);
  EXPECT_EQ(bt.resolved_by, m_) << "a resolution in another's name shows its signer";

  const ThreadView& at = Of(v, *own);
  EXPECT_EQ(at.resolved_by, AOther()) << "the same person's other id keeps the resolver";
  EXPECT_TRUE(at.comments[0].mine);
  // A thread on the whole note has no place in the text, shown as -1 at both ends.
  EXPECT_EQ(at.from, -1);
  EXPECT_EQ(at.to, -1);

  const ThreadView& ft = Of(v, forged_t);
  EXPECT_EQ(ft.by, b_);
  EXPECT_TRUE(ft.comments[0].unverified) << "M made a comment naming B";
}

TEST_F(ThreadList, DecisionsShowOnlyWhereTheirSignerMayMakeThem) {
  const std::string withdrawn = BSuggests();
  const std::string accepted = BSuggests("# Plan\n\nfirst one\n\nsecond, B's\n\nthird one\n");
  const std::string forged_proposal = notedoc::NewID();
  // M withdraws in B's name and accepts in A's, the people who could really have done so; only the
  // signature gives the forgery away.
  AsPeer(kM, [&](crdt::Doc& doc) {
    ASSERT_TRUE(
        notedoc::SetSuggestionState(doc, withdrawn, "withdrawn", b_, 5, false, "", std::nullopt)
            .ok());
    ASSERT_TRUE(notedoc::SetSuggestionState(doc, accepted, "accepted", a_, 6, false, Version(),
                                            std::nullopt)
                    .ok());
    const std::string body = "# Plan\n\nfirst one\n\nsecond one\n\nthird, M\n";
    notedoc::ProposedEdit edit{Version(), notedoc::MakeHunks(kPlan, body), "", "", ""};
    ASSERT_TRUE(
        notedoc::AddSuggestionVia(doc, forged_proposal, std::nullopt, notedoc::NewID(), b_, 7, edit)
            .ok());
  });
  // One A declines here, and A's decision holds.
  const std::string declined = BSuggests("# Plan\n\nfirst one\n\nsecond one\n\nthird, B's\n");
  // Goes through the vault, so this device signs the decision and it counts.
  ASSERT_TRUE(c_->suggestions().DeclineSuggestion(opened_.handle, declined).ok());

  const ThreadsView v = View();
  for (const std::string& id : {withdrawn, accepted}) {
    const ThreadView& t = Of(v, id);
    ASSERT_TRUE(t.suggestion.has_value());
    EXPECT_EQ(t.suggestion->state, "") << "a decision M could not make reads open";
    EXPECT_TRUE(t.checked);
    EXPECT_FALSE(t.base_gone);
    // With the forged decision hidden, the suggestion is open again, its base is still there and
    // View's default role is owner, so all three conditions for accepting hold.
    EXPECT_TRUE(t.may_accept);
    EXPECT_FALSE(t.suggestion->unverified);
  }
  EXPECT_TRUE(Of(v, forged_proposal).suggestion->unverified) << "M proposed in B's name";
  const ThreadView& d = Of(v, declined);
  EXPECT_EQ(d.suggestion->state, "declined");
  EXPECT_EQ(d.suggestion->state_by, a_) << "the signer, 32 hex digits";
  // The role is owner here too; a decision that stands is enough to rule out accepting.
  EXPECT_FALSE(d.may_accept);

  // Readers and commenters never may accept; writers and above may.
  const struct {
    const char* role;
    bool may;
  } kRoles[] = {{"", false},      {"reader", false}, {"commenter", false},
                {"writer", true}, {"admin", true},   {"owner", true}};
  for (const auto& r : kRoles) {
    // `withdrawn` reads as open and its base exists, so the role alone decides the answer.
    EXPECT_EQ(Of(View(r.role), withdrawn).may_accept, r.may) << r.role;
  }
}

TEST_F(ThreadList, NobodyMayAcceptOnceTheBaseIsGone) {
  const std::string id = notedoc::NewID();
  AsPeer(kB, [&](crdt::Doc& doc) {
    // Measured in a version this note never had.
    notedoc::ProposedEdit edit{std::string(64, 'a'),
                               notedoc::MakeHunks(kPlan, "# Plan\n\nfirst!\n"), "", "", ""};
    ASSERT_TRUE(
        notedoc::AddSuggestionVia(doc, id, std::nullopt, notedoc::NewID(), b_, 1, edit).ok());
  });
  // Kept in a variable because `t` refers into it; a temporary view would be gone before the
  // checks below.
  const ThreadsView view = View();
  const ThreadView& t = Of(view, id);
  EXPECT_TRUE(t.base_gone);
  EXPECT_FALSE(t.may_accept);
}

TEST_F(ThreadList, AViewChecksAtMostItsBudgetNewestFirstAndKeepsChecksByVersion) {
  // Six more than one view may check, so some must be left over.
  const int n = kChecksPerView + 6;
  std::vector<std::string> ids;
  AsPeer(kB, [&](crdt::Doc& doc) {
    for (int i = 0; i < n; ++i) {
      const std::string body = std::string(kPlan) + "line " + std::to_string(i) + "\n";
      // Nothing is stored until the whole lambda ends, so every suggestion gets the same base
      // version.
      notedoc::ProposedEdit edit{Version(), notedoc::MakeHunks(kPlan, body), "", "", ""};
      ids.push_back(notedoc::NewID());
      ASSERT_TRUE(notedoc::AddSuggestionVia(doc, ids.back(), std::nullopt, notedoc::NewID(), b_,
                                            100 + i, edit)
                      .ok());
    }
  });
  const ThreadsView first = View();
  for (int i = 0; i < n; ++i) {
    // The oldest wait; the newest are checked.
    EXPECT_EQ(Of(first, ids[i]).checked, i >= n - kChecksPerView) << i;
  }
  // At the same version the checks made are kept: the next read checks only the rest.
  Engine& engine = Inside(*c_).engine();
  // Asks the engine directly, because the count of checks made is not part of a ThreadsView. Only
  // the six left over are new here, and a third read finds nothing to do.
  auto second = engine.suggestions().NoteThreads(opened_.handle);
  ASSERT_TRUE(second.ok()) << second.error().Text();
  EXPECT_EQ(second->checks_made, n - kChecksPerView);
  EXPECT_EQ(second->checks.size(), static_cast<size_t>(n));
  EXPECT_EQ(engine.suggestions().NoteThreads(opened_.handle)->checks_made, 0);
  // Once the note moves, the page asks for one the view left unchecked.
  ASSERT_TRUE(c_->comments().AddNoteThread(opened_.handle, "moves the version").ok());
  // The new comment changed the version, so the kept checks no longer apply and the newest take
  // the budget again. The suggestion asked for by id is checked outside the budget, while its
  // neighbour, ids[1], still waits.
  const ThreadsView asked = View("owner", ids[0]);
  EXPECT_TRUE(Of(asked, ids[0]).checked);
  EXPECT_FALSE(Of(asked, ids[1]).checked);
}

}  // namespace
}  // namespace tavry::reconcile
