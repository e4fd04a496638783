// Comment threads written by the owner, a commenter and a reader, and forged by someone who
// records another person as the author: who may do what, the exact refusal of the others, the
// order of the checks, and what the signers make of the forgeries.
#include "reconcile/engine/threads/thread_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "reconcile/engine/threads/note_suggestions.h"
#include "reconcile/engine/threads/threads_test_util.h"

namespace tavry::reconcile {
namespace {

using testing::kCommenter;
using testing::kForger;
using testing::kOwner;
using testing::kReader;
using testing::Person;

// A reaction SetReaction accepts; the order test passes "x" where it wants ErrNotAReaction.
constexpr char kThumbs[] = "\U0001F44D";

// A write's outcome without the id it made.
template <typename T>
base::Result<void> Void(const base::Result<T>& made) {
  // Lets writes that return an id share one table column type with writes that return nothing.
  if (!made.ok()) return made.error();
  return base::Ok();
}

class ThreadWritesTest : public testing::ThreadsTest {
 protected:
  ThreadWrites& threads() { return engine_->threads(); }
  NoteSuggestions& suggestions() { return engine_->suggestions(); }

  // What each row works on, made by the owner: a passage thread with the owner's comment, and a
  // suggestion the commenter proposed.
  struct Target {
    std::string thread, comment, suggestion;
  };
  // Switches to the owner first, because the run before may have left the fixture acting as
  // someone else. Each call adds a new thread and a new suggestion, so a target never depends on
  // what was done to an earlier one.
  Target Prepare() {
    As(kOwner);
    Target t;
    t.thread = threads().AddThread(handle_, Version(), 8, 12, kOwner.id(), "which?").value();
    t.comment = ThreadOf(t.thread).comments.at(0).id;
    // The owner's engine makes this write but records the commenter as proposer. The withdraw row
    // rests on that recorded name: it admits the commenter and refuses the owner.
    t.suggestion =
        suggestions()
            .ProposeEdit(handle_, Version(), NoteBody() + "\nmore\n", "", kCommenter.id())
            .value();
    return t;
  }
};

// Runs ten operations as three people. An empty expectation means the write must succeed and move
// the heads; an error means exactly that refusal with the heads unmoved.
TEST_F(ThreadWritesTest, WhoMayDoWhatAndTheRefusalOfTheOthers) {
  using Act = std::function<base::Result<void>(const Target&, const Person&)>;
  const std::optional<base::Error> ok;
  const struct {
    const char* op;
    Act act;
    std::optional<base::Error> owner, commenter, reader;
  } rows[] = {
      {"comment",
       [this](const Target&, const Person& p) {
         return Void(threads().AddNoteThread(handle_, p.id(), "hi"));
       },
       ok, ok, ErrReadOnly},
      {"reply",
       [this](const Target& t, const Person& p) {
         return Void(threads().ReplyThread(handle_, t.thread, p.id(), "me too"));
       },
       ok, ok, ErrReadOnly},
      {"edit",
       [this](const Target& t, const Person& p) {
         // The commenter may comment, so this passes MayCommentHere and fails only in OwnComment,
         // as the comment records the owner. The reader is stopped before ownership is looked at.
         return threads().EditComment(handle_, t.thread, t.comment, p.id(), "which one?");
       },
       ok, ErrNotCommentAuthor, ErrReadOnly},
      {"delete",
       [this](const Target& t, const Person& p) {
         return threads().DeleteComment(handle_, t.thread, t.comment, p.id());
       },
       ok, ErrNotCommentAuthor, ErrReadOnly},
      {"reaction",
       [this](const Target& t, const Person& p) {
         return threads().SetReaction(handle_, t.thread, t.comment, p.id(), kThumbs, true);
       },
       ok, ok, ErrReadOnly},
      {"resolve",
       [this](const Target& t, const Person& p) {
         return threads().SetThreadResolved(handle_, t.thread, p.id(), true);
       },
       ok, ok, ErrReadOnly},
      {"re-attach",
       [this](const Target& t, const Person&) {
         // Takes no author, so the person matters only through the rights of the copy in use. The
         // range differs from Prepare's [8, 12), so a success has an anchor to change and the
         // heads move.
         return threads().ReattachThread(handle_, Version(), t.thread, 2, 6);
       },
       ok, ok, ErrReadOnly},
      {"withdraw",
       [this](const Target& t, const Person& p) {
         // The one row where the owner is refused and the commenter is not: withdrawing goes by
         // who proposed, not by who may write.
         return suggestions().WithdrawSuggestion(handle_, t.suggestion, p.id());
       },
       ErrNotCommentAuthor, ok, ErrReadOnly},
      {"accept",
       [this](const Target& t, const Person& p) {
         // Accepting asks for the full write right, so the commenter gets the same ErrReadOnly as
         // the reader, although the commenter's own proposal is at stake.
         return suggestions().AcceptSuggestion(handle_, t.suggestion, std::nullopt, p.id());
       },
       ok, ErrReadOnly, ErrReadOnly},
      {"decline",
       [this](const Target& t, const Person& p) {
         return suggestions().DeclineSuggestion(handle_, t.suggestion, p.id());
       },
       ok, ErrReadOnly, ErrReadOnly},
  };
  for (const auto& row : rows) {
    for (const auto& [who, want] :
         {std::pair{&kOwner, row.owner}, std::pair{&kCommenter, row.commenter},
          std::pair{&kReader, row.reader}}) {
      // A fresh target for each run, since acts use theirs up: a thread the owner resolved would
      // already be resolved for the commenter, whose write would then store nothing and fail the
      // heads check.
      const Target t = Prepare();
      As(*who);
      // Read after Prepare and As, so that only the act itself can make a difference.
      const vsync::Heads before = Heads();
      base::Result<void> got = row.act(t, *who);
      if (!want) {
        EXPECT_TRUE(got.ok()) << row.op << " by " << who->name << ": " << got.error().Text();
        // Success alone is not enough, because CommentWrite also returns Ok when the edit changed
        // nothing.
        EXPECT_NE(Heads(), before) << row.op << " by " << who->name << " stored nothing";
        continue;
      }
      // An assert rather than an expect: the lines after it read got.error(), which needs a failed
      // result.
      ASSERT_FALSE(got.ok()) << row.op << " by " << who->name;
      EXPECT_TRUE(base::Is(got.error(), *want))
          << row.op << " by " << who->name << ": " << got.error().Text();
      EXPECT_EQ(Heads(), before) << row.op << " by " << who->name << " stored a refused write";
    }
  }
}

// Sets what the threads claim beside what the signers say. Each forged op keeps the claimed name
// in the document while its change is traced to the forger, and MayDecide must then tell genuine
// decisions from forged ones.
TEST_F(ThreadWritesTest, SignersNameWhoSignedNotWhomTheThreadsName) {
  const Target t = Prepare();
  // Four suggestions meet four fates: t.suggestion gets a forged acceptance and `open` a forged
  // withdrawal, while `own` is withdrawn by its proposer and `fair` is accepted by the owner.
  const std::string open =
      suggestions()
          .ProposeEdit(handle_, Version(), NoteBody() + "\nalso\n", "", kCommenter.id())
          .value();
  const std::string own =
      suggestions()
          .ProposeEdit(handle_, Version(), NoteBody() + "\nmine\n", "", kCommenter.id())
          .value();
  const std::string fair =
      suggestions()
          .ProposeEdit(handle_, Version(), NoteBody() + "\nfair\n", "", kCommenter.id())
          .value();
  std::string forged_reply;
  // M writes in the owner's name: a reply, the resolution, a reaction, the owner's own comment
  // rewritten, and decisions on the commenter's suggestions.
  AsPeer(kForger, [&](crdt::Doc& doc) {
    forged_reply = notedoc::NewID();
    // These calls go straight to notedoc, past the checks of ThreadWrites, with the owner's id as
    // the claimed author. The times 5 to 10 used in this test are only markers.
    ASSERT_TRUE(notedoc::AddComment(doc, t.thread, forged_reply, kOwner.id(), 5, "agreed").ok());
    ASSERT_TRUE(notedoc::SetResolved(doc, t.thread, kOwner.id(), 6).ok());
    ASSERT_TRUE(notedoc::SetReaction(doc, t.thread, t.comment, kOwner.id(), kThumbs, true, 7).ok());
    // notedoc::EditComment takes no author, so nothing at this level compares one; in the engine
    // OwnComment does that beforehand.
    ASSERT_TRUE(notedoc::EditComment(doc, t.thread, t.comment, "forged words", 8).ok());
    ASSERT_TRUE(notedoc::SetSuggestionState(doc, t.suggestion, "accepted", kOwner.id(), 9, false,
                                            "", std::nullopt)
                    .ok());
    // Claims the commenter, who really is the proposer, so the recorded name alone would look
    // right. Only the signer shows that someone else wrote it.
    ASSERT_TRUE(notedoc::SetSuggestionState(doc, open, "withdrawn", kCommenter.id(), 9, false, "",
                                            std::nullopt)
                    .ok());
  });
  // The commenter withdraws their own, the owner accepts another.
  AsPeer(kCommenter, [&](crdt::Doc& doc) {
    ASSERT_TRUE(notedoc::SetSuggestionState(doc, own, "withdrawn", kCommenter.id(), 10, false, "",
                                            std::nullopt)
                    .ok());
  });
  // Goes through the engine rather than a peer, so this decision is made with the owner's own
  // copy.
  ASSERT_TRUE(suggestions().AcceptSuggestion(handle_, fair, std::nullopt, kOwner.id()).ok());

  const crdt::Doc doc = Stored();
  const std::vector<notedoc::Thread> all = ReadThreads(doc);
  const Signers signers = threads().SignersOf(doc, all, note_);
  // Read separately from `all`, yet its ops can be looked up in `signers`, because OpKey is built
  // from the actor and counter and not from anything local to one document.
  const notedoc::Thread thread = ThreadOf(t.thread);
  EXPECT_EQ(thread.resolved_by, kOwner.id());
  // The claim and the signer part here: resolved_by says owner, the change that carries the op
  // says forger.
  EXPECT_EQ(signers.at(OpKey(thread.resolved_op)), kForger.id());
  EXPECT_EQ(signers.at(OpKey(thread.made)), kOwner.id());
  // Found by id and not by position, as the forged reply now stands in the same thread.
  const notedoc::Comment& first =
      *std::find_if(thread.comments.begin(), thread.comments.end(),
                    [&](const notedoc::Comment& c) { return c.id == t.comment; });
  EXPECT_EQ(first.by, kOwner.id());
  EXPECT_EQ(signers.at(OpKey(first.made)), kOwner.id());
  // The edit gave the comment a new text_op and left `made` alone, so one comment has two signers:
  // the owner for opening it, the forger for the words it shows now.
  EXPECT_EQ(signers.at(OpKey(first.text_op)), kForger.id());
  // Prepare adds no reaction, so the single one here is the forged one.
  ASSERT_EQ(first.reactions.size(), 1u);
  EXPECT_EQ(first.reactions[0].by, kOwner.id());
  EXPECT_EQ(signers.at(OpKey(first.reactions[0].op)), kForger.id());
  for (const notedoc::Comment& c : thread.comments) {
    if (c.id == forged_reply) {
      EXPECT_EQ(c.by, kOwner.id());
      EXPECT_EQ(signers.at(OpKey(c.made)), kForger.id());
    }
  }

  // Only the owner may write here; the test of one person is plain equality.
  auto may_write = [](const SignedState& s) { return s.by.user == kOwner.user; };
  // MayDecide calls this with the signer's hex id and the thread's recorded proposer.
  const SamePersonTest same = [](std::string_view a, std::string_view b) { return a == b; };
  auto decided = suggestions().SuggestionsOfNote(note_);
  ASSERT_TRUE(decided.ok());
  // The first and last rows are acceptances and go to may_write, which admits the owner only. The
  // middle two are withdrawals and go to `same`: forger against commenter fails, commenter against
  // commenter holds, although the commenter may not write.
  const struct {
    std::string thread;
    vsync::UserID16 signer;
    bool may;
  } decisions[] = {
      {t.suggestion, kForger.user, false},  // "accepted" by someone who may not write
      {open, kForger.user, false},          // "withdrawn" by someone who did not propose
      {own, kCommenter.user, true},
      {fair, kOwner.user, true},
  };
  for (const auto& d : decisions) {
    const notedoc::Thread s = ThreadOf(d.thread);
    auto state = decided->states.find(d.thread);
    // A forged decision still has a signer, so all four must have an entry. The entry says who
    // decided; whether they were allowed to is left to MayDecide.
    ASSERT_NE(state, decided->states.end()) << d.thread;
    EXPECT_EQ(state->second.by.user, d.signer) << d.thread;
    EXPECT_EQ(MayDecide(s.suggestion->state, same, s, state->second, may_write), d.may)
        << s.suggestion->state << " " << d.thread;
  }
}

// Where a case is wrong in more than one way, the error that comes back shows which check ran
// first. Reordering checks in the engine or in notedoc shows up here as a different error.
TEST_F(ThreadWritesTest, TheChecksComeInOrder) {
  const Target t = Prepare();
  // Decided beforehand for the later rows that need a suggestion with a final state.
  ASSERT_TRUE(suggestions().DeclineSuggestion(handle_, t.suggestion, kOwner.id()).ok());
  // Read once and reused by several cases. It stays current because every case is refused without
  // moving the heads, which the loop checks; a case that stored something would turn later ones
  // into ErrPassageMovedPast.
  const std::string v = Version();
  const std::string gone = "0123456789abcdef01234567";
  struct Case {
    const char* name;
    const Person* as;
    std::function<base::Result<void>()> write;
    base::Error want;
  };
  const Case cases[] = {
      {"read-only before the handle", &kReader,
       [&] { return Void(threads().AddNoteThread(gone, kReader.id(), "x")); }, ErrReadOnly},
      {"the handle before the version", &kOwner,
       [&] { return Void(threads().AddThread(gone, "", 0, 1, kOwner.id(), "x")); },
       ErrUnknownHandle},
      {"the version before the passage", &kOwner,
       [&] { return Void(threads().AddThread(handle_, "", 3, 3, kOwner.id(), "x")); },
       ErrPassageMovedPast},
      {"the passage before the text", &kOwner,
       [&] { return Void(threads().AddThread(handle_, v, 3, 3, kOwner.id(), " ")); },
       notedoc::ErrCommentNeedsPassage},
      {"then the text", &kOwner,
       [&] { return Void(threads().AddThread(handle_, v, 3, 5, kOwner.id(), " ")); },
       notedoc::ErrCommentNeedsText},
      {"the thread before the comment", &kOwner,
       [&] {
         // Wrong in thread, comment, author and text at once, and the thread must be named. The id
         // is 16 lower-case hex digits, so it is refused for being absent and not for its form.
         return threads().EditComment(handle_, "ffffffffffffffff", "x", kCommenter.id(), " ");
       },
       notedoc::ErrNoSuchThread},
      {"the comment before its author", &kOwner,
       [&] { return threads().EditComment(handle_, t.thread, "x", kCommenter.id(), " "); },
       notedoc::ErrNoSuchComment},
      {"the author before the text", &kOwner,
       [&] { return threads().EditComment(handle_, t.thread, t.comment, kCommenter.id(), " "); },
       ErrNotCommentAuthor},
      {"an empty author owns nothing", &kOwner,
       [&] { return threads().DeleteComment(handle_, t.thread, t.comment, ""); },
       ErrNotCommentAuthor},
      {"the author's text is checked last", &kOwner,
       [&] { return threads().EditComment(handle_, t.thread, t.comment, kOwner.id(), " "); },
       notedoc::ErrCommentNeedsText},
      {"the emoji before the comment", &kOwner,
       [&] { return threads().SetReaction(handle_, t.thread, "x", kOwner.id(), "x", true); },
       notedoc::ErrNotAReaction},
      {"the reply's thread", &kOwner,
       [&] { return Void(threads().ReplyThread(handle_, "ffffffffffffffff", kOwner.id(), "")); },
       notedoc::ErrCommentNeedsText},
      {"read-only before a decided suggestion", &kCommenter,
       [&] { return suggestions().DeclineSuggestion(handle_, t.suggestion, kCommenter.id()); },
       ErrReadOnly},
      {"the author before the decision", &kOwner,
       [&] { return suggestions().WithdrawSuggestion(handle_, t.suggestion, kOwner.id()); },
       ErrNotCommentAuthor},
      {"a decision is final", &kOwner,
       [&] {
         // The chosen list {7} does not matter to the outcome: the earlier decline answers first.
         return suggestions().AcceptSuggestion(handle_, t.suggestion, std::vector<int64_t>{7},
                                               kOwner.id());
       },
       ErrAlreadyDecided},
      {"a plain thread is no suggestion", &kOwner,
       [&] { return suggestions().DeclineSuggestion(handle_, t.thread, kOwner.id()); },
       notedoc::ErrNotASuggestion},
  };
  for (const Case& c : cases) {
    // Switched for each case, since the one before may have run with other rights.
    As(*c.as);
    const vsync::Heads before = Heads();
    base::Result<void> got = c.write();
    ASSERT_FALSE(got.ok()) << c.name;
    // Compares the error's identity, so a refusal with a different cause does not pass.
    EXPECT_TRUE(base::Is(got.error(), c.want)) << c.name << ": " << got.error().Text();
    EXPECT_EQ(Heads(), before) << c.name;
  }
}

// Each case asks for a state that already holds. The write must report success, not an error, and
// leave the heads alone, which is the path where CommentWrite returns before the commit.
TEST_F(ThreadWritesTest, WritesThatChangeNothingStoreNothing) {
  const Target t = Prepare();
  // From here to the table the states are set up once: a resolved thread, a present reaction, a
  // deleted reply, and a second thread that is open and has no reaction.
  ASSERT_TRUE(threads().SetThreadResolved(handle_, t.thread, kOwner.id(), true).ok());
  ASSERT_TRUE(threads().SetReaction(handle_, t.thread, t.comment, kOwner.id(), kThumbs, true).ok());
  const std::string gone = threads().ReplyThread(handle_, t.thread, kOwner.id(), "oops").value();
  ASSERT_TRUE(threads().DeleteComment(handle_, t.thread, gone, kOwner.id()).ok());
  const std::string open = threads().AddNoteThread(handle_, kOwner.id(), "open").value();
  const std::string open_comment = ThreadOf(open).comments.at(0).id;
  const struct {
    const char* name;
    std::function<base::Result<void>()> write;
  } cases[] = {
      {"resolve a resolved thread",
       [&] { return threads().SetThreadResolved(handle_, t.thread, kOwner.id(), true); }},
      {"reopen an open thread",
       [&] { return threads().SetThreadResolved(handle_, open, kOwner.id(), false); }},
      {"delete a gone comment",
       [&] { return threads().DeleteComment(handle_, t.thread, gone, kOwner.id()); }},
      {"remove an absent reaction",
       [&] {
         // Uses the second thread, since the comment in the first already carries this person's
         // reaction.
         return threads().SetReaction(handle_, open, open_comment, kOwner.id(), kThumbs, false);
       }},
      {"add a present reaction",
       [&] {
         return threads().SetReaction(handle_, t.thread, t.comment, kOwner.id(), kThumbs, true);
       }},
      {"edit to the present text",
       [&] {
         // Differs from the stored "which?" by a trailing newline, which must not count as a
         // change of text.
         return threads().EditComment(handle_, t.thread, t.comment, kOwner.id(), "which?\n");
       }},
  };
  for (const auto& c : cases) {
    const vsync::Heads before = Heads();
    base::Result<void> got = c.write();
    EXPECT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(Heads(), before) << c.name;
  }
}

// Ids no writer makes came from raw operations: such threads and comments are not read.
TEST_F(ThreadWritesTest, ThreadsAndCommentsUnderIdsNoWriterMakesAreSkipped) {
  const Target t = Prepare();
  AsPeer(kForger, [&](crdt::Doc& doc) {
    // Both ids fail on length. The next thread has the right length but upper-case letters, so it
    // fails on the character range alone.
    ASSERT_TRUE(notedoc::AddThread(doc, "t1", std::nullopt, "c1", kOwner.id(), 1, "odd").ok());
    ASSERT_TRUE(notedoc::AddThread(doc, "ABCDEF0123456789", std::nullopt, notedoc::NewID(),
                                   kOwner.id(), 1, "upper")
                    .ok());
    // A bad comment in a good thread: the comment must go while the thread stays.
    ASSERT_TRUE(notedoc::AddComment(doc, t.thread, "not-hex", kOwner.id(), 1, "odd").ok());
  });
  const std::vector<notedoc::Thread> all = Threads();
  // The note holds four threads, and the two forged ones are dropped. The suggestion counts
  // because it is read as a thread too.
  ASSERT_EQ(all.size(), 2u) << "the passage thread and the suggestion";
  for (const notedoc::Thread& read : all) {
    EXPECT_TRUE(IsThreadID(read.id)) << read.id;
    for (const notedoc::Comment& c : read.comments) EXPECT_TRUE(IsThreadID(c.id)) << c.id;
  }
}

TEST_F(ThreadWritesTest, PassagesClampAndAnEmptyOneIsRefused) {
  // Offsets are code points while size() counts bytes. UTF-8 never has fewer bytes than code
  // points, so len + 9 lies past the end in any case.
  const int64_t len = static_cast<int64_t>(NoteBody().size());
  const std::string whole =
      threads().AddThread(handle_, Version(), -5, len + 9, kOwner.id(), "all").value();
  // Clamping turns [-5, len + 9) into the whole body, and the quote shows it. The test note must
  // stay short enough for a thread to store its quote whole.
  EXPECT_EQ(ThreadOf(whole).anchor->quote, NoteBody());
  // Equal ends inside the body: clamping has nothing to mend, and an empty passage is refused.
  EXPECT_TRUE(base::Is(threads().AddThread(handle_, Version(), 4, 4, kOwner.id(), "x").error(),
                       notedoc::ErrCommentNeedsPassage));
}

// Detached passages found again by their quote: only where the quote with its context stands
// once, never a quote that may have been cut, never a thread about an element.
TEST_F(ThreadWritesTest, ReattachByQuoteMovesOnlyThreadsFoundOnce) {
  const std::string p1 = "the unique passage";
  const std::string p2 = "a doubled passage";
  const std::string p3 = "a passage that goes";
  // Exactly kStoredQuoteRunes long. A stored quote of that length may be a cut one, so
  // UniquePassage must give none even though the text is unchanged.
  const std::string p4(500, 'z');
  // Each passage stands between the same rules, so its context is the rule on either side.
  const std::string rule = "\n\n" + std::string(40, '-') + "\n\n";
  const std::string body = "# Plan\n\n" + p1 + rule + p2 + rule + p3 + rule + p4 + "\n";
  Type(body);
  // Looks in `body`, the text the threads are made on. Byte positions serve as code point offsets
  // because the text is plain ASCII.
  auto at = [&](const std::string& p) { return static_cast<int64_t>(body.find(p)); };
  auto thread_on = [&](const std::string& p) {
    return threads()
        .AddThread(handle_, Version(), at(p), at(p) + static_cast<int64_t>(p.size()), kOwner.id(),
                   "on " + p.substr(0, 8))
        .value();
  };
  const std::string t1 = thread_on(p1), t2 = thread_on(p2), t3 = thread_on(p3), t4 = thread_on(p4);
  const std::string element =
      threads().AddElementThread(handle_, "el-1", kOwner.id(), "the box").value();
  // Everything typed anew: the cursors stand on deleted characters.
  Type("");
  // The second p2 takes the place of p3. Both copies of p2 have the same rule on either side, so
  // the context cannot tell them apart and neither may be chosen.
  const std::string again = "# Plan\n\n" + p1 + rule + p2 + rule + p2 + rule + p4 + "\n";
  Type(again);

  Reattached moved = threads().ReattachByQuote(note_);
  ASSERT_TRUE(moved.error.ok()) << moved.error.error().Text();
  // Of four detached passage threads one has a single match. The element thread has no passage to
  // look for and does not count.
  EXPECT_EQ(moved.count, 1);
  const crdt::Doc doc = Stored();
  const std::vector<notedoc::Thread> all = ReadThreads(doc);
  // Runs parallel to `all`: spans[i] belongs to all[i], which the loop below relies on.
  const std::vector<notedoc::Span> spans = notedoc::ThreadSpans(doc, all).value();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].id == t1) {
      EXPECT_FALSE(spans[i].detached);
      // "# Plan" and two newlines are 8 characters and p1 has 18, so the thread must now cover [8,
      // 26).
      EXPECT_EQ(spans[i].from, static_cast<int64_t>(again.find(p1)));
      EXPECT_EQ(spans[i].to, static_cast<int64_t>(again.find(p1) + p1.size()));
    } else if (all[i].id == t2 || all[i].id == t3 || all[i].id == t4 || all[i].id == element) {
      // Being left detached is the wanted result for these: a doubtful place is worse than none.
      EXPECT_TRUE(spans[i].detached) << all[i].id;
    }
  }
  // Nothing left to find: nothing moves, nothing is stored.
  const vsync::Heads before = Heads();
  // The thread on p1 is attached now and is passed over; the others still have no single place.
  // With a count of 0 the commit is skipped, so the heads stay.
  EXPECT_EQ(threads().ReattachByQuote(note_).count, 0);
  EXPECT_EQ(Heads(), before);
  As(kReader);
  // The reader is refused by MayCommentHere before the note is opened, although the call would
  // have found nothing to move anyway.
  EXPECT_TRUE(base::Is(threads().ReattachByQuote(note_).error.error(), ErrReadOnly));
}

}  // namespace
}  // namespace tavry::reconcile
