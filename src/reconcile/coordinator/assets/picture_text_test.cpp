// Text recognised in the pictures of a note in a real vault: pictures of one line each, read by a
// scripted recogniser that spells its texts in turn, one a picture.
#include <gtest/gtest.h>

#include <stop_token>

#include "base/crypto.h"
#include "canvas/svg.h"
#include "ocr/scripted_model_test_util.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/assets/picture_test_util.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// The recogniser, its reader and the stop source are members, so a test can count reads, hook into
// one, or ask for a stop while a pass is under way.
class PictureText : public PictureNoteTest {
 protected:
  // The token is taken from stop_ at the call, so a test that puts a new source there gives later
  // passes a token nobody has stopped. The error is left for the caller to judge.
  docimport::PassOutcome Outcome(int limit, const std::function<bool()>& stop_test = nullptr) {
    return c_->pictures().RecognizeImages(stop_.get_token(), limit, stop_test, reader_);
  }
  // A pass that must not fail: a failing one would otherwise pass for one that read nothing.
  docimport::PassOutcome Pass(int limit, const std::function<bool()>& stop_test = nullptr) {
    docimport::PassOutcome out = Outcome(limit, stop_test);
    EXPECT_TRUE(out.err.ok()) << out.err.error().Text();
    return out;
  }
  // Derived entries are keyed by the digest of the picture's bytes, not by its path. The digest is
  // dereferenced unchecked, so the path must be one the vault knows; a scope without an entry for
  // it gives an empty Derived.
  notedoc::Derived Entry(const vsync::ScopeID& scope, const std::string& path) {
    auto entries = c_->pictures().DerivedOf(scope);
    auto it = entries->find(*Inside(*c_).assets().DigestFor(path));
    return it == entries->end() ? notedoc::Derived{} : it->second;
  }
  std::string Body(int pictures) {
    std::string body;
    for (int i = 0; i < pictures; ++i) {
      const std::string name = "assets/p" + std::to_string(i) + ".jpg";
      // The differing first argument makes the files differ. Equal files would share one digest
      // and count as one picture, and the tests below would find fewer waiting than they embed.
      Put(dir_ / name, LineJpeg(20 + i, 30'720));
      body += "![p](" + name + ")\n";
    }
    return body;
  }

  ocr::testing::ScriptedModel model_{{"first", "second", "third"}, {0.9f}, true};
  // Holds a pointer to model_, which is declared before it and therefore destroyed after it.
  docimport::PageReader reader_{"scripted-reader", &model_, {}};
  std::stop_source stop_;
};

TEST_F(PictureText, ThePicturesTextIsReadOnceAndFoundForTheNote) {
  // One byte under the size from which a picture is read, and the next one exactly at it, so a
  // shifted limit shows in the count of 2 below.
  Put(dir_ / "assets/small.jpg", NoiseJpeg(30, 30'719, 1));
  Put(dir_ / "assets/large.jpg", LineJpeg(40, 30'720));
  Put(dir_ / "assets/wide.jpg", LineJpeg(50, 40'000));
  OpenWith("![s](assets/small.jpg) ![l](assets/large.jpg)\n\n![w](assets/wide.jpg)\n");
  EXPECT_EQ(c_->pictures().ImagesWaiting(stop_.get_token()), 2);
  docimport::PassOutcome pass = Pass(0);
  EXPECT_EQ(pass.progress.done, 2);
  EXPECT_EQ(pass.progress.left, 0);

  // The texts follow the order of the note. The small picture comes first in it but has no text,
  // so it leaves no blank line in front.
  EXPECT_EQ(c_->pictures().NoteImageText("Pics.md"), "first\n\nsecond");
  const notedoc::Derived large = Entry(Inside(*c_).keyring().HomeScope(), "assets/large.jpg");
  EXPECT_EQ(large.by, "scripted-reader");
  ASSERT_TRUE(AssetRefOf(large.text));
  // The entry holds a reference to the page text, not the words: the prefix and the bare hex,
  // without an ending such as the ".jpg" of a thumbnail's reference.
  EXPECT_EQ(large.text, "tavry-asset:" + base::Hex(*AssetRefOf(large.text)));
  EXPECT_EQ(c_->assets().OpenAsset(*AssetRefOf(large.text))->media_type,
            "application/vnd.tavry.pagetext");
  // A path and a reference to the same picture must lead to the same entry.
  EXPECT_EQ(c_->pictures().PictureText("Pics.md", "assets/large.jpg"), large.text);
  EXPECT_EQ(c_->pictures().PictureText("Pics.md", Ref("assets/large.jpg")), large.text);
  // Three different misses: a picture in the note with no text recorded, a file that was not put
  // there, and a right file name without its folder, which must not be searched for.
  for (const char* target : {"assets/small.jpg", "assets/none.jpg", "large.jpg"}) {
    EXPECT_EQ(c_->pictures().PictureText("Pics.md", target), std::nullopt) << target;
  }
  EXPECT_EQ(c_->pictures().PictureText("Nope.md", "assets/large.jpg"), std::nullopt);
  EXPECT_EQ(c_->pictures().NoteImageText("Nope.md"), std::nullopt);

  // Nothing waits any more: a second pass reads nothing.
  EXPECT_EQ(c_->pictures().ImagesWaiting(stop_.get_token()), 0);
  // A count of 0 done could also come from a picture that was read and then dropped; the unchanged
  // number of detections rules that out.
  const int reads = model_.Detects();
  EXPECT_EQ(Pass(0).progress.done, 0);
  EXPECT_EQ(model_.Detects(), reads);
}

TEST_F(PictureText, TheLimitAndTheStopsLeaveTheRestWaiting) {
  OpenWith(Body(5));
  // A stop test true from the start reads nothing.
  docimport::PassOutcome none = Pass(0, [] { return true; });
  // What is done and what is left add up to what waited at the start, also in a pass that was
  // stopped: 0 + 5 here, then 2 + 3, then 1 + 2.
  EXPECT_EQ(none.progress.done, 0);
  EXPECT_EQ(none.progress.left, 5);
  EXPECT_EQ(model_.Detects(), 0);

  docimport::PassOutcome two = Pass(2);
  EXPECT_EQ(two.progress.done, 2);
  EXPECT_EQ(two.progress.left, 3);
  EXPECT_EQ(c_->pictures().ImagesWaiting(stop_.get_token()), 3);

  // The pass's stop asked for while it reads (as when the vault's passes are stopped): the
  // picture being read is kept, the rest wait.
  model_.on_detect = [this] { stop_.request_stop(); };
  docimport::PassOutcome stopped = Pass(0);
  EXPECT_EQ(stopped.progress.done, 1);
  EXPECT_EQ(stopped.progress.left, 2);
  // The hook looks stop_ up when it runs, so left in place it would stop the new source too, and
  // the last pass would end after one picture instead of two.
  model_.on_detect = nullptr;
  // A stop once asked for cannot be taken back, and ImagesWaiting counts just until its token is
  // stopped, so both calls below need a new source.
  stop_ = std::stop_source();
  EXPECT_EQ(c_->pictures().ImagesWaiting(stop_.get_token()), 2);
  EXPECT_EQ(Pass(0).progress.done, 2);

  // The model is there and the name alone is missing. The name is what an entry records as its
  // reader, so the pass is refused, even though no picture waits any more (2 + 1 + 2 were read).
  docimport::PageReader unnamed{"", &model_, {}};
  EXPECT_EQ(
      c_->pictures().RecognizeImages(stop_.get_token(), 0, nullptr, unnamed).err.error().Text(),
      "reconcile: RecognizeImages needs a model and its name");
}

// A commit in the background (what the note names, recorded in it) leaves the note's projection
// behind its stored heads until it is projected again: its pictures still wait, are read, and
// their text is found for the note.
TEST_F(PictureText, ANoteWhoseProjectionIsBehindStillHasItsPicturesRead) {
  OpenWith(Body(2));
  auto doc = Inside(*c_).docs().Load(note_);
  ASSERT_TRUE(doc.ok());
  // Committed straight to the document store under a key of its own: the heads move while the text
  // of the note and its two pictures stay as they were.
  doc->Put(crdt::kRootObjId, "test.mark", crdt::NewInt(1));
  doc->Commit("test.mark", 1700000000000);
  ASSERT_TRUE(Inside(*c_).docs().Commit(*doc, note_).ok());
  // Makes sure that the projection really is behind; with a current one the rest would pass
  // without testing anything.
  ASSERT_FALSE(c_->notes().NoteRefText("Pics.md"));  // behind

  EXPECT_EQ(c_->pictures().ImagesWaiting(stop_.get_token()), 2);
  docimport::PassOutcome pass = Pass(0);
  EXPECT_EQ(pass.progress.done, 2);
  EXPECT_EQ(c_->pictures().NoteImageText("Pics.md"), "first\n\nsecond");
  EXPECT_EQ(c_->pictures().ImagesWaiting(stop_.get_token()), 0);
}

TEST_F(PictureText, APictureThatCannotBeReadIsReportedStoredEmptyAndNotTriedAgain) {
  // Long enough to be taken for reading, but its bytes are no picture format, so it fails at
  // decoding.
  Put(dir_ / "assets/broken.jpg", std::string(30'720, 'j'));
  Put(dir_ / "assets/fine.jpg", LineJpeg(40, 30'720));
  OpenWith("![b](assets/broken.jpg) ![f](assets/fine.jpg)\n");
  const std::string digest = *Inside(*c_).assets().DigestFor("assets/broken.jpg");
  // Outcome and not Pass, because this pass is expected to report an error.
  docimport::PassOutcome pass = Outcome(0);
  // The broken picture counts as done, since its empty text was stored.
  EXPECT_EQ(pass.progress.done, 2);
  ASSERT_FALSE(pass.err.ok());
  EXPECT_EQ(pass.err.error().Text(), "image " + digest.substr(0, 12) +
                                         ": pageocr: decode the picture: image: unknown format");
  // The scripted text "first" goes to the second picture: the broken one failed before the model
  // was asked and used up none. Its empty text adds no blank line either.
  EXPECT_EQ(c_->pictures().NoteImageText("Pics.md"), "first");
  // The empty text is recorded, so the pass does not read the picture again.
  auto empty = c_->pictures().PictureText("Pics.md", "assets/broken.jpg");
  ASSERT_TRUE(empty);
  // The entry names a real attachment holding an index with nothing in it. An empty field would
  // look the same as a picture not read yet, and the next pass would take it again.
  auto opened = c_->assets().OpenAsset(*AssetRefOf(*empty));
  ASSERT_TRUE(opened.ok());
  auto index = pagerender::UnmarshalIndex(ReadWholeAsset(*opened).value());
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(*index, pagerender::Index{});
  // Through Pass, which also checks that the old error is not reported a second time.
  docimport::PassOutcome again = Pass(0);
  EXPECT_EQ(again.progress.done, 0);
}

TEST_F(PictureText, AChangedPictureIsReadAgainAndItsNoteIndexedAgain) {
  Put(dir_ / "assets/a.jpg", LineJpeg(40, 30'720));
  OpenOptions options;
  // With no period to wait out, texts are compared at every change, so the hook is not held back
  // by an earlier comparison.
  options.derived_scan_period_for_testing = std::chrono::milliseconds(0);
  OpenWith("![a](assets/a.jpg)\n", options);
  // The hook runs on a task of its own while the test reads the list, hence the lock on both sides
  // and the waiting with Eventually.
  std::mutex mu;
  std::vector<std::string> told;
  c_->pictures().SetDerivedHook([&](const std::vector<std::string>& paths) {
    std::lock_guard lock(mu);
    told.insert(told.end(), paths.begin(), paths.end());
  });
  ASSERT_EQ(Pass(0).progress.done, 1);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return told == std::vector<std::string>{"Pics.md"};
  }));

  Put(dir_ / "assets/b.jpg", LineJpeg(60, 30'720));
  auto opened = c_->live().OpenDoc("Pics.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  // From here the note names b.jpg alone. The entry of a.jpg may remain, but its text no longer
  // belongs to the note, so the answer below is "second" and not both.
  ASSERT_TRUE(c_->live().PushEdit(opened->handle, opened->version, "![b](assets/b.jpg)\n").ok());
  c_->live().CloseDoc(opened->handle);
  TakeEmbeds();
  EXPECT_EQ(c_->pictures().ImagesWaiting(stop_.get_token()), 1);
  ASSERT_EQ(Pass(0).progress.done, 1);
  EXPECT_EQ(c_->pictures().NoteImageText("Pics.md"), "second");
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return told.size() == 2;
  }));
  EXPECT_TRUE(c_->pictures().TakeVectorStale().contains(base::Hex(note_)));
}

// The answer is remembered between asks; each thing it depends on changing on its own must still
// show in the next answer.
TEST_F(PictureText, ARepeatedAskFollowsThePicturesTheirTextAndTheStore) {
  Put(dir_ / "assets/a.jpg", LineJpeg(40, 30'720));
  Put(dir_ / "assets/b.jpg", LineJpeg(60, 30'720));
  OpenWith("![a](assets/a.jpg)\n");
  // Asked before the first pass on purpose: a remembered "nothing" must give way as soon as the
  // text is there.
  EXPECT_EQ(c_->pictures().NoteImageText("Pics.md"), std::nullopt);
  ASSERT_EQ(Pass(0).progress.done, 1);
  EXPECT_EQ(c_->pictures().NoteImageText("Pics.md"), "first");
  EXPECT_EQ(c_->pictures().NoteImageText("Pics.md"), "first");

  // A second picture in the note, its text not read yet; then only the derived document moves.
  auto opened = c_->live().OpenDoc("Pics.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  ASSERT_TRUE(
      c_->live()
          .PushEdit(opened->handle, opened->version, "![a](assets/a.jpg)\n![b](assets/b.jpg)\n")
          .ok());
  c_->live().CloseDoc(opened->handle);
  TakeEmbeds();
  // The new picture is in the note but has no text yet, so it is passed over without a trailing
  // blank line.
  EXPECT_EQ(c_->pictures().NoteImageText("Pics.md"), "first");
  ASSERT_EQ(Pass(0).progress.done, 1);
  EXPECT_EQ(c_->pictures().NoteImageText("Pics.md"), "first\n\nsecond");

  // The page text of the first picture leaves the store; note and derived documents stay as
  // they were.
  const vsync::AssetRef text = *AssetRefOf(*c_->pictures().PictureText("Pics.md", "assets/a.jpg"));
  // Read before the delete, because the manifest lists the pieces to be deleted.
  const vsync::AssetManifest manifest = Inside(*c_).docs().assets().AssetManifestOf(text).value();
  ASSERT_TRUE(
      Inside(*c_)
          .docs()
          .blobs()
          .DeleteMany(vsync::AssetIDOf(text), {manifest.pieces.begin(), manifest.pieces.end()})
          .ok());
  // The derived entry still names the lost text. That picture is left out and the rest still
  // answers, which also shows that the remembered answer follows the store and not just the two
  // documents.
  EXPECT_EQ(c_->pictures().NoteImageText("Pics.md"), "second");
}

TEST_F(PictureText, TextKnownInOneScopeIsCopiedIntoAnotherWithoutReadingAgain) {
  Put(dir_ / "assets/a.jpg", LineJpeg(40, 30'720));
  const vsync::ScopeID other = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  auto scopes = std::make_shared<TwoScopes>(other);
  OpenWith("![a](assets/a.jpg)\n", CarryingInto(scopes));
  ASSERT_EQ(Pass(0).progress.done, 1);
  // Taken while the second scope is still switched off, so this is the entry the copy has to
  // match.
  const notedoc::Derived home = Entry(Inside(*c_).keyring().HomeScope(), "assets/a.jpg");

  HoldScope(*c_, other);
  scopes->on = true;
  EXPECT_EQ(c_->pictures().ImagesWaiting(stop_.get_token()), 0);  // known in the home scope
  ASSERT_TRUE(c_->pictures().CopyImageText(stop_.get_token()).ok());
  // Still the one detection of the first pass: the copy did not go through the model.
  EXPECT_EQ(model_.Detects(), 1);
  // The reference and the reader's name are taken over as they are; the third field stays empty.
  EXPECT_EQ(Entry(other, "assets/a.jpg"), (notedoc::Derived{home.text, home.by, ""}));
  const std::vector<CarryRecord> carried = scopes->Carried();
  ASSERT_EQ(carried.size(), 1u);
  // The same attachment is carried into the other scope, not a second one with equal content.
  EXPECT_EQ(carried[0].ref, *AssetRefOf(home.text));
  EXPECT_EQ(carried[0].scope, other);
  // The carrier is the scope's derived document and not the note, since that document is what
  // names the page text there.
  EXPECT_EQ(carried[0].carrier, base::Hex(vsync::DerivedID(other)));
}

TEST_F(PictureText, AMarkOnAWhiteboardPictureQuotesItsText) {
  Put(dir_ / "assets/a.jpg", LineJpeg(40, 30'720));
  OpenWith("![a](assets/a.jpg)\n");
  ASSERT_TRUE(c_->WaitSettled());
  const auto el = [](std::string id, std::string kind, canvas::Props props) {
    return canvas::Element{std::move(id), std::move(kind), "i", 0, std::move(props)};
  };
  // The highlight points at the picture by its element id in "anc", and "span" picks the part of
  // the picture's text it covers.
  Put(dir_ / "Board.svg", canvas::Marshal({el("img", "image", {{"src", Ref("assets/a.jpg")}}),
                                           el("m", "highlight", {{"anc", "img"}, {"span", "1,4"}})},
                                          {}));
  c_->OnFileChanged("Board.svg");
  // The board is read in the background, so the mark can be asked for once its elements show.
  ASSERT_TRUE(Eventually([&] {
    auto board = c_->notes().NoteBoard("Board.svg");
    return board.ok() && !board->elements.empty();
  }));
  // A picture not read yet gives an error of its own kind, so a caller can tell it from a mark
  // that does not exist.
  EXPECT_TRUE(base::Is(c_->documents().QuoteMark("Board.svg", "m").error(), ErrNoTextToQuote));
  ASSERT_EQ(Pass(0).progress.done, 1);
  auto quote = c_->documents().QuoteMark("Board.svg", "m");
  ASSERT_TRUE(quote.ok()) << quote.error().Text();
  // The span "1,4" counts from 0 and leaves its end out: of f-i-r-s-t it takes positions 1, 2 and
  // 3.
  EXPECT_EQ(quote->text, "irs");
}

}  // namespace
}  // namespace tavry::reconcile
