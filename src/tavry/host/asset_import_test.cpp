// Files becoming attachments in real vault folders: by content and name, in a vault that keeps
// plain files, one without a store, and at the size limit; files that are no regular file.
#include "tavry/host/asset_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;

// The length is spelled out because the bytes contain zeros: built from the bare literal, the
// string would stop after the first 8.
const std::string kPng("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01", 20);

// Files to import are written to a sibling folder of the vault's root, so whatever turns up under
// the root was put there by the import.
class AssetImportTest : public testing::MethodTableTest {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    fs::path p = fs::path(root_dir_).parent_path() / "outside" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // The handle from CoordinatorOf lasts until the return statement ends, so its raw pointer holds
  // for the whole import. In a vault without history that pointer is null, which selects
  // StoreAsset's folder branch.
  base::Result<StoredAsset> Import(const std::string& path) {
    RuntimePtr rt = Svc().Rt({1});
    return ImportAsset(*rt->v, Svc().CoordinatorOf({1}).get(), path);
  }
};

TEST_F(AssetImportTest, ByContentAndNameInAVaultOfPlainFiles) {
  OpenWith({});
  // The literal is split after \x14 because the f that follows is a hex digit and would be read as
  // part of the escape. The sixteenth byte is the literal's own closing zero.
  const std::string binary(
      "\x00\x00\x00\x14"
      "ftypqt  \x00\x01\x02",
      16);
  std::string photo = File("photo.png", kPng + "pixels");
  std::string outside_dir = fs::path(photo).parent_path().string();
  struct Row {
    std::string path;
    std::string written;  // "" when skipped
  } rows[] = {
      {photo, "assets/photo.png"},
      {photo, "assets/photo 2.png"},  // the name is taken
      {File("clip.MOV", binary), "assets/clip.MOV"},
      {File("clip.bin", binary), ""},
      {File("notes.txt", "just words"), ""},
      {File("empty.png", ""), ""},
      {outside_dir, ""},
  };
  // The rows depend on their order: the second photo is numbered only because the first already
  // holds the name. The two clips have the same bytes, so the differing results come from the
  // extension alone.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    base::Result<StoredAsset> got = Import(r.path);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(got->path, r.written);
    if (r.written.empty()) {
      EXPECT_EQ(got->target, "");
      continue;
    }
    // The note embeds the stored attachment, not the file's path.
    EXPECT_TRUE(got->target.starts_with("tavry-asset:")) << got->target;
    EXPECT_TRUE(fs::exists(fs::path(root_dir_) / r.written));
  }
  std::string fifo = (fs::path(outside_dir) / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing opens the pipe for writing, so a blocking open would hang the test here. The pipe
  // passes the folder and size checks and is refused only after it is opened.
  base::Result<StoredAsset> piped = Import(fifo);
  ASSERT_FALSE(piped.ok());
  EXPECT_EQ(piped.error().Text(), fifo + " is not a regular file");
  // A missing path is an error from stat, not a skip with empty texts.
  EXPECT_FALSE(Import(outside_dir + "/gone.png").ok());
}

// With plain files switched off, StoreAsset takes its first branch: the reference comes from the
// store, path stays empty and no "assets" file appears.
TEST_F(AssetImportTest, StraightIntoTheStoreWithoutPlainFiles) {
  OpenWith({});
  ASSERT_TRUE(Svc().CoordinatorOf({1})->plain_files().SetPlainFiles(false).ok());
  std::string photo = File("photo.png", kPng + std::string(10000, 'p'));
  base::Result<StoredAsset> got = Import(photo);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_TRUE(got->target.starts_with("tavry-asset:")) << got->target;
  EXPECT_EQ(got->path, "");
  EXPECT_FALSE(fs::exists(fs::path(root_dir_) / "assets" / "photo.png"));
  // Stored whole: a second import of the same bytes names the same attachment.
  base::Result<StoredAsset> again = Import(File("copy.png", kPng + std::string(10000, 'p')));
  ASSERT_TRUE(again.ok()) << again.error().Text();
  // Compares the 12 characters of "tavry-asset:" and the 64 after them; the rest of the two texts,
  // imported under different names, is not compared.
  EXPECT_EQ(again->target.substr(0, 76), got->target.substr(0, 76));
}

TEST_F(AssetImportTest, WithoutAStoreTheTargetIsThePath) {
  OpenWithoutHistory({{"A.md", "a\n"}});
  std::string photo = File("photo.png", kPng);
  base::Result<StoredAsset> got = Import(photo);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->target, "assets/photo.png");
  EXPECT_EQ(got->path, "assets/photo.png");
}

// Tests both sides of the boundary: 536870912 bytes are stored in full, while 536870913 are
// refused by the size from stat, before the file is opened. The stream's own count is therefore
// not what refuses the second import.
TEST_F(AssetImportTest, TheSizeLimit) {
  OpenWithoutHistory({{"A.md", "a\n"}});
  std::string big = File("big.png", kPng);
  fs::resize_file(big, kMaxImportedFile);  // sparse: zeros after the header
  base::Result<StoredAsset> at = Import(big);
  ASSERT_TRUE(at.ok()) << at.error().Text();
  EXPECT_EQ(fs::file_size(fs::path(root_dir_) / at->path), uint64_t{kMaxImportedFile});
  fs::remove(fs::path(root_dir_) / at->path);
  fs::resize_file(big, kMaxImportedFile + 1);
  base::Result<StoredAsset> over = Import(big);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().Text(), big + " is 536870913 bytes, over the 536870912 limit");
}

// No vault is opened, so ImportAssets returns before it looks at the path, although the file
// exists and would be embeddable.
TEST_F(AssetImportTest, DropsIntoNoVaultImportNothing) {
  std::string photo = (fs::path(::testing::TempDir()) / "drop-none.png").string();
  std::ofstream(photo, std::ios::binary) << kPng;
  EXPECT_TRUE(ImportAssets(Svc(), {1}, {photo}).empty());
  fs::remove(photo);
}

// Covers three outcomes in one call: gone.png exists but is empty and is skipped, the nonexistent
// path fails in stat, and the photo after them is still imported.
TEST_F(AssetImportTest, DropsLogWhatFailsAndGoOn) {
  OpenWith({});
  std::string photo = File("photo.png", kPng);
  std::vector<DroppedAsset> got =
      ImportAssets(Svc(), {1}, {File("gone.png", ""), "/nonexistent/x.png", photo});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "photo.png");
  EXPECT_TRUE(got[0].target.starts_with("tavry-asset:"));
  EXPECT_EQ(ToJson(got, 0, 0)["x"], 0);
}

}  // namespace
}  // namespace tavry
