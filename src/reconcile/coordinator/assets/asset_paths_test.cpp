// Attachment references in note files: paths relative to the note on disk, references in the
// document, over a real vault folder.
#include <gtest/gtest.h>

#include <sstream>

#include "base/crypto.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/file_manager_move_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/engine/note_head.h"
#include "reconcile/vaultdir/state_seal.h"
#include "vault/assets.h"

namespace tavry::reconcile {
namespace {

class AssetPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    auto opened = Coordinator::Open(dir_.root(), Fast());
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    c_ = std::move(*opened);
    ASSERT_TRUE(c_->WaitSettled());
  }
  // An attachment held by the store, with its file at `path` ("" for none yet).
  std::string Attach(std::string_view bytes, const std::string& media, const std::string& path) {
    if (!path.empty()) Save(dir_, path, bytes);
    std::istringstream in{std::string(bytes)};
    auto ref = c_->assets().ImportAssetFrom(in, media, path);
    EXPECT_TRUE(ref.ok());
    return ref.ok() ? base::Hex(*ref) : "";
  }
  std::string FileBody(const std::string& rel) { return HeadFromFile(rel, Disk(dir_, rel)).body; }
  // The program's move of a note or folder, the files renamed as a file manager does.
  void Move(const std::string& from, const std::string& to) {
    auto moved = MoveAsAFileManager(*c_, dir_, from, to);
    ASSERT_TRUE(moved.ok()) << moved.error().Text();
  }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
};

TEST_F(AssetPaths, FilesHoldRelativePathsAndDocumentsHoldReferences) {
  const std::string cat = Attach("meow", "image/png", "assets/cat.png");
  const std::string missing(64, 'e');  // an attachment this store does not hold
  const std::string body =
      "# Cat\n![cat](tavry-asset:" + cat + ".png)\n![dog](tavry-asset:" + missing + ".png)\n";
  const struct {
    std::string rel, link;
  } cases[] = {
      {"Top.md", "assets/cat.png"},
      {"Pets/Cat.md", "../assets/cat.png"},
      {"Pets/Old/Cat.md", "../../assets/cat.png"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.rel);
    ASSERT_TRUE(c_->edits().CreateNote(k.rel, body).ok());
    const std::string on_disk =
        "# Cat\n![cat](" + k.link + ")\n![dog](tavry-asset:" + missing + ".png)\n";
    EXPECT_EQ(FileBody(k.rel), on_disk);
    EXPECT_EQ(BodyAt(*c_, k.rel), body);

    // An edit from another program: taken in with the paths made references again.
    Save(dir_, k.rel, Disk(dir_, k.rel) + "more\n");
    ASSERT_TRUE(Inside(*c_).engine().absorbing().AbsorbPath(k.rel).ok());
    EXPECT_EQ(BodyAt(*c_, k.rel), body + "more\n");
    EXPECT_EQ(FileBody(k.rel), on_disk + "more\n");
  }
}

TEST_F(AssetPaths, AnAttachmentWithoutAFileIsWrittenOutWithTheNote) {
  const std::string ref = Attach("GIF89a", "image/gif", "");
  const std::string body = "![x](tavry-asset:" + ref + ".gif)\n";
  ASSERT_TRUE(c_->edits().CreateNote("Notes/Pic.md", body).ok());
  const std::string file = "assets/" + ref.substr(0, 12) + ".gif";
  EXPECT_EQ(Disk(dir_, file), "GIF89a");
  EXPECT_EQ(FileBody("Notes/Pic.md"), "![x](../" + file + ")\n");
  EXPECT_EQ(c_->assets().PathForAsset(ref), file);
  // A second note finds the file written for the first.
  ASSERT_TRUE(c_->edits().CreateNote("Also.md", body).ok());
  EXPECT_EQ(FileBody("Also.md"), "![x](" + file + ")\n");
}

// A table file written by someone else: entries leading out of the vault are dropped, so the
// attachment is written out afresh inside it, and a link planted where it would go is not
// written through.
TEST_F(AssetPaths, AHostileTableSendsNoLinkOutOfTheVault) {
  const std::string gif = Attach("GIF89a", "image/gif", "");
  const std::string png = Attach("\x89PNG", "image/png", "");
  const std::string jpg = Attach("JFIF", "image/jpeg", "");
  ASSERT_TRUE(c_->Close().ok());
  c_.reset();
  // Sealed as this device seals it: the entries, not the seal, are what is hostile here.
  StateSeal seal(dir_.hidden());
  ASSERT_TRUE(seal.Write(dir_.hidden() + "/state/assets.json", "state/assets.json",
                         R"({"version":1,"assets":{")" + gif + R"(":"../outside.gif",")" + png +
                             R"(":"/etc/passwd",")" + jpg + R"(":"assets/kept.jpg"}})",
                         0600)
                  .ok());
  const std::string outside = dir_.root() + "-outside";
  Save(dir_, "../" + base::BasePath(outside), "kept");
  ASSERT_TRUE(base::MakeDirs(dir_ / "assets", 0755).ok());
  const std::string planted = "assets/" + gif.substr(0, 12) + ".gif";
  ASSERT_EQ(symlink(outside.c_str(), (dir_ / planted).c_str()), 0);
  c_ = OpenSettled(dir_);

  ASSERT_TRUE(c_->edits()
                  .CreateNote("Pics.md", "![g](tavry-asset:" + gif +
                                             ".gif) ![p](tavry-asset:" + png + ".png)\n")
                  .ok());
  const std::string gif_file = "assets/" + gif.substr(0, 12) + " 2.gif";
  const std::string png_file = "assets/" + png.substr(0, 12) + ".png";
  EXPECT_EQ(FileBody("Pics.md"),
            "![g](" + vault::EscapeAssetTarget(gif_file) + ") ![p](" + png_file + ")\n");
  EXPECT_EQ(Disk(dir_, gif_file), "GIF89a");
  EXPECT_EQ(c_->assets().PathForAsset(gif), gif_file);
  EXPECT_EQ(c_->assets().PathForAsset(png), png_file);
  EXPECT_EQ(c_->assets().PathForAsset(jpg), "assets/kept.jpg") << "the table's clean entry is read";
  EXPECT_EQ(base::ReadFile(outside).value(), "kept");
  (void)base::RemoveAll(outside);
}

TEST_F(AssetPaths, ANewFileLinkingAnAttachmentBecomesANoteWithTheReference) {
  const std::string cat = Attach("meow", "image/png", "assets/cat.png");
  // Not recorded in the table, but its bytes are the stored attachment's.
  Save(dir_, "assets/copy of cat.png", "meow");
  Save(dir_, "Zoo/New.md",
       "![a](../assets/cat.png) ![b](../assets/copy%20of%20cat.png) ![c](../assets/no.png)\n");
  ASSERT_TRUE(Inside(*c_).engine().absorbing().AbsorbPath("Zoo/New.md").ok());
  EXPECT_EQ(BodyAt(*c_, "Zoo/New.md"), "![a](tavry-asset:" + cat + ".png) ![b](tavry-asset:" + cat +
                                           ".png) ![c](../assets/no.png)\n");
  // Written back the way this build writes it: the one path the table keeps for the attachment
  // (the copy, recognised last), the id stamped in.
  EXPECT_EQ(c_->assets().PathForAsset(cat), "assets/copy of cat.png");
  EXPECT_EQ(FileBody("Zoo/New.md"),
            "![a](../assets/copy%20of%20cat.png) ![b](../assets/copy%20of%20cat.png) "
            "![c](../assets/no.png)\n");
  EXPECT_EQ(HeadFromFile("Zoo/New.md", Disk(dir_, "Zoo/New.md")).id,
            Inside(*c_).index().IDForPath("Zoo/New.md"));
}

TEST_F(AssetPaths, MovedFilesLinkTheirAttachmentsFromTheirNewFolder) {
  const std::string cat = Attach("meow", "image/png", "assets/cat.png");
  const std::string ref = "tavry-asset:" + cat + ".png";
  const std::string tail = "\n[[Other]] and [site](https://example.org/a.png)\n";
  ASSERT_TRUE(c_->edits().CreateNote("Pets/Cat.md", "![cat](" + ref + ")" + tail).ok());
  ASSERT_TRUE(
      c_->edits().CreateNote("Pets/Dogs/Rex.md", "<img href=\"" + ref + "\"/>" + tail).ok());
  ASSERT_TRUE(c_->edits().CreateNote("Pets/Plain.md", "no pictures" + tail).ok());
  const auto id = [&](const std::string& rel) { return Inside(*c_).index().IDForPath(rel); };
  const auto cat_id = id("Pets/Cat.md");
  const std::string plain = Disk(dir_, "Pets/Plain.md");
  // Each file as it should read at its new place: the old bytes with only the link changed.
  const auto relinked = [&](const std::string& old_text, const std::string& from,
                            const std::string& to) {
    std::string out = old_text;
    out.replace(out.find(from), from.size(), to);
    return out;
  };

  // A rename within its folder leaves the file as it is.
  const std::string cat_file = Disk(dir_, "Pets/Cat.md");
  Move("Pets/Cat.md", "Pets/Kitten.md");
  EXPECT_EQ(Disk(dir_, "Pets/Kitten.md"), cat_file);

  // A note moved up a level.
  Move("Pets/Kitten.md", "Kitten.md");
  EXPECT_EQ(Disk(dir_, "Kitten.md"), relinked(cat_file, "../assets/cat.png", "assets/cat.png"));
  EXPECT_EQ(id("Kitten.md"), cat_id);

  // A folder moved two levels down: each note inside follows, the one without pictures is
  // untouched, and no document changed.
  const std::string rex = Disk(dir_, "Pets/Dogs/Rex.md");
  Move("Pets", "Old/2026/Pets");
  EXPECT_EQ(Disk(dir_, "Old/2026/Pets/Dogs/Rex.md"),
            relinked(rex, "../../assets/cat.png", "../../../../assets/cat.png"));
  EXPECT_EQ(Disk(dir_, "Old/2026/Pets/Plain.md"), plain);
  EXPECT_EQ(BodyAt(*c_, "Old/2026/Pets/Dogs/Rex.md"), "<img href=\"" + ref + "\"/>" + tail);

  // The rewritten file is this device's own write: its event takes nothing in.
  const uint64_t commits = Inside(*c_).engine().Commits();
  ASSERT_TRUE(Inside(*c_).engine().absorbing().AbsorbPath("Old/2026/Pets/Dogs/Rex.md").ok());
  ASSERT_TRUE(Inside(*c_).engine().absorbing().AbsorbPath("Kitten.md").ok());
  EXPECT_EQ(Inside(*c_).engine().Commits(), commits);
}

}  // namespace
}  // namespace tavry::reconcile
