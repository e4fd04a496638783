// Suggestions through the open vault: proposed and accepted as this person, the acceptance named
// after its suggestion, who is credited with what the note took in, and one person under two ids.
#include "reconcile/coordinator/notes/suggested_edits.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "notedoc/comments.h"
#include "notedoc/suggestions.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/signed_note_test_util.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::reconcile {
namespace {

using testing::kPlan;
using testing::SignedNoteTest;

using Suggested = SignedNoteTest;

TEST_F(Suggested, DraftedByCreditsTheProposalsSignerAndSkipsDoubtfulAcceptances) {
  const vsync::UserID16 bo{2}, forger{9};
  // Bo's device files a suggestion naming somebody else as its author.
  const std::string by_bo = notedoc::NewID();
  AsPeer(bo, [&](crdt::Doc& doc) {
    const std::string body = "# Plan\n\nfirst, Bo's\n\nsecond one\n\nthird one\n";
    notedoc::ProposedEdit edit{Version(), notedoc::MakeHunks(kPlan, body), "", "", ""};
    ASSERT_TRUE(
        notedoc::AddSuggestionVia(doc, by_bo, std::nullopt, notedoc::NewID(), "someone", 1, edit)
            .ok());
  });
  auto& s = c_->suggestions();
  ASSERT_TRUE(s.AcceptSuggestion(opened_.handle, by_bo, std::nullopt).ok());
  // The change the acceptance made names the suggestion.
  auto history = c_->history().History("Plan.md");
  ASSERT_TRUE(history.ok());
  bool named = false;
  for (const vsync::Version& v : *history) named = named || v.prov.proposal == by_bo;
  EXPECT_TRUE(named);

  // Accepted here, then its decider rewritten by another change: two changes wrote the state.
  const std::string twice = s.ProposeEdit(opened_.handle, Version(),
                                          "# Plan\n\nfirst, Bo's\n\nsecond, two\n\nthird one\n", "")
                                .value();
  ASSERT_TRUE(s.AcceptSuggestion(opened_.handle, twice, std::nullopt).ok());
  AsPeer(bo, [&](crdt::Doc& doc) {
    auto comments = notedoc::MapObjs(doc, notedoc::kRootObjId, "comments");
    auto thread = doc.Get(comments.at(0), crdt::MapProp(twice));
    ASSERT_TRUE(thread.ok());
    doc.Put(notedoc::ObjOf(thread->id), "sby", crdt::NewStr("bo"));
    doc.Commit("comment", 2);
  });
  // Accepted by a device whose signer may not write the note.
  const std::string forged = s.ProposeEdit(opened_.handle, Version(),
                                           "# Plan\n\nfirst, Bo's\n\nsecond, two\n\nthird, M\n", "")
                                 .value();
  const std::string now = Version();
  AsPeer(forger, [&](crdt::Doc& doc) {
    ASSERT_TRUE(
        notedoc::SetSuggestionState(doc, forged, "accepted", "ana", 3, false, now, std::nullopt)
            .ok());
  });

  const std::map<std::string, std::string> drafted = s.DraftedBy("Plan.md");
  ASSERT_EQ(drafted.size(), 1u);
  EXPECT_EQ(drafted.begin()->second, base::Hex(bo));
  // Keyed by the change the acceptance made.
  auto found = s.SuggestionsOfNote(note_);
  ASSERT_TRUE(found.ok());
  for (const notedoc::Thread& t : found->threads) {
    if (t.id != by_bo) continue;
    for (const vsync::Hash32& h : DecodeVersion(t.suggestion->accept_heads)) {
      EXPECT_TRUE(drafted.contains(base::Hex(h)));
    }
  }
  EXPECT_TRUE(s.DraftedBy("Nowhere.md").empty());
}

TEST_F(Suggested, OnePersonUnderTwoIdsAndTheAuthorThisDeviceSignsAs) {
  const std::string me = c_->comments().CommentAuthor(note_);
  ASSERT_EQ(me.size(), 32u);
  auto thread = c_->comments().AddNoteThread(opened_.handle, "hello");
  ASSERT_TRUE(thread.ok());
  auto signers = Inside(*c_).engine().threads().SignersOf(
      Inside(*c_).docs().Load(note_).value(),
      notedoc::Threads(Inside(*c_).docs().Load(note_).value()), note_);
  EXPECT_EQ(signers.size(), 3u) << "the thread, its comment and the comment's text";
  for (const auto& [op, user] : signers) EXPECT_EQ(user, me) << op;

  const SamePersonTest same = c_->comments().SamePerson(note_);
  EXPECT_EQ(people_->asked, 0) << "built on its first need only";
  EXPECT_TRUE(same("bo", "bo"));
  EXPECT_EQ(people_->asked, 0) << "equal ids need no map";
  EXPECT_TRUE(same("ana-home", "ana-work"));
  EXPECT_FALSE(same("ana-home", "bo"));
  EXPECT_FALSE(same("ana-home", "stranger"));
  EXPECT_FALSE(same("", "ana-work"));
  EXPECT_EQ(people_->asked, 1);
  EXPECT_TRUE(c_->comments().SamePerson(note_)("ana-work", "ana-home"));
  EXPECT_EQ(people_->asked, 2) << "each test builds its own";
}

}  // namespace
}  // namespace tavry::reconcile
