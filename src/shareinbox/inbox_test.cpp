/*
 * Runs the inbox against real folders, files and links under a temporary root, one fresh root per
 * test. The fixture writes entries and dates them, so that sorting and sweeping see fixed ages;
 * the tests then call List, Get, Sweep, Remove and the item readers and compare items, error texts
 * and what is left on disk. The cleaning of names, titles and texts is tested here too, on strings
 * alone.
 */
#include "shareinbox/inbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "base/fs.h"
#include "base/path.h"
#include "shareinbox/names.h"

namespace tavry::shareinbox {
namespace {

constexpr char kID[] = "0123456789abcdef";
// The time handed to Sweep and counted back from in Age, so results don't hang on the machine's
// clock. An entry not dated with Age carries the real time, which has no fixed relation to this
// one.
constexpr time_t kNow = 1'800'000'000;

// An inbox folder of the test's own, removed afterwards.
class InboxTest : public ::testing::Test {
 public:
  void SetUp() override {
    // An array rather than a pointer to a literal, because mkdtemp writes the chosen name into it.
    char tmpl[] = "/tmp/shareinbox-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The inbox lies one level below the root, which leaves room for files outside it that are
    // still removed with the root.
    inbox_ = root_ + "/inbox";
    ASSERT_EQ(mkdir(inbox_.c_str(), 0700), 0);
  }
  void TearDown() override { (void)base::RemoveAll(root_); }

  // Makes missing parent folders. Adding a file renews its folder's modification time, so a folder
  // must be dated with Age after the last Write into it.
  void Write(const std::string& rel, const std::string& bytes) {
    const std::string path = base::JoinPath(inbox_, rel);
    ASSERT_TRUE(base::MakeDirs(base::DirPath(path), 0700).ok());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // `items` goes between the brackets as it is, so it may hold several entries, wrong types or
  // invalid bytes.
  void Manifest(const std::string& id, const std::string& items) {
    Write(id + "/share.json", "{\"items\":[" + items + "]}");
  }
  // Dates the entry `seconds` before kNow, a link itself rather than what it names.
  void Age(const std::string& rel, time_t seconds) {
    timespec t[2] = {{kNow - seconds, 0}, {kNow - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, base::JoinPath(inbox_, rel).c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
  }
  bool Exists(const std::string& rel) { return base::Lstat(base::JoinPath(inbox_, rel)).ok(); }

  std::string root_, inbox_;
};

// Repeats a whole string, as "é" is two bytes and the std::string fill constructor takes a single
// char.
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The item as one line: kind|text|title|file|name|type.
std::string Line(const Item& it) {
  // The size is not in the line; EdgeCases checks it separately at its end.
  return it.kind + "|" + it.text + "|" + it.title + "|" + it.file + "|" + it.name + "|" + it.type;
}

// Each case fills an empty inbox and is then seen through both Get and List, so a share that fails
// by itself must also be missing from the listing without failing it.
TEST_F(InboxTest, EdgeCases) {
  struct Case {
    std::string name;
    std::function<void(InboxTest&)> setup;
    std::string id;                  // kID when empty
    std::vector<std::string> items;  // as Line writes them
    std::string error;               // the error's text, when Get fails
  };
  const std::string big_url = "https://a.example/" + std::string(kMaxText, 'x');
  const std::vector<Case> cases = {
      {"no share.json",
       [](InboxTest& t) { t.Write(std::string(kID) + "/a.txt", "a"); },
       "",
       {},
       "shareinbox: no such share"},
      {"15 digits",
       [](InboxTest& t) { t.Manifest("0123456789abcde", R"({"text":"a"})"); },
       "0123456789abcde",
       {},
       "shareinbox: no such share"},
      {"upper-case digits",
       [](InboxTest& t) { t.Manifest("0123456789ABCDEF", R"({"text":"a"})"); },
       "0123456789ABCDEF",
       {},
       "shareinbox: no such share"},
      {"64 digits",
       [](InboxTest& t) { t.Manifest(std::string(64, 'f'), R"({"text":"a"})"); },
       std::string(64, 'f'),
       {"text|a||||"},
       ""},
      {"manifest of 4,194,304 bytes",
       [](InboxTest& t) {
         // The opening is 31 bytes and the close 2, so 4,194,271 bytes of padding bring the
         // manifest to exactly kMaxManifest. The unknown key "pad" must be ignored.
         std::string m = R"({"items":[{"text":"a"}],"pad":")";
         m += std::string(kMaxManifest - m.size() - 2, 'p') + "\"}";
         t.Write(std::string(kID) + "/share.json", m);
       },
       "",
       {"text|a||||"},
       ""},
      {"manifest of 4,194,305 bytes",
       [](InboxTest& t) {
         // Valid JSON one byte longer, so the size alone is what fails it.
         std::string m = R"({"items":[],"pad":")";
         m += std::string(kMaxManifest + 1 - m.size() - 2, 'p') + "\"}";
         t.Write(std::string(kID) + "/share.json", m);
       },
       "",
       {},
       "shareinbox: the manifest of 0123456789abcdef is 4194305 bytes"},
      {"not JSON",
       [](InboxTest& t) { t.Write(std::string(kID) + "/share.json", "{items"); },
       "",
       {},
       "shareinbox: the manifest of 0123456789abcdef: it is not JSON"},
      {"a text that is no text",
       [](InboxTest& t) { t.Manifest(kID, R"({"text":3})"); },
       "",
       {},
       "shareinbox: the manifest of 0123456789abcdef: \"text\" is not a text"},
      {"manifest a link",
       [](InboxTest& t) {
         // The link's target is a good manifest that could be read, so the error shows that the
         // link itself is refused. The file "x" is there to make the share folder before the link
         // is put in it.
         t.Write("outside.json", R"({"items":[{"text":"outside"}]})");
         t.Write(std::string(kID) + "/x", "");
         ASSERT_EQ(symlink("../outside.json", (t.inbox_ + "/" + kID + "/share.json").c_str()), 0);
       },
       "",
       {},
       "shareinbox: no such share"},
      {"texts and addresses",
       [&](InboxTest& t) {
         // Eight entries give four items. The blank text drops the first despite its url; the
         // blank address, the lone title and the address over kMaxText go too. A null text counts
         // as absent, so that entry falls through to "skipped".
         t.Manifest(kID, R"({"text":"  ","url":"https://a.example"},)"
                         R"({"text":"\r\n one\r\ntwo\rthree \r\n","title":"a\tb\n\nc"},)"
                         R"({"url":"  https://a.example/x  ","title":"T"},)"
                         R"({"url":"https://b.example/\u00ff"},)"
                         R"({"url":"   "},{"title":"alone"},{"text":null,"skipped":"gone.doc"},)"
                         R"({"url":")" +
                             big_url + "\"}");
       },
       "",
       {"text|one\ntwo\nthree|a b c|||", "url|https://a.example/x|T|||",
        "url|https://b.example/\u00ff||||", "skipped||||gone.doc|"},
       ""},
      {"invalid UTF-8",
       [](InboxTest& t) {
         // The same kind of bad byte costs the address its whole item but the text just the byte.
         t.Manifest(kID, "{\"url\":\"https://a.example/\xff\"},{\"text\":\"a\xff\xfe b\"}");
       },
       "",
       {"text|a b||||"},
       ""},
      {"file names",
       [](InboxTest& t) {
         t.Write(std::string(kID) + "/f1", "%PDF-1.4");
         t.Write(std::string(kID) + "/f2", "jpeg");
         t.Write("x", "outside");
         // The link points to a good file of the same share and is still skipped. Likewise "x"
         // does exist one level up, so "../x" fails by its name and not for want of a file.
         ASSERT_EQ(symlink("f1", (t.inbox_ + "/" + kID + "/link").c_str()), 0);
         t.Manifest(kID, R"({"file":"f1","name":"folder\\Report","type":"application/pdf"},)"
                         R"({"file":"f2","name":"photo","type":" Image/JPEG ; q=1"},)"
                         R"({"file":"share.json"},{"file":"../x","name":"Outside"},)"
                         R"({"file":"a/b"},{"file":"a\\b"},{"file":"link"},{"file":"none.txt"})");
       },
       "",
       {"file|||f1|Report.pdf|application/pdf", "file|||f2|photo.jpg|image/jpeg",
        "skipped||||share.json|", "skipped||||Outside|", "skipped||||b|", "skipped||||b|",
        "skipped||||link|", "skipped||||none.txt|"},
       ""},
      {"512 MiB",
       [](InboxTest& t) {
         // truncate sets the length without writing the content, so neither file needs its bytes
         // written out.
         for (auto [name, size] : {std::pair{"at", kMaxFile}, std::pair{"over", kMaxFile + 1}}) {
           t.Write(std::string(kID) + "/" + name, "");
           ASSERT_EQ(truncate((t.inbox_ + "/" + kID + "/" + name).c_str(), size), 0);
         }
         t.Manifest(kID, R"({"file":"at","name":"at.bin"},{"file":"over","name":"over.bin"})");
       },
       "",
       {"file|||at|at.bin|", "skipped||||over.bin|"},
       ""},
  };
  // The inbox is rebuilt before each case but not after the last, and the checks below the loop
  // read what that one left: the 512 MiB case must stay at the end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)base::RemoveAll(inbox_);
    ASSERT_EQ(mkdir(inbox_.c_str(), 0700), 0);
    c.setup(*this);
    const std::string id = c.id.empty() ? kID : c.id;
    auto got = Get(inbox_, id);
    auto listed = List(inbox_);
    ASSERT_TRUE(listed.ok());
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Text(), c.error);
      EXPECT_TRUE(listed->empty());
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().Text();
    std::vector<std::string> lines;
    for (const Item& it : got->items) lines.push_back(Line(it));
    EXPECT_EQ(lines, c.items);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].id, id);
  }
  // The sizes of the two large files come from the files themselves.
  auto big = Get(inbox_, kID);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->items[0].size, kMaxFile);
  EXPECT_EQ(big->Path(big->items[0]), inbox_ + "/" + kID + "/at");
  EXPECT_EQ(big->Path(big->items[1]), "");
}

TEST_F(InboxTest, NoInboxAndRefusedIDs) {
  EXPECT_TRUE(List("")->empty());
  EXPECT_TRUE(List(inbox_ + "/missing")->empty());
  Sweep("", {kNow, 0});
  // With no inbox a well-formed ID fails just as an empty one does.
  for (const std::string& id : {std::string(kID), std::string("")}) {
    EXPECT_TRUE(base::Is(Get("", id).error(), ErrNoSuchShare));
    EXPECT_TRUE(base::Is(Remove("", id).error(), ErrNoSuchShare));
  }
  for (const std::string& id : {std::string("0123456789abcde"), std::string("0123456789ABCDEF"),
                                std::string("../0123456789abcdef"), std::string(65, 'a')}) {
    EXPECT_TRUE(base::Is(Remove(inbox_, id).error(), ErrNoSuchShare)) << id;
  }
  EXPECT_TRUE(Remove(inbox_, kID).ok());  // already gone
}

TEST_F(InboxTest, NamesAndTitles) {
  // 125 letters and 5 characters of extension make 130 code points; cutting to 120 keeps the
  // extension and leaves 115 letters, though each takes two bytes.
  const std::string name130 = Repeat("é", 125) + ".jpeg";
  EXPECT_EQ(DisplayName(name130, ""), Repeat("é", 115) + ".jpeg");
  // The ending is 12 bytes with its dot, over the 10 that count as an extension, so the name is
  // cut as if it had none.
  const std::string long_ext = Repeat("a", 120) + ".abcdefghijk";
  EXPECT_EQ(DisplayName(long_ext, ""), Repeat("a", 120));
  // The literal is split because "\xbd" followed directly by "b" would be read as one longer hex
  // escape.
  EXPECT_EQ(DisplayName(" a\x01\xef\xbf\xbd"
                        "b ",
                        ""),
            "ab");
  EXPECT_EQ(DisplayName("..", "image/png"), "");
  EXPECT_EQ(DisplayName("C:\\Users\\ana\\scan", "text/markdown"), "scan.md");
  // This type is not in the built-in table, so the check needs a system /etc/mime.types that gives
  // "zip" first for it.
  EXPECT_EQ(DisplayName("archive", "application/zip"), "archive.zip");
  EXPECT_EQ(DisplayName("clip", "audio/x-unheard-of"), "clip");
  EXPECT_EQ(DisplayName("", "image/png"), "");
  EXPECT_EQ(ExtensionForType("text/markdown"), ".md");
  EXPECT_EQ(CleanTitle("a\tb\n\nc"), "a b c");
  EXPECT_EQ(CleanTitle(Repeat("ü", 250)), Repeat("ü", 200));
  EXPECT_EQ(CleanTitle(" \u3000x\x7f\u2003y\u0085z "), "x yz");
  EXPECT_EQ(CleanText("line 1\r\nline 2\r\n\r\n"), "line 1\nline 2");
  // A cut at the bound never splits a character.
  const std::string over = std::string(kMaxText - 1, 'a') + "é";
  EXPECT_EQ(CleanText(over), std::string(kMaxText - 1, 'a'));
}

TEST_F(InboxTest, SweepByAge) {
  Write("stray-59", "x");
  Age("stray-59", 59 * 60);
  Write("stray-61", "x");
  Age("stray-61", 61 * 60);
  const std::string kept = "1111111111111111", empty = "2222222222222222",
                    young = "3333333333333333";
  Manifest(kept, R"({"text":"a"})");
  // Sweep goes by the folder's own time; dating both shows that a manifest keeps a share however
  // old the two are.
  Age(kept + "/share.json", 86400 * 30);
  Age(kept, 86400 * 30);
  Write(empty + "/file", "x");
  Age(empty, 2 * 3600);
  Write(young + "/file", "x");
  Age(young, 10 * 60);
  Write("notashare/file", "x");
  Age("notashare", 2 * 3600);
  Sweep(inbox_, {kNow, 0});
  EXPECT_TRUE(Exists("stray-59"));
  EXPECT_FALSE(Exists("stray-61"));
  EXPECT_TRUE(Exists(kept + "/share.json"));
  EXPECT_FALSE(Exists(empty));
  EXPECT_TRUE(Exists(young));
  EXPECT_FALSE(Exists("notashare"));
}

// Shares a and c have equal times and must come in name order after the older b. The last entry
// has a valid ID for a name but is a file, so it is left out.
TEST_F(InboxTest, ListOldestFirst) {
  const std::string a = "aaaaaaaaaaaaaaaa", b = "bbbbbbbbbbbbbbbb", c = "cccccccccccccccc";
  Manifest(a, R"({"text":"ten"})");
  Age(a + "/share.json", 3600);  // 10:00
  Manifest(b, R"({"text":"nine"})");
  Age(b + "/share.json", 7200);  // 09:00
  Manifest(c, R"({"text":"ten too"})");
  Age(c + "/share.json", 3600);
  Write("dddddddddddddddd", "a file, not a folder");
  auto got = List(inbox_);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].id, b);
  EXPECT_EQ((*got)[1].id, a);
  EXPECT_EQ((*got)[2].id, c);
  EXPECT_EQ((*got)[0].at.tv_sec, kNow - 7200);
}

// Links to a folder outside, in the inbox and inside a share: removing and sweeping take the
// links away and leave what they name whole.
TEST_F(InboxTest, RemovalsFollowNoLink) {
  Write("../outside/keep.txt", "keep");
  const std::string outside = root_ + "/outside";
  Manifest(kID, R"({"text":"a"})");
  ASSERT_EQ(symlink(outside.c_str(), (inbox_ + "/" + kID + "/inner").c_str()), 0);
  // A link named like a share ID is still no share, since Sweep looks at the link and not at the
  // folder behind it.
  ASSERT_EQ(symlink(outside.c_str(), (inbox_ + "/4444444444444444").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (inbox_ + "/stray").c_str()), 0);
  Age("4444444444444444", 7200);
  Age("stray", 7200);
  // The share kID is not dated; it outlasts the sweep because it has a manifest, and is then
  // removed with the link inside it.
  Sweep(inbox_, {kNow, 0});
  EXPECT_FALSE(Exists("4444444444444444"));
  EXPECT_FALSE(Exists("stray"));
  ASSERT_TRUE(Remove(inbox_, kID).ok());
  EXPECT_FALSE(Exists(kID));
  EXPECT_EQ(*base::ReadFile(outside + "/keep.txt"), "keep");
}

TEST_F(InboxTest, ItemsReadThroughTheShareFolder) {
  Write(std::string(kID) + "/note.md", "# Trip\nbody");
  Manifest(kID, R"({"file":"note.md"})");
  auto s = Get(inbox_, kID);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*ReadItem(*s, s->items[0], 100), "# Trip\nbody");
  EXPECT_EQ(*ReadItemHead(*s, s->items[0], 6), "# Trip");
  EXPECT_EQ(ReadItem(*s, s->items[0], 5).error().Text(), "shareinbox: note.md is over 5 bytes");
  // The file swapped for a link after the look is not read.
  Write("secret", "secret");
  // `s` was read before the swap and still calls note.md a file. The link's target exists and is
  // readable, so the refusal comes from opening without following.
  ASSERT_EQ(unlink((inbox_ + "/" + kID + "/note.md").c_str()), 0);
  ASSERT_EQ(symlink("../secret", (inbox_ + "/" + kID + "/note.md").c_str()), 0);
  EXPECT_TRUE(base::Is(ReadItem(*s, s->items[0], 100).error(), ErrNoSuchShare));
}

}  // namespace
}  // namespace tavry::shareinbox
