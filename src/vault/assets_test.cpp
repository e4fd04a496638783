/*
 * Tests the text conversions on plain strings, with lambdas and a map in place of a vault's
 * lookups, and then the attachment operations on real files. The AssetFilesTest cases act through
 * v_->assets() and check the outcome under root_, preparing files with Put or directly through the
 * filesystem. Some of them place files beside the vault's root and remove them again at the end.
 */
#include "vault/assets.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;

// 60 letters and 4 more digits make the 64 that a reference needs.
const std::string kID = std::string(60, 'a') + "0f12";

TEST(AssetRefsTest, ParseAndFormat) {
  // Each refused text breaks one rule: 63 digits, 65 digits, uppercase digits, an extension of
  // nine characters, a leading space, a trailing space.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"tavry-asset:" + kID + ".png", true},
      {"tavry-asset:" + kID, true},
      {"tavry-asset:" + kID.substr(1), false},
      {"tavry-asset:" + kID + "a", false},
      {"tavry-asset:" + std::string(64, 'A'), false},
      {"tavry-asset:" + kID + ".abcdefghi", false},
      {" tavry-asset:" + kID, false},
      {"tavry-asset:" + kID + ".png ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAssetRef(c.text).has_value(), c.ok) << c.text;
  // The result is the bare identifier, without prefix or extension.
  EXPECT_EQ(*ParseAssetRef("tavry-asset:" + kID + ".png"), kID);
  // Case is kept and a missing dot is added. An inner dot or a non-ASCII letter empties the
  // result, and eight characters are the longest that pass.
  struct Ext {
    std::string in, out;
  } exts[] = {{".PNG", ".PNG"},   {"jpeg", ".jpeg"}, {".tar.gz", ""},
              {".h\u00e9ic", ""}, {"", ""},          {".abcdefgh", ".abcdefgh"}};
  for (const auto& e : exts) EXPECT_EQ(NormalizeRefExt(e.in), e.out) << e.in;
}

TEST(AssetRefsTest, ResolveTargets) {
  // The same target can resolve in one note and not in another: "../assets/x.png" works from
  // "Projects" but climbs out of the vault from the top. The "%" in "100%.png" starts no valid
  // escape and stays, as does "+".
  struct Case {
    std::string note, target, want;
  } cases[] = {
      {"Projects/plan.md", "../assets/x.png", "assets/x.png"},
      {"Projects/plan.md", "assets/x.png", "assets/x.png"},
      {"plan.md", "../assets/x.png", ""},
      {"Projects/plan.md", "/assets/x.png", ""},
      {"plan.md", " assets/a%20b.png ", "assets/a b.png"},
      {"plan.md", "assets/100%.png", "assets/100%.png"},
      {"plan.md", "assets/a+b.png", "assets/a+b.png"},
      {"plan.md", "https://x/assets/a.png", ""},
      {"plan.md", "data:assets/a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveAssetRef(c.note, c.target), c.want) << c.target;
}

TEST(AssetRefsTest, ConversionsRoundTrip) {
  // Several paths may share one identifier, so going back from an identifier gives the one path
  // that the other lookup chooses.
  std::map<std::string, std::string> ids = {
      {"assets/a b.png", kID}, {"assets/a b (1).png", kID}, {"assets/a.png", kID}};
  IdOfPath id_of = [&](const std::string& p) -> std::optional<std::string> {
    auto it = ids.find(p);
    if (it == ids.end()) return std::nullopt;
    return it->second;
  };
  std::string ref = "tavry-asset:" + kID + ".png";
  // The blank in the name makes this a case for the pass that runs ahead of the pattern.
  EXPECT_EQ(PathsToRefs("![x](assets/a b.png)", "n.md", id_of), "![x](" + ref + ")");
  // The note is at the vault's top, so the target leads outside and stays as written.
  EXPECT_EQ(PathsToRefs("![x](../assets/a.png)", "n.md", id_of), "![x](../assets/a.png)");
  // The web address contains "assets/a.png" too, but its "://" rules it out; only the href
  // changes.
  EXPECT_EQ(
      PathsToRefs("[w](https://e.com/assets/a.png) <image href=\"assets/a.png\"/>", "n.md", id_of),
      "[w](https://e.com/assets/a.png) <image href=\"" + ref + "\"/>");
  // The second reference has an identifier the lookup does not know, so it must come through
  // unchanged.
  std::string file =
      RefsToPaths("![x](" + ref + ") ![y](tavry-asset:" + std::string(64, 'b') + ")", "notes/n.md",
                  [](const std::string& id) -> std::optional<std::string> {
                    if (id == kID) return "assets/a b (1).png";
                    return std::nullopt;
                  });
  // The parentheses are escaped as well as the blanks; a bare ")" in the name would end the target
  // early.
  EXPECT_EQ(file,
            "![x](../assets/a%20b%20%281%29.png) ![y](tavry-asset:" + std::string(64, 'b') + ")");
  // 5 is the length of "![x](", so only the first link is compared. The escaped path decodes to a
  // name in `ids` and gives the same reference again.
  EXPECT_EQ(PathsToRefs(file, "notes/n.md", id_of).substr(0, 5 + ref.size()), "![x](" + ref);
  EXPECT_EQ(RelativeAssetPath("a/b/n.md", "assets/x.png"), "../../assets/x.png");
  EXPECT_EQ(RelativeAssetPath("n.md", "assets/x.png"), "assets/x.png");
  // Markdown targets are listed before hrefs, the repeated "a" appears once, and the empty href is
  // kept.
  EXPECT_THAT(TargetsIn("![](a) [b](a) <x href=\"\"/> <y xlink:href=\"b\"/>",
                        TargetPatterns::kMarkdownAndSvg),
              ElementsAre("a", "", "b"));
  // "x.png" lies outside "assets" and is dropped. The third link has a title, which is not part of
  // its target, so it repeats the first path.
  EXPECT_THAT(PathsIn("![](assets/a.png) ![](x.png) ![](assets/a.png 'title')", "n.md",
                      TargetPatterns::kMarkdown),
              ElementsAre("assets/a.png"));
}

// Adds nothing to VaultTest; it gives these tests a suite name of their own.
class AssetFilesTest : public VaultTest {};

TEST_F(AssetFilesTest, WritesUnderFreeNames) {
  EXPECT_EQ(*v_->assets().WriteAsset("photo.png", "1"), "assets/photo.png");
  EXPECT_EQ(*v_->assets().WriteAsset("photo.png", "2"), "assets/photo 2.png");
  // The folder and the outer blanks are dropped, which leaves "photo.png" for the third time.
  EXPECT_EQ(*v_->assets().WriteAsset(" dir/photo.png ", "3"), "assets/photo 3.png");
  EXPECT_EQ(*v_->assets().WriteAsset("notes.tar.gz", "x"), "assets/notes.tar.gz");
  // The number goes in front of the last extension only.
  EXPECT_EQ(*v_->assets().WriteAsset("notes.tar.gz", "x"), "assets/notes.tar 2.gz");
  EXPECT_EQ(*v_->assets().WriteAsset("a:b?.PNG", "x"), "assets/ab.PNG");
  EXPECT_EQ(*v_->assets().WriteAsset("", "x"), "assets/Untitled");
  // The name is all extension, so the stem is filled in as for an empty name.
  EXPECT_EQ(*v_->assets().WriteAsset(".hidden", "x"), "assets/Untitled.hidden");
  EXPECT_EQ(base::ReadFile(root_ + "/assets/photo 2.png").value(), "2");
  // No x.png was written in this test: the path is worked out without the file having to exist.
  EXPECT_EQ(*v_->assets().AssetPath("assets/x.png"), root_ + "/assets/x.png");
  EXPECT_EQ(*v_->assets().AssetPath("Attachments/x.png"), root_ + "/Attachments/x.png");
  // Refused are notes, which "Board.svg" counts as too, and paths with a folder that starts with a
  // dot at any depth.
  for (const char* refused : {"notes/x.md", ".tavry/keys", "a/.git/config", "Board.svg"}) {
    EXPECT_FALSE(v_->assets().AssetPath(refused).ok()) << refused;
  }
  EXPECT_EQ(v_->assets().AssetPath("assets").error().Text(), "not an asset path: assets");
}

// Vaults other programs wrote keep attachments anywhere: a target names its file as a path from
// the note or the vault's top, else by name wherever it lies, as note links do.
TEST_F(AssetFilesTest, FindsAttachmentsAnywhereByName) {
  // "both.png", "deep.png" and "twin.png" exist more than once, to show which file is chosen.
  for (const char* file :
       {"Attachments/map.png", "Attachments/Scans/Paper 1.pdf", "Daily/local.png",
        "assets/both.png", "Attachments/both.png", "x/y/deep.png", "a/deep.png",
        "z/Attachments/twin.png", "Attachments/twin.png", ".tavry/hidden.png", "Notes/plan.md"}) {
    Put(file, "bytes");
  }
  ASSERT_TRUE(std::filesystem::create_directory(root_ + "/Links"));
  // The link leads to a real attachment inside the vault, yet "linked.png" must not be found,
  // because only regular files count.
  std::filesystem::create_symlink(root_ + "/Attachments/map.png", root_ + "/Links/linked.png");
  // For a bare name, "assets" wins ("both.png"), then the path with fewer folders ("a/deep.png"
  // before "x/y/deep.png"). "Scans/Paper 1.pdf" is matched by the end of its path. "map" has no
  // extension and is treated as a note link, and the surplus ".." in "../../Attachments/map.png"
  // stops at the vault's top.
  struct Case {
    std::string from, target, want;
  } cases[] = {
      {"Daily/2025-01-02.md", "map.png", "Attachments/map.png"},
      {"n.md", "MAP.PNG", "Attachments/map.png"},
      {"n.md", "Paper 1.pdf", "Attachments/Scans/Paper 1.pdf"},
      {"Daily/n.md", "../Attachments/Scans/Paper%201.pdf", "Attachments/Scans/Paper 1.pdf"},
      {"Daily/n.md", "local.png", "Daily/local.png"},
      {"n.md", "both.png", "assets/both.png"},
      {"n.md", "deep.png", "a/deep.png"},
      {"n.md", "Attachments/twin.png", "Attachments/twin.png"},
      {"n.md", "z/Attachments/twin.png", "z/Attachments/twin.png"},
      {"Daily/n.md", "Scans/Paper 1.pdf", "Attachments/Scans/Paper 1.pdf"},
      {"n.md", "hidden.png", ""},
      {"n.md", ".tavry/hidden.png", ""},
      {"n.md", "linked.png", ""},
      {"n.md", "plan.md", ""},
      {"n.md", "map", ""},
      {"n.md", "/Attachments/map.png", ""},
      {"Daily/n.md", "../../Attachments/map.png", "Attachments/map.png"},
      {"n.md", "https://x/map.png", ""},
      {"n.md", "missing.png", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v_->assets().Find(c.from, c.target).value_or(""), c.want) << c.target;
  }
  // A file that arrives after the names were read, and one that went, are seen at once.
  Put("Later/new.png", "bytes");
  // The name is not in the table read earlier, and such a miss makes ByName read the folder again.
  EXPECT_EQ(v_->assets().Find("n.md", "new.png").value_or(""), "Later/new.png");
  std::filesystem::remove(root_ + "/a/deep.png");
  // Here the old table still offers "a/deep.png"; the check that the file exists fails, and the
  // fresh table gives the next choice.
  EXPECT_EQ(v_->assets().Find("n.md", "deep.png").value_or(""), "x/y/deep.png");
  EXPECT_EQ(v_->assets().ReadAsset("Attachments/Scans/Paper 1.pdf").value(), "bytes");
  EXPECT_FALSE(v_->assets().ReadAsset("Links/linked.png").ok());
  EXPECT_FALSE(v_->assets().ReadAsset(".tavry/hidden.png").ok());
}

// A link at a free-looking name, dangling or not, is never written through: the file outside
// stays as it was (or is never made) and the attachment takes the next name.
TEST_F(AssetFilesTest, NeverWritesThroughLinks) {
  const std::string outside = root_ + "-outside";
  ASSERT_TRUE(atomicfile::WriteFile(outside, "kept", 0644).ok());
  ASSERT_TRUE(base::MakeDirs(root_ + "/assets", 0755).ok());
  // The first link leads to an existing file and the second to none; writing through either would
  // change or create a file outside the vault.
  std::filesystem::create_symlink(outside, root_ + "/assets/photo.png");
  std::filesystem::create_symlink(outside + "-new", root_ + "/assets/photo 2.png");
  // Both links count as taken names, so the third name is the first free one.
  EXPECT_EQ(*v_->assets().WriteAsset("photo.png", "new"), "assets/photo 3.png");
  EXPECT_EQ(base::ReadFile(outside).value(), "kept");
  EXPECT_FALSE(std::filesystem::exists(outside + "-new"));
  std::filesystem::remove(outside);

  // The folder itself leading out of the vault refuses the write.
  std::filesystem::remove_all(root_ + "/assets");
  const std::string away = root_ + "-away";
  std::filesystem::create_directory(away);
  std::filesystem::create_symlink(away, root_ + "/assets");
  auto escaped = v_->assets().WriteAsset("photo.png", "x");
  ASSERT_FALSE(escaped.ok());
  // The error is matched by identity, not by its text.
  EXPECT_TRUE(Is(escaped.error(), ErrEscapesVault));
  // The refusal must come before any file is created in the folder the link leads to.
  EXPECT_TRUE(std::filesystem::is_empty(away));
  std::filesystem::remove_all(away);
}

TEST_F(AssetFilesTest, SweepCountsEveryUse) {
  EXPECT_TRUE(v_->assets().SweepAssets().first.empty());  // no assets folder
  // Most names tell how n.md or b.svg uses the file; those not used are "unused.png", ".hidden"
  // and "deep/unused2.png".
  for (const char* name : {"md.png", "svg.png", "html.png", "wiki.png", "named.png", "front.png",
                           "unused.png", ".hidden", "deep/unused2.png"}) {
    Put(std::string("assets/") + name, "x");
  }
  // Five kinds of use in one note: a front matter value, a Markdown link, an HTML src, an embed by
  // path and an embed by bare name.
  Put("n.md",
      "---\ncover: assets/front.png\n---\n![a](assets/md.png) <img src='assets/html.png'> "
      "![[assets/wiki.png]] ![[named.png|x]]\n");
  Put("b.svg", "<svg><image href=\"assets/svg.png\"/></svg>");
  // A note in a hidden folder does not count as a use, so "unused.png" is still moved.
  Put(".hidden/skip.md", "![a](assets/unused.png)");
  Put("assets/new.png", "being saved");
  // A time one hour ahead makes the file newer than the sweep, like one saved while it runs. No
  // note uses it, so only its time keeps it in place.
  std::filesystem::last_write_time(
      root_ + "/assets/new.png",
      std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  auto [moved, err] = v_->assets().SweepAssets();
  EXPECT_FALSE(err.has_value());
  // Hidden files and files in subfolders are swept too, and the paths come in byte order.
  EXPECT_THAT(moved, ElementsAre("assets/.hidden", "assets/deep/unused2.png", "assets/unused.png"));
  // The file keeps its vault path below the trash folder.
  EXPECT_TRUE(Exists(".tavry/trash/assets/unused.png"));
  EXPECT_TRUE(Exists("assets/front.png"));
  EXPECT_TRUE(Exists("assets/new.png"));  // newer than the sweep
}

TEST_F(AssetFilesTest, SweepMovesNothingWithAnUnplacedReference) {
  Put("assets/unused.png", "x");
  // One identifier, written with and without an extension; the message below counts these as two.
  Put("n.md", "![a](tavry-asset:" + kID + ".png) ![b](tavry-asset:" + kID + ")");
  auto [moved, err] = v_->assets().SweepAssets();
  // One reference without a place stops the whole sweep, because the file it means might be among
  // those that look unused.
  EXPECT_TRUE(moved.empty());
  ASSERT_TRUE(err.has_value());
  EXPECT_TRUE(base::Is(*err, ErrUnplacedAssets));
  // The text starts with that of ErrUnplacedAssets and adds the count and the first eight digits
  // of an identifier.
  EXPECT_EQ(err->Text(), ErrUnplacedAssets.Text() +
                             ": 2 embedded files cannot be placed on this device (aaaaaaaa\u2026)");
  EXPECT_TRUE(Exists("assets/unused.png"));
}

}  // namespace
}  // namespace tavry::vault
