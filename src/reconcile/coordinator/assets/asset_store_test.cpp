/*
 * Checks attachments from import to reading back, through a real vault in a temporary folder.
 * Notes and files are put on disk before the coordinator opens, an import by note path turns
 * embeds into references, and the results are read both through the public facets and through the
 * inside view of index, documents and records. The helpers turn failures into readable text, so
 * that a failed comparison shows the cause. Plain files are switched on before any vault is
 * opened.
 */
#include "reconcile/coordinator/assets/asset_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "localsettings/localsettings.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/asset_use.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

// The path needs a slash, since what stands before the last one is made as the folder. An existing
// file is truncated, so a second call replaces its content, which the tests use to change a
// picture after its import.
void Put(const std::string& path, std::string_view bytes) {
  (void)base::MakeDirs(path.substr(0, path.rfind('/')), 0755);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A failure to open or read comes back as its text in angle brackets, so a comparison with the
// expected bytes fails and prints the reason. A read may give fewer bytes than the buffer holds;
// only a count of 0 ends the loop.
std::string Read(Coordinator& c, const vsync::AssetRef& ref) {
  auto opened = c.assets().OpenAsset(ref);
  if (!opened.ok()) return "<" + opened.error().Text() + ">";
  std::string out;
  uint8_t buf[70000];
  for (;;) {
    auto n = opened->reader.Read(buf, sizeof buf);
    if (!n.ok()) return "<" + n.error().Text() + ">";
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buf), *n);
  }
}

std::string BodyOf(Coordinator& c, const std::string& rel) {
  auto id = Inside(c).index().IDForPath(rel);
  if (!id) return "<not indexed>";
  return notedoc::Body(Inside(c).docs().Load(*id).value()).value();
}

class Assets : public ::testing::Test {
 protected:
  // The setting goes to disk before Open() builds a coordinator on the same folder. No seal is
  // passed here, as no coordinator has been opened yet.
  void SetUp() override {
    ASSERT_TRUE(localsettings::Update(dir_.root(), nullptr, [](auto& s) {
                  s.plaintext_files = true;
                }).ok());
  }
  std::unique_ptr<Coordinator> Open() {
    auto c = Coordinator::Open(dir_.root(), {});
    // Throws because gtest's ASSERT macros return void and cannot stand in a function with a
    // result; a null coordinator would crash the caller instead.
    if (!c.ok()) throw base::Panic(c.error().Text());
    return std::move(*c);
  }
  TestDir dir_;
};

TEST_F(Assets, ImportedBytesComeBackAndNameOneReference) {
  auto c = Open();
  // Two whole pieces and a tail of 12345 bytes, so that reading back has to join pieces and stop
  // at the right size.
  std::string bytes(2 * vsync::kAssetPieceSize + 12345, '\0');
  // The product alone repeats after 256 bytes; the second term shifts the pattern by one every
  // 4096. Byte 0 is 0 and byte 4096 is 1, so blocks that change places nearby would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  std::istringstream first(bytes), second(bytes);
  auto a = c->assets().ImportAssetFrom(first, "image/png", "assets/big.png");
  auto b = c->assets().ImportAsset(second, "image/png");
  ASSERT_TRUE(a.ok() && b.ok());
  // Equal bytes with an equal media type give one reference, whether or not a path came with the
  // import.
  EXPECT_EQ(*a, *b);
  EXPECT_TRUE(c->assets().HasAssetWhole(*a));
  EXPECT_EQ(Read(*c, *a), bytes);
  // The path from the first import is still recorded after the second, which named none.
  EXPECT_EQ(c->assets().PathForAsset(base::Hex(*a)), "assets/big.png");
  EXPECT_EQ(c->assets().OpenAsset(*a)->media_type, "image/png");
  EXPECT_EQ(c->assets().OpenAsset(*a)->size, static_cast<int64_t>(bytes.size()));

  // Empty input is a valid attachment: the import succeeds and the very first read reports the
  // end.
  std::istringstream empty("");
  auto none = c->assets().ImportAsset(empty, "");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(Read(*c, *none), "");

  // Held whole: no node needed. Not held, and no node.
  EXPECT_TRUE(c->assets().FetchAsset(*a, {}).ok());
  EXPECT_TRUE(base::Is(c->assets().FetchAsset(vsync::AssetRef{1}, {}).error(), ErrNoCloudNode));
}

// Eviction lets the longest unused attachments go first, so showing one must count as a use.
TEST_F(Assets, OpeningAnAttachmentRecordsItsUse) {
  auto c = Open();
  std::istringstream in("picture bytes");
  auto ref = c->assets().ImportAsset(in, "image/png");
  ASSERT_TRUE(ref.ok());
  // A constexpr local can be returned by the lambda without a capture.
  constexpr int64_t at = 1'700'000'000'000;
  c->attachment_policy().SetUseClock([] { return at; });
  ASSERT_TRUE(c->assets().OpenAsset(*ref).ok());
  // A reference that was never imported fails to open, and the failure must leave no use behind:
  // its time is read as 0 below.
  EXPECT_FALSE(c->assets().OpenAsset(vsync::AssetRef{9}).ok());
  // Closing writes the use record down. Loading it anew from the state folder then shows what
  // reached the disk, not what was held in memory.
  ASSERT_TRUE(c->Close().ok());
  const std::string cfg = dir_.root() + "/.tavry";
  StateSeal seal(cfg);
  auto use = AssetUse::Load(cfg, &seal);
  EXPECT_EQ(use->AssetUsedAt(*ref), at);
  EXPECT_EQ(use->AssetUsedAt(vsync::AssetRef{9}), 0);
}

TEST_F(Assets, ANotesEmbedsBecomeAssets) {
  Put(dir_ / "assets/cat.png", "meow");
  Put(dir_ / "Pets.md", "![cat](assets/cat.png) and ![gone](assets/dog.png)\n");
  Put(dir_ / "More.md", "![again](assets/cat.png)\n");
  auto c = Open();
  Counted done = c->assets().ImportNoteAssets("Pets.md");
  ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
  // Only the cat counts. The missing dog.png is no error, and its embed keeps its text.
  EXPECT_EQ(done.count, 1);
  auto hex = Inside(*c).assets().DigestFor("assets/cat.png");
  ASSERT_TRUE(hex);
  EXPECT_EQ(BodyOf(*c, "Pets.md"),
            "![cat](tavry-asset:" + *hex + ".png) and ![gone](assets/dog.png)\n");
  // Recorded before: counted, not imported again.
  Put(dir_ / "assets/cat.png", "another cat");
  EXPECT_EQ(c->assets().ImportNoteAssets("More.md").count, 1);
  EXPECT_EQ(Inside(*c).assets().DigestFor("assets/cat.png"), hex);
  EXPECT_EQ(BodyOf(*c, "More.md"), "![again](tavry-asset:" + *hex + ".png)\n");
  // A file saved now links a recorded attachment: the absorb itself makes the link a reference.
  Put(dir_ / "Third.md", "![cat](assets/cat.png)\n");
  c->OnFileChanged("Third.md");
  // A loaded machine may take the new file in after the first drain.
  const std::string third = "![cat](tavry-asset:" + *hex + ".png)\n";
  EXPECT_TRUE(Eventually([&] {
    Inside(*c).engine().Drain();
    return BodyOf(*c, "Third.md") == third;
  })) << BodyOf(*c, "Third.md");
  // A path without a note is an error, unlike a note whose embeds cannot be imported.
  EXPECT_TRUE(base::Is(c->assets().ImportNoteAssets("Nope.md").error.error(), ErrNoDocument));
}

// Another member's note can name any path; only files inside this vault folder may be imported,
// or a key under ~/.ssh would travel to the vault through a link.
TEST_F(Assets, HostileEmbedsImportNothingFromOutsideTheFolder) {
  TestDir outside;
  Put(outside / "id_ed25519", "PRIVATE KEY");
  (void)base::MakeDirs(dir_ / "assets", 0755);
  // By their text these two paths lie within assets/; only following the links shows that they end
  // outside the vault.
  ASSERT_EQ(symlink(outside.root().c_str(), (dir_ / "assets/link").c_str()), 0);
  ASSERT_EQ(symlink((outside / "id_ed25519").c_str(), (dir_ / "assets/key.png").c_str()), 0);
  // For an outside folder /tmp/x this gives ../../../../../tmp/x. The first case drops the leading
  // "../" and writes it again, so its embed climbs five folders from the note.
  const std::string up = std::string(outside.root()).insert(0, "../../../../..");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dots", "![k](../" + up.substr(3) + "/id_ed25519)"},
      {"absolute", "![k](" + outside.root() + "/id_ed25519)"},
      {"encoded", "![k](%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e" + outside.root() + "/id_ed25519)"},
      {"assets climbing", "![k](assets/../../../../.." + outside.root() + "/id_ed25519)"},
      {"link to a folder", "![k](assets/link/id_ed25519)"},
      {"link to a file", "![k](assets/key.png)"},
      {"svg href", "<image xlink:href=\"assets/link/id_ed25519\"/>"},
  };
  for (const auto& [name, text] : cases) Put(dir_ / (name + ".md"), text + "\n");
  auto c = Open();
  std::istringstream secret("PRIVATE KEY");
  // The manifest is made directly from the same bytes without importing them, which yields the
  // piece hash to look for in the store.
  vsync::AssetManifest manifest = vsync::AssetManifestFrom(secret, "").value();
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    Counted done = c->assets().ImportNoteAssets(name + ".md");
    EXPECT_TRUE(done.error.ok());
    // A refused embed counts as nothing imported and is not an error, and the note's text stays as
    // it was.
    EXPECT_EQ(done.count, 0);
    EXPECT_EQ(BodyOf(*c, name + ".md"), text + "\n");
  }
  // Whatever media type the import would have given, no piece of the key is in the store.
  auto pieces = Inside(*c).docs().Notes().value();
  for (const vsync::NoteID& note : pieces) {
    const std::vector<vsync::ChunkKey> keys = Inside(*c).docs().ChunkKeysOf(note).value();
    for (const vsync::ChunkKey& key : keys) {
      EXPECT_NE(key.hash, manifest.pieces[0]);
    }
  }
  // No path record may remain either, since a later note naming the same path would be turned into
  // a reference by it.
  EXPECT_FALSE(Inside(*c).assets().DigestFor("assets/link/id_ed25519"));
  EXPECT_FALSE(Inside(*c).assets().DigestFor("assets/key.png"));
}

TEST_F(Assets, WhiteboardSourcesBecomeReferences) {
  // The upper-case extension is kept in the path record but written in lower case in the
  // reference, as the check on "i" shows.
  Put(dir_ / "assets/Pic.PNG", "picture");
  Put(dir_ / "boards/b.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" data-v=\"1\">"
      "<image data-v-id=\"i\" data-v-kind=\"image\" data-v-z=\"i\" x=\"0\" y=\"0\" width=\"10\" "
      "height=\"20\" href=\"../assets/Pic.PNG\"/>"
      "<image data-v-id=\"w\" data-v-kind=\"image\" data-v-z=\"j\" x=\"0\" y=\"0\" width=\"10\" "
      "height=\"20\" href=\"https://example.org/a.png\"/></svg>\n");
  auto c = Open();
  Counted done = c->assets().ImportNoteAssets("boards/b.svg");
  ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
  // The first source is resolved from the board's own folder, so ../assets/Pic.PNG in boards/
  // means assets/Pic.PNG. The web address is neither counted nor changed.
  EXPECT_EQ(done.count, 1);
  auto hex = Inside(*c).assets().DigestFor("assets/Pic.PNG");
  ASSERT_TRUE(hex);
  auto board = notedoc::ReadCanvas(
      Inside(*c).docs().Load(*Inside(*c).index().IDForPath("boards/b.svg")).value());
  ASSERT_TRUE(board.ok());
  std::map<std::string, std::string> srcs;
  // Sources are compared by element id in the parsed board, so the order and layout of the SVG
  // text do not matter.
  for (const canvas::Element& el : board->elements) srcs[el.id] = std::string(el.Get("src"));
  EXPECT_EQ(srcs["i"], "tavry-asset:" + *hex + ".png");
  EXPECT_EQ(srcs["w"], "https://example.org/a.png");
}

// Case is ignored, a dot in a folder name is no extension, and an unknown or absent extension
// gives an empty type.
TEST(MediaTypes, ByExtension) {
  EXPECT_EQ(MediaTypeOf("scan.PDF"), "application/pdf");
  EXPECT_EQ(MediaTypeOf("README"), "");
  EXPECT_EQ(MediaTypeOf("a.d/README"), "");
  EXPECT_EQ(MediaTypeOf("x.unknownext"), "");
}

}  // namespace
}  // namespace tavry::reconcile
