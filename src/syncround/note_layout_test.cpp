// A note's file is the same bytes on every device that keeps plain files, the id stamp included:
// how the person laid out the front matter (the spacing after it, the line ends) travels with
// the note to a device that never held the file, and edits on either side keep it.
#include <gtest/gtest.h>

#include <string>

#include "base/quote.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "syncround/devices_test_util.h"

namespace tavry::syncround {
namespace {

using reconcile::Disk;
using reconcile::Inside;
using reconcile::Save;
using testing::Devices;
using testing::Eventually;

struct Spacing {
  const char* name;
  std::string file;  // as the person saved it on the first device
  // The same note with only its spacing changed there later, "{id}" where the stamp stands.
  std::string respace;
};

const Spacing kSpacings[] = {
    {"none", "---\ntags: x\n---\nbody\n", "---\ntags: x\n{id}\n---\n\nbody\n"},
    {"one blank line", "---\ntags: x\n---\n\nbody\n", "---\ntags: x\n{id}\n---\nbody\n"},
    {"two blank lines", "---\ntags: x\n---\n\n\nbody\n", "---\ntags: x\n{id}\n---\nbody\n"},
    {"crlf, none", "---\r\ntags: x\r\n---\r\nbody\r\n",
     "---\r\ntags: x\r\n{id}\r\n---\r\n\r\nbody\r\n"},
    {"crlf, one blank line", "---\r\ntags: x\r\n---\r\n\r\nbody\r\n",
     "---\ntags: x\n{id}\n---\n\nbody\n"},
    {"nothing after the block", "---\ntags: x\n---", "---\ntags: x\n{id}\n---\n\n"},
    {"the closing line's end only", "---\ntags: x\n---\n", "---\ntags: x\n{id}\n---"},
    {"no front matter", "body\n", "---\n{id}\n---\nbody\n"},
    {"no front matter, crlf", "body\r\nmore\r\n", "---\n{id}\n---\n\nbody\nmore\n"},
};

std::string PathOf(size_t i) { return "Spacing/n" + std::to_string(i) + ".md"; }

// The stamp's line in a note's file, without its line end.
std::string StampIn(const std::string& text) {
  const size_t id = text.find("id: ");
  if (id == std::string::npos) return "<no stamp>";
  return text.substr(id, text.find_first_of("\r\n", id) - id);
}

class NoteLayout : public Devices {
 protected:
  // Two devices with plain files; the first takes in every spacing's file as it opens.
  void SetUp() override {
    Make(2, {}, false);
    for (size_t d : {0u, 1u}) reconcile::PlainFilesOn(dev(d).dir);
    for (size_t i = 0; i < std::size(kSpacings); ++i)
      Save(dev(0).dir, PathOf(i), kSpacings[i].file);
    for (size_t d : {0u, 1u}) OpenDevice(dev(d));
    TrustAll();
  }
  // Whether, after rounds of both, every note's file on B is A's byte for byte.
  bool SameOnBoth() {
    return Eventually([&] {
      if (!Round(0).ok() || !Round(1).ok()) return false;
      for (size_t i = 0; i < std::size(kSpacings); ++i) {
        if (Disk(dev(1).dir, PathOf(i)) != Disk(dev(0).dir, PathOf(i))) return false;
      }
      return true;
    });
  }
  void ExpectSameOnBoth() {
    for (size_t i = 0; i < std::size(kSpacings); ++i) {
      EXPECT_EQ(base::Quote(Disk(dev(1).dir, PathOf(i))), base::Quote(Disk(dev(0).dir, PathOf(i))))
          << kSpacings[i].name;
    }
  }
};

TEST_F(NoteLayout, TheFileTheOtherDeviceWritesIsTheFirstDevicesByteForByte) {
  EXPECT_TRUE(SameOnBoth());
  ExpectSameOnBoth();
  if (HasFailure()) return;

  // Only the spacing changed on A: B's file follows it.
  for (size_t i = 0; i < std::size(kSpacings); ++i) {
    std::string respaced = kSpacings[i].respace;
    respaced.replace(respaced.find("{id}"), 4, StampIn(Disk(dev(0).dir, PathOf(i))));
    Save(dev(0).dir, PathOf(i), respaced);
    ASSERT_TRUE(Inside(*dev(0).vault).engine().absorbing().AbsorbPath(PathOf(i)).ok());
    EXPECT_EQ(Disk(dev(0).dir, PathOf(i)), respaced) << kSpacings[i].name;
  }
  EXPECT_TRUE(SameOnBoth());
  ExpectSameOnBoth();
  if (HasFailure()) return;

  // Typed on B, in its editor: A's file takes the line and keeps the layout both hold.
  for (size_t i = 0; i < std::size(kSpacings); ++i) {
    auto opened = dev(1).vault->live().OpenDoc(PathOf(i));
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    auto pushed =
        dev(1).vault->live().PushEdit(opened->handle, opened->version, opened->body + "typed\n");
    ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
    dev(1).vault->live().CloseDoc(opened->handle);
  }
  ASSERT_TRUE(Eventually([&] {
    if (!Round(1).ok() || !Round(0).ok()) return false;
    for (size_t i = 0; i < std::size(kSpacings); ++i) {
      if (Disk(dev(0).dir, PathOf(i)).find("typed") == std::string::npos) return false;
    }
    return true;
  }));
  EXPECT_TRUE(SameOnBoth());
  ExpectSameOnBoth();
  if (HasFailure()) return;
}

}  // namespace
}  // namespace tavry::syncround
