/*
 * Builds a small vault of plain files on disk, exports it through the coordinator's exporter and
 * reads the archive back with the zip test helpers. One fixture prepares the notes, the
 * attachments and a replaceable rights source before the vault opens, and keeps an output folder
 * beside the vault, because a target inside it is refused. The tests cover a full export to a file
 * with comment threads, links and an unreadable file, then the refusal of targets that lead into
 * the vault, and last the archive made in memory with its size limit.
 */
#include "reconcile/coordinator/files/vault_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "zipfile/zip_oracle_test_util.h"

namespace tavry::reconcile {
namespace {

namespace fs = std::filesystem;
using zipfile::testing::PythonView;
using zipfile::testing::UnzipTest;

// Runs `fn` on a thread of its own without the capabilities that let root read any file, so that
// a file without read permission stays unreadable also in a test run as root.
template <typename Fn>
void WithoutReadOverride(Fn fn) {
  // Linux keeps capabilities per thread, so dropping them here leaves the test's own thread as it
  // was. The join makes it sound for `fn` to write to the caller's variables by reference: they
  // outlive the thread, and the result is there before the caller reads it.
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability header describes 64 bits in two 32-bit structs, so the kernel
    // fills an array of two. Both capabilities dropped here have numbers below 32 and so lie in
    // data[0].
    __user_cap_data_struct data[2]{};
    // Failures are passed over and `fn` runs either way. A thread without these capabilities has
    // nothing to lose, and file modes already bind it.
    if (syscall(SYS_capget, &header, data) == 0) {
      data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
      (void)syscall(SYS_capset, &header, data);
    }
    fn();
  }).join();
}

// Gives a JSON null when no entry has the name. Indexing that temporary with a key gives null
// again, so a missing entry fails a comparison instead of crashing the test.
nlohmann::json EntryNamed(const nlohmann::json& view, const std::string& name) {
  for (const auto& e : view["entries"]) {
    if (e["name"] == name) return e;
  }
  return nullptr;
}

// Keeps the archive's order and any duplicates, so comparing the list checks the sequence of
// entries as well as their presence.
std::vector<std::string> Names(const nlohmann::json& view) {
  std::vector<std::string> out;
  for (const auto& e : view["entries"]) out.push_back(e["name"]);
  return out;
}

// Member order matters: the coordinator is declared after the folder and the rights source, so it
// is destroyed before them.
class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    Save(dir_, "a/Plan.md", "# Plan\n\nçà first words\n");
    // Another program's attachments, embedded by name from outside "assets"; only what a note
    // names goes along.
    Save(dir_, "b.md", "plain ![[map.png|300]]\n");
    Save(dir_, "Attachments/Scans/map.png", "map");
    // Sits under the same top folder as the embedded map.png but is named by no note. Its absence
    // from the expected entries shows that the folder is not taken whole.
    Save(dir_, "Attachments/unused.png", "unused");
    Save(dir_, "Ünï/日本.md", "かな漢字\n");
    // The explicit length makes 8 bytes, and "pixels" adds 6, which gives the size of 14 checked
    // after the export.
    Save(dir_, "assets/pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    Save(dir_, "assets/sub/x.bin", "bytes");
    // The vault gets the same rights object the fixture holds, so a test can still change its
    // answers after the vault is open.
    c_ = OpenSettled(dir_, WithSeams(Fast(), [this](VaultSeams& s) { s.rights = rights_; }));
    out_ = dir_.root() + "-exports";
  }
  void TearDown() override { (void)base::RemoveAll(out_); }

  TestDir dir_;
  std::shared_ptr<TestRights> rights_ = std::make_shared<TestRights>();
  std::unique_ptr<Coordinator> c_;
  std::string out_;  // beside the vault, named with the vault folder's name first
};

TEST_F(Export, NotesCommentsAndAssetsReadBackWithOtherReaders) {
  auto opened = c_->live().OpenDoc("a/Plan.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  const std::string h = opened->handle;
  // Code points 11 to 16 of the body are "first".
  auto passage = c_->comments().AddThread(h, opened->version, 11, 16, "which first?");
  ASSERT_TRUE(passage.ok()) << passage.error().Text();
  auto reply = c_->comments().ReplyThread(h, *passage, "gone soon");
  ASSERT_TRUE(reply.ok());
  // The deleted reply stays in its thread, which is why two comments are expected there further
  // down.
  ASSERT_TRUE(c_->comments().DeleteComment(h, *passage, *reply).ok());
  auto whole = c_->comments().AddNoteThread(h, "about all of it");
  ASSERT_TRUE(whole.ok());
  ASSERT_TRUE(c_->comments().SetThreadResolved(h, *whole, true).ok());
  c_->live().CloseDoc(h);
  // A comments file is written only when the note's record lists threads, so pending projections
  // are flushed before the export reads the vault.
  c_->live().FlushProjections();
  const vsync::NoteID plan = *Inside(*c_).index().IDForPath("a/Plan.md");
  const std::string me = c_->comments().CommentAuthor(plan);
  // Offers two names for the author, and only on this note. The export is expected to use the
  // first, "Ann", for both authorName and resolvedBy.
  rights_->names = [&](const std::string& person, const vsync::NoteID& note) {
    return person == me && note == plan ? std::vector<std::string>{"Ann", "A."}
                                        : std::vector<std::string>{};
  };
  // A link in the assets folder to a secret outside the vault, to a folder outside, and a file
  // nobody may read.
  Save(dir_, "../" + base::BasePath(dir_.root()) + "-secret", "private key");
  fs::create_symlink(dir_.root() + "-secret", dir_ / "assets/key");
  fs::create_directories(out_ + "/outside");
  Save(dir_, "../" + base::BasePath(out_) + "/outside/inner.txt", "outside");
  fs::create_symlink(out_ + "/outside", dir_ / "assets/dir");
  Save(dir_, "assets/locked.bin", "locked");
  chmod((dir_ / "assets/locked.bin").c_str(), 0);

  const std::string target = out_ + "/copy.zip";
  // Holds an error until the lambda assigns the real result, so a run that never got there would
  // fail with "not run".
  base::Result<ExportResult> r = base::Error::New("not run");
  WithoutReadOverride([&] { r = c_->exporter().ExportZip(target); });
  (void)base::Remove(dir_.root() + "-secret");
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->path, target);
  EXPECT_EQ(r->notes, 3);
  // Counts pic.png, sub/x.bin and the embedded map.png from outside "assets". The locked file
  // appears only in `failed`, and the two links appear in neither, since skipping a link is no
  // failure.
  EXPECT_EQ(r->assets, 3);
  EXPECT_EQ(r->threads, 2);
  EXPECT_EQ(r->failed, std::vector<std::string>{"assets/locked.bin"});
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(r->bytes, st.st_size);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file may remain beside the target. rfind with position 0 can match only at the
  // start, so it returns 0 exactly for names beginning with the prefix.
  for (const auto& e : fs::directory_iterator(out_)) {
    EXPECT_NE(e.path().filename().string().rfind(".export-", 0), 0u) << e.path();
  }

  zipfile::testing::Ran t = UnzipTest(target);
  EXPECT_EQ(t.status, 0) << t.out;
  nlohmann::json view = PythonView(target);
  ASSERT_FALSE(view.is_null());
  // Notes come first in byte order, each followed by its comments. "Ünï" starts with a byte above
  // ASCII and so sorts after "b.md". Then come the files below "assets", and last those from
  // elsewhere, although "A" would sort before "a".
  EXPECT_EQ(Names(view), (std::vector<std::string>{
                             "a/Plan.md", "a/Plan.md.comments.json", "b.md", "Ünï/日本.md",
                             "assets/pic.png", "assets/sub/x.bin", "Attachments/Scans/map.png"}));
  EXPECT_EQ(EntryNamed(view, "a/Plan.md")["data"], c_->notes().NoteText("a/Plan.md").value());
  EXPECT_EQ(EntryNamed(view, "Ünï/日本.md")["data"], "かな漢字\n");
  EXPECT_EQ(EntryNamed(view, "assets/pic.png")["size"], 14);

  const std::string text = EntryNamed(view, "a/Plan.md.comments.json")["data"];
  // Checked on the raw text, because parsing would lose the key order and the indentation.
  EXPECT_EQ(text.substr(0, 18), "{\n  \"version\": 1,\n");
  nlohmann::json comments = nlohmann::json::parse(text);
  EXPECT_EQ(comments["note"], "a/Plan.md");
  ASSERT_EQ(comments["threads"].size(), 2u);
  // Threads are told apart by id, so the test does not depend on their order in the file.
  for (const nlohmann::json& thread : comments["threads"]) {
    if (thread["id"] == *passage) {
      // Positions count code points and the end is exclusive: "first" covers 11 to 15, so `to` is
      // 16. In UTF-8 bytes it would start at 13, since ç and à take two bytes each.
      EXPECT_EQ(thread["anchor"], nlohmann::json({{"from", 11},
                                                  {"to", 16},
                                                  {"quote", "first"},
                                                  {"before", "# Plan\n\nçà "},
                                                  {"after", " words\n"}}));
      EXPECT_EQ(thread["resolved"], false);
      // An open thread leaves these keys out altogether instead of writing them as null.
      EXPECT_FALSE(thread.contains("resolvedAt") || thread.contains("resolvedBy"));
      ASSERT_EQ(thread["comments"].size(), 2u);
      const nlohmann::json& first = thread["comments"][0];
      EXPECT_EQ(first["author"], me);
      EXPECT_EQ(first["authorName"], "Ann");
      EXPECT_EQ(first["text"], "which first?");
      EXPECT_EQ(first["at"].get<std::string>().size(), 20u);  // 2024-05-01T12:34:56Z
      EXPECT_FALSE(first.contains("deleted") || first.contains("edited"));
      const nlohmann::json& deleted = thread["comments"][1];
      EXPECT_EQ(deleted["deleted"], true);
      EXPECT_FALSE(deleted.contains("text"));
    } else {
      EXPECT_EQ(thread["id"], *whole);
      // A thread about the whole note has no passage, so its anchor is present but null.
      EXPECT_TRUE(thread["anchor"].is_null());
      EXPECT_EQ(thread["resolved"], true);
      EXPECT_EQ(thread["resolvedBy"], "Ann");
      EXPECT_EQ(thread["resolvedAt"].get<std::string>().back(), 'Z');
    }
  }
}

TEST_F(Export, ATargetInsideTheVaultIsRefusedAlsoThroughALink) {
  fs::create_directories(out_);
  // Makes a path that looks as if it were outside the vault while its files would land in the
  // vault's folder "a". The last target below goes through the link into a folder that does not
  // exist yet.
  fs::create_symlink(dir_ / "a", out_ + "/into-vault");
  for (const std::string& target :
       {dir_.root(), dir_ / "copy.zip", dir_ / "a/../b/copy.zip", out_ + "/into-vault/copy.zip",
        out_ + "/into-vault/new/copy.zip"}) {
    auto r = c_->exporter().ExportZip(target);
    EXPECT_TRUE(!r.ok() && base::Is(r.error(), ErrExportInsideVault)) << target;
  }
  // A refusal must come before anything is created, folders on the way to the target included.
  EXPECT_FALSE(fs::exists(dir_ / "copy.zip") || fs::exists(dir_ / "a/new") ||
               fs::exists(dir_ / "b"));
  // A relative target is taken from the working folder; one beside the vault is fine.
  auto r = c_->exporter().ExportZip(out_ + "/x/../copy.zip");
  ASSERT_TRUE(r.ok()) << r.error().Text();
  // The result reports the path with "x/.." folded away, not the text that was passed in.
  EXPECT_EQ(r->path, out_ + "/copy.zip");
}

TEST_F(Export, InMemoryTheSameEntriesAndALimit) {
  auto bytes = c_->exporter().ExportZipBytes();
  ASSERT_TRUE(bytes.ok()) << bytes.error().Text();
  EXPECT_EQ(bytes->result.path, "");
  EXPECT_EQ(bytes->result.bytes, static_cast<int64_t>(bytes->bytes.size()));
  fs::create_directories(out_);
  Save(dir_, "../" + base::BasePath(out_) + "/mem.zip", bytes->bytes);
  nlohmann::json view = PythonView(out_ + "/mem.zip");
  // No comments file is expected, since this test adds no threads.
  EXPECT_EQ(Names(view),
            (std::vector<std::string>{"a/Plan.md", "b.md", "Ünï/日本.md", "assets/pic.png",
                                      "assets/sub/x.bin", "Attachments/Scans/map.png"}));

  // One byte past the limit, held as a hole in the file.
  const int fd = open((dir_ / "assets/big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // The file's size alone exceeds the limit, whatever the notes add, and the hole takes up next to
  // no disk space.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kExportBytesLimit) + 1), 0);
  close(fd);
  auto big = c_->exporter().ExportZipBytes();
  // Passing the limit fails the whole export. It is not noted in `failed` like a file that cannot
  // be read.
  EXPECT_TRUE(!big.ok() && base::Is(big.error(), ErrExportTooLarge));
}

}  // namespace
}  // namespace tavry::reconcile
