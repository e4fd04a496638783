// Shared items: the Markdown they become as tables; imports into real vaults with a fixed clock
// against the exact text they leave; an inbox whose file is swapped for a link while it is read.
#include "tavry/service/capture/share_import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pagerender/sample_pdf_test_util.h"
#include "reconcile/coordinator/vault_seams.h"
#include "tavry/config/app_config.h"
#include "tavry/service/capture/share_text.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using appshell::Json;

std::tm At(int hour, int minute) {
  std::tm t{};
  t.tm_year = 126;  // 2026
  t.tm_mon = 2;
  t.tm_mday = 14;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

TEST(ShareTextTest, Lines) {
  struct Case {
    SharePart part;
    std::string note, want;
  } cases[] = {
      {SharePart::Address("https://a.example/x", "Trip"), "n.md", "[Trip](https://a.example/x)"},
      {SharePart::Address("https://a.example/x", "https://a.example/x"), "n.md",
       "https://a.example/x"},
      {SharePart::Address("https://a.example/x", ""), "n.md", "https://a.example/x"},
      {SharePart::Address("https://a.example/a b(1)<2>", "T"), "n.md",
       "[T](<https://a.example/a%20b(1)%3C2%3E>)"},
      {SharePart::Address("https://a.example", "[Draft]\nv2 a\\b"), "n.md",
       "[(Draft) v2 a/b](https://a.example)"},
      {SharePart::Text("https://a.example/y", "Y"), "n.md", "[Y](https://a.example/y)"},
      {SharePart::Text("just words", "ignored"), "n.md", "just words"},
      {SharePart::Embed("assets/clip.mp4", "clip [1].mp4"), "Daily/2026-03-14.md",
       "![clip (1).mp4](../assets/clip.mp4)"},
      {SharePart::Embed("tavry-asset:" + std::string(64, 'a') + ".png", "a.png"), "d/n.md",
       "![a.png](tavry-asset:" + std::string(64, 'a') + ".png)"},
      {SharePart::Note("Projects/Plan.md"), "n.md", "[[Projects \u203a Plan]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(PartLine(c.part, c.note), c.want) << c.want;

  ShareBody body{{SharePart::Address("https://a.example", "T"), SharePart::Text("a\n\nb", "")}};
  EXPECT_EQ(body.Markdown("n.md"), "[T](https://a.example)\n\na\n\nb");
  EXPECT_EQ(body.Bullet(At(14, 5), "n.md"), "- 14:05 [T](https://a.example)\n  a\n\n  b");

  for (auto [text, link] : {std::pair{"https://a.example/x", true},
                            {"http://h", true},
                            {"https:///path", false},
                            {"ftp://a.example", false},
                            {"https://a.example/x y", false},
                            {"", false},
                            {"a.example", false},
                            {"https://a.example/\tx", false}}) {
    EXPECT_EQ(IsWebLink(text), link) << text;
  }
  for (auto [name, kind] : {std::pair{"clip.MP4", "video"},
                            {"a.zip", "file"},
                            {"song.opus", "audio"},
                            {"p.HEIC", "image"},
                            {"README", "file"}}) {
    EXPECT_EQ(EmbedKind(name), kind) << name;
  }
}

TEST(ShareTextTest, SharedFiles) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"\xEF\xBB\xBF# Trip\r\nday one\r\n\r\n", "# Trip\nday one"},
      {"---\ntags: [a]\n---\n\nbody\n", "body"},
      {"---\n---\nstays\n", "---\n---\nstays"},
      {"---\ntitle: only\n---", ""},
      {"---\nno end\n", "---\nno end"},
      {"\n\nplain\n", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(SharedNoteText(c.in), c.want) << c.in;
  TitledText headed = SharedNoteTitle("# Trip  \n\nday one\n", "Plan.md");
  EXPECT_EQ(headed.title, "Trip");
  EXPECT_EQ(headed.body, "day one");
  TitledText named = SharedNoteTitle("day one", "Plan.notes.md");
  EXPECT_EQ(named.title, "Plan.notes");
  EXPECT_EQ(named.body, "day one");
}

// A person who may only read the folder "Locked".
class LockedFolder final : public reconcile::RightsSource {
 public:
  std::string RoleAt(std::string_view path) override {
    return path == "Locked" || path.starts_with("Locked/") ? "reader" : "owner";
  }
  base::Result<void> MayRotateKey() override { return base::Ok(); }
  std::vector<std::string> NamesFor(const std::string&, const vsync::NoteID&) override {
    return {};
  }
  bool OwnerStands(const vsync::ScopeID&, const std::string&, std::span<const uint8_t>) override {
    return true;
  }
};

class ShareImportTest : public testing::MethodTableTest {
 protected:
  void SetUp() override {
    MethodTableTest::SetUp();
    inbox_ = (root_ / "inbox").string();
    fs::create_directories(inbox_);
    SetShareInboxHook([dir = inbox_] { return dir; });
  }
  void TearDown() override {
    SetShareInboxHook(nullptr);
    MethodTableTest::TearDown();
  }

  // A share of these items (JSON objects) and files.
  void Share(const std::string& id, const std::string& items,
             const std::vector<std::pair<std::string, std::string>>& files = {}) {
    fs::create_directories(fs::path(inbox_) / id);
    // Written beside and renamed into place, so that a link standing there is replaced, never
    // written through.
    for (const auto& [name, bytes] : files) {
      const fs::path at = fs::path(inbox_) / id / name, beside = at.string() + ".new";
      std::ofstream(beside, std::ios::binary) << bytes;
      fs::rename(beside, at);
    }
    std::ofstream(fs::path(inbox_) / id / "share.json") << "{\"items\":[" + items + "]}";
  }
  bool Waiting(const std::string& id) { return fs::exists(fs::path(inbox_) / id); }
  base::Result<ShareResult> Import(const std::string& id, const std::string& kind,
                                   const std::string& dir = "", std::tm at = At(14, 5)) {
    return ImportShare(Svc(), HostCall(appshell::CallContext{1}), id, {kind, dir}, at);
  }
  std::string Read(const std::string& rel) {
    auto r = Call("ReadNote", {rel});
    return r.ok() ? r->get<std::string>() : "(" + r.error().Text() + ")";
  }
  std::string Daily() { return Svc().Rt({1})->v->daily().DailyNotePath("2026-03-14"); }
  // The notes of the vault, by their paths.
  // Waits for every document import started so far to report its end, so that what is read
  // afterwards is no longer being written in the background.
  bool DocumentsFinished(size_t count) {
    return events_.WaitForMatches(
        "document:progress", [](const Json& p) { return p.value("finished", false); }, count);
  }
  std::vector<std::string> Notes() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_dir_)) {
      const std::string rel = fs::relative(e.path(), root_dir_).string();
      // Page pictures stand among the attachments as files of their own.
      if (!rel.starts_with(".tavry") && !rel.starts_with("assets/") &&
          (rel.ends_with(".md") || rel.ends_with(".svg"))) {
        out.push_back(rel);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string inbox_;
};

constexpr char kA[] = "aaaaaaaaaaaaaaaa";
constexpr char kB[] = "bbbbbbbbbbbbbbbb";
constexpr char kLinkAndText[] =
    R"({"url":"https://example.com/trip","title":"T"},{"text":"pack the bags"})";

TEST_F(ShareImportTest, NoInboxOnThisDesktop) {
  OpenWith({});
  SetShareInboxHook(nullptr);
  UpdateAppConfig([](AppConfig& c) {
    c.share_target = "daily";
    return true;
  });
  EXPECT_EQ(Ok("PendingShares", Json::array()),
            Json({{"shares", Json::array()}, {"last", "daily"}, {"captureTitle", ""}}));
  auto imported = Call("ImportShare", {kA, {{"kind", "new"}, {"dir", ""}}});
  ASSERT_FALSE(imported.ok());
  EXPECT_EQ(imported.error().Text(), "that share is no longer waiting");
  auto discarded = Call("DiscardShare", {kA});
  ASSERT_FALSE(discarded.ok());
  EXPECT_EQ(discarded.error().Text(), "shareinbox: no such share");
}

TEST_F(ShareImportTest, AnAddressAndATextIntoEachPlace) {
  OpenWith({{"Inbox.md", "# Inbox\n"}});
  Share(kA, kLinkAndText);
  auto made = Import(kA, "new");
  ASSERT_TRUE(made.ok()) << made.error().Text();
  EXPECT_EQ(made->path, "T.md");
  EXPECT_EQ(Read("T.md"), "# T\n\n[T](https://example.com/trip)\n\npack the bags\n");
  EXPECT_FALSE(Waiting(kA));
  EXPECT_EQ(LoadAppConfig().share_target, "new");

  Share(kA, kLinkAndText);
  auto daily = Import(kA, "daily");
  ASSERT_TRUE(daily.ok()) << daily.error().Text();
  EXPECT_EQ(daily->path, Daily());
  EXPECT_EQ(Read(Daily()), "- 14:05 [T](https://example.com/trip)\n  pack the bags\n");

  UpdateAppConfig([&](AppConfig& c) {
    c.capture_vault = root_dir_;
    c.capture_target = "note";
    c.capture_note = "Inbox.md";
    return true;
  });
  Share(kA, R"({"text":"a\n\nb"},{"file":"Plan.md"})",
        {{"Plan.md", "---\ntags: [x]\n---\n# Trip\nday one\n"}});
  Json pending = Ok("PendingShares", Json::array());
  EXPECT_EQ(pending["captureTitle"], "Inbox");
  EXPECT_EQ(pending["last"], "daily");
  auto captured = Import(kA, "capture", "", At(9, 30));
  ASSERT_TRUE(captured.ok()) << captured.error().Text();
  EXPECT_EQ(captured->path, "Inbox.md");
  EXPECT_EQ(Read("Inbox.md"), "# Inbox\n\n- 09:30 a\n\n  b\n\n# Trip\nday one\n");
  EXPECT_EQ(ToJson(*captured), Json({{"path", "Inbox.md"}}));
}

TEST_F(ShareImportTest, SharedMarkdownFilesAndPDFsBecomeNotes) {
  OpenWith({});
  Share(kA, R"({"file":"1","name":"Plan.md"},{"file":"2","name":"Plan.md"})",
        {{"1", "# Trip\r\n\r\nday one\r\n"}, {"2", "---\na: 1\n---\nno heading\n"}});
  auto notes = Import(kA, "new", "/Travel/");
  ASSERT_TRUE(notes.ok()) << notes.error().Text();
  // Every part is a note of its own: no note collects them.
  EXPECT_EQ(notes->path, "Travel/Trip.md");
  EXPECT_EQ(Read("Travel/Trip.md"), "# Trip\n\nday one\n");
  EXPECT_EQ(Read("Travel/Plan.md"), "# Plan\n\nno heading\n");
  EXPECT_EQ(Notes(), (std::vector<std::string>{"Start.md", "Travel/Plan.md", "Travel/Trip.md"}));

  const std::string pdf = pagerender::testing::SamplePdf(
      {{612, 792, pagerender::testing::TextAt(72, 700, 12, "page one")}});
  Share(kB, R"({"file":"r","name":"Report","type":"application/pdf"},{"file":"s","name":"S.pdf"})",
        {{"r", pdf}, {"s", pdf}});
  Json pending = Ok("PendingShares", Json::array());
  ASSERT_EQ(pending["shares"].size(), 1u);
  EXPECT_EQ(pending["shares"][0]["items"][0], Json({{"kind", "pdf"}, {"name", "Report.pdf"}}));
  auto docs = Import(kB, "new", "Papers");
  ASSERT_TRUE(docs.ok()) << docs.error().Text();
  EXPECT_TRUE(docs->path.starts_with("Papers/") && docs->path.ends_with(".svg")) << docs->path;
  ASSERT_TRUE(DocumentsFinished(2));
  std::vector<std::string> papers;
  for (const std::string& n : Notes()) {
    if (n.starts_with("Papers/")) papers.push_back(n);
  }
  EXPECT_EQ(papers.size(), 2u);
  EXPECT_EQ(papers.front(), docs->path);
}

TEST_F(ShareImportTest, ItemsDescribedAndFilesAttached) {
  OpenWith({});
  Share(kA,
        R"({"text":"https://a.example/x","title":"X"},{"url":"https://b.example"},)"
        R"({"skipped":"album.heic"},{"file":"c","name":"clip.MP4"},{"file":"z","name":"a.zip"},)"
        R"({"file":"n","name":"notes.txt"})",
        {{"c", "not really a video"}, {"z", "PK\x03\x04"}, {"n", "text"}});
  Json items = Ok("PendingShares", Json::array())["shares"][0]["items"];
  EXPECT_EQ(items, Json::parse(R"([{"kind":"link","text":"https://a.example/x","name":"X"},
                                   {"kind":"link","text":"https://b.example"},
                                   {"kind":"skipped","name":"album.heic"},
                                   {"kind":"video","name":"clip.MP4"},
                                   {"kind":"file","name":"a.zip"},
                                   {"kind":"note","name":"notes.txt"}])"));
  auto r = Import(kA, "daily");
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->skipped, std::vector<std::string>{"album.heic"});
  const std::string text = Read(Daily());
  EXPECT_TRUE(
      text.starts_with("- 14:05 [X](https://a.example/x)\n  https://b.example\n  ![clip.MP4]("))
      << text;
  EXPECT_NE(text.find(")\n  ![a.zip]("), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(")\n\ntext\n")) << text;
}

TEST_F(ShareImportTest, WhatCannotBeTaken) {
  OpenWith({});
  Share(kA, R"({"skipped":"gone.doc"})");
  auto none = Import(kA, "new");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "nothing in that share could be taken");
  EXPECT_FALSE(Waiting(kA));
  EXPECT_EQ(Ok("PendingShares", Json::array())["shares"], Json::array());

  Share(kA, kLinkAndText);
  auto unknown = Import(kA, "inbox");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().Text(), "not a place for a share: \"inbox\"");
  EXPECT_TRUE(Waiting(kA));
  auto capture = Import(kA, "capture");
  ASSERT_FALSE(capture.ok());
  EXPECT_EQ(capture.error().Text(), "no quick-capture note is set for this vault");
  auto escape = Import(kA, "new", "../outside");
  EXPECT_FALSE(escape.ok());
  EXPECT_TRUE(Waiting(kA));

  ASSERT_TRUE(Call("DiscardShare", {kA}).ok());
  EXPECT_FALSE(Waiting(kA));
  // A share listed without any item it could show leaves the inbox.
  Share(kB, R"({"text":"   "})");
  EXPECT_EQ(Ok("PendingShares", Json::array())["shares"], Json::array());
  EXPECT_FALSE(Waiting(kB));
}

TEST_F(ShareImportTest, AFolderThePersonMayNotWrite) {
  Svc().SetAttachForTesting([](reconcile::Coordinator&, reconcile::VaultSeams& seams) {
    seams.rights = std::make_shared<LockedFolder>();
  });
  OpenWith({{"Locked/Old.md", "old\n"}});
  Share(kA, kLinkAndText);
  auto refused = Import(kA, "new", "Locked");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "you cannot add notes to Locked");
  EXPECT_TRUE(Waiting(kA));

  const std::string pdf = pagerender::testing::SamplePdf(
      {{612, 792, pagerender::testing::TextAt(72, 700, 12, "page one")}});
  Share(kA, R"({"text":"see the scan"},{"file":"s","name":"Scan.pdf"})", {{"s", pdf}});
  auto daily = Import(kA, "daily", "Locked");
  ASSERT_TRUE(daily.ok()) << daily.error().Text();
  EXPECT_EQ(daily->path, Daily());
  EXPECT_EQ(daily->skipped, std::vector<std::string>{});
  ASSERT_TRUE(DocumentsFinished(1));
  // The document note goes beside the daily note rather than into the locked folder.
  const std::string folder = fs::path(Daily()).parent_path().string();
  std::string doc;
  for (const std::string& n : Notes()) {
    if (n.ends_with(".svg")) doc = n;
  }
  EXPECT_EQ(fs::path(doc).parent_path().string(), folder) << doc;
  EXPECT_EQ(Read(Daily()), "- 14:05 see the scan\n  [[" + WikilinkTo(doc) + "]]\n");
}

// The share's file is swapped for a link to a file outside the inbox, and back, 10,000 times
// while the share is read and imported: what was read is only ever the file inside.
TEST_F(ShareImportTest, ALinkSwappedInIsNeverFollowed) {
  OpenWith({});
  const fs::path dir = fs::path(inbox_) / kA;
  const std::string secret = "OUTSIDE-SECRET";
  const std::string outside = (root_ / "outside.md").string();
  std::ofstream(outside) << secret;
  // The share made afresh, with the link beside its file. The link stands before the file does,
  // so that the swaps always exchange one file and one link (had the link been made after the
  // file, a swap between the two could leave two links, and no import could ever succeed).
  auto put = [&] {
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(symlink(outside.c_str(), (dir / "l").c_str()), 0);
    Share(kA, R"({"file":"f.md","name":"f.md"})", {{"f.md", "inside"}});
  };
  put();
  std::atomic<int> swaps{0};
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // Each swap exchanges the file and a link beside it in one step, so that "f.md" is always
    // one or the other. It only ever exchanges: a link made here while an import removes the
    // share would keep its folder from going, and the removal from ending.
    const std::string link = (dir / "l").string(), target = (dir / "f.md").string();
    while (!stop) {
      if (renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        ++swaps;
      } else {
        std::this_thread::yield();  // the share is being removed or made afresh
      }
    }
  });
  // The imports stop after a while: each removes the share, which the loop then makes afresh.
  // A read meets the link only when a swap falls between the listing, which leaves out an item
  // that is a link, and the read; on an idle machine that may never happen, so the loop waits
  // only for what it can count on, and the refusal is shown once the swapper stopped.
  int reads = 0, imports = 0, attempts = 0;
  while (swaps < 10'000 || reads < 100 || imports == 0) {
    if (!fs::exists(dir / "share.json")) put();
    if (auto s = shareinbox::Get(inbox_, kA); s.ok() && !s->items.empty()) {
      if (auto bytes = shareinbox::ReadItem(*s, s->items[0], 1 << 20); bytes.ok()) {
        EXPECT_EQ(*bytes, "inside");
        ++reads;
      }
    }
    if (attempts < 50 || imports == 0) {
      ++attempts;
      if (Import(kA, "daily").ok()) ++imports;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(imports, 0);
  // A share listed while its file was itself, read once the link stands in its place.
  if (!fs::exists(dir / "share.json")) put();
  if (fs::is_symlink(dir / "f.md")) {
    ASSERT_EQ(
        renameat2(AT_FDCWD, (dir / "l").c_str(), AT_FDCWD, (dir / "f.md").c_str(), RENAME_EXCHANGE),
        0);
  }
  auto listed = shareinbox::Get(inbox_, kA);
  ASSERT_TRUE(listed.ok() && !listed->items.empty());
  ASSERT_EQ(
      renameat2(AT_FDCWD, (dir / "l").c_str(), AT_FDCWD, (dir / "f.md").c_str(), RENAME_EXCHANGE),
      0);
  EXPECT_FALSE(shareinbox::ReadItem(*listed, listed->items[0], 1 << 20).ok());
  for (const auto& e : fs::recursive_directory_iterator(root_dir_)) {
    if (!e.is_regular_file() || e.path().string().find("/.tavry") != std::string::npos) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes.find(secret), std::string::npos) << e.path();
  }
  EXPECT_NE(Read(Daily()).find("inside"), std::string::npos);
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), secret);
}

}  // namespace
}  // namespace tavry
