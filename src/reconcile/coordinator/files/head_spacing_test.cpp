// A note's file after an edit in its editor: the front matter, the spacing between it and the
// body, and the line endings stay as the user wrote them; only the typed text is new.
#include <gtest/gtest.h>

#include <string>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

struct Spacing {
  const char* name;
  std::string file;   // as the user saved it
  std::string typed;  // the file once "typed\n" was added at the end of the body
};

const Spacing kSpacings[] = {
    {"none", "---\ntags: x\n---\nbody\n", "---\ntags: x\n---\nbody\ntyped\n"},
    {"one blank line", "---\ntags: x\n---\n\nbody\n", "---\ntags: x\n---\n\nbody\ntyped\n"},
    {"two blank lines", "---\ntags: x\n---\n\n\nbody\n", "---\ntags: x\n---\n\n\nbody\ntyped\n"},
    {"crlf, none", "---\r\ntags: x\r\n---\r\nbody\r\n",
     "---\r\ntags: x\r\n---\r\nbody\r\ntyped\r\n"},
    {"crlf, one blank line", "---\r\ntags: x\r\n---\r\n\r\nbody\r\n",
     "---\r\ntags: x\r\n---\r\n\r\nbody\r\ntyped\r\n"},
    {"no final newline", "---\ntags: x\n---\nbody", "---\ntags: x\n---\nbodytyped\n"},
    {"nothing after the block", "---\ntags: x\n---", "---\ntags: x\n---\ntyped\n"},
};

TEST(HeadSpacing, AnEditKeepsTheSpacingAfterTheFrontMatter) {
  for (const Spacing& s : kSpacings) {
    SCOPED_TRACE(s.name);
    TestDir dir;
    PlainFilesOn(dir);
    Save(dir, "n.md", s.file);
    auto c = OpenSettled(dir);
    auto opened = c->live().OpenDoc("n.md");
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    auto pushed = c->live().PushEdit(opened->handle, opened->version, opened->body + "typed\n");
    ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
    c->live().CloseDoc(opened->handle);
    ASSERT_TRUE(c->Close().ok());
    std::string disk = Disk(dir, "n.md");
    // The stamp is the program's own line: what matters is every other byte.
    const size_t id = disk.find("id: ");
    ASSERT_NE(id, std::string::npos) << disk;
    disk.erase(id, disk.find('\n', id) + 1 - id);
    EXPECT_EQ(disk, s.typed);
  }
}

}  // namespace
}  // namespace tavry::reconcile
