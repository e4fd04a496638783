#include "reconcile/engine/note_head.h"

#include <gtest/gtest.h>

#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

const vsync::NoteID kId = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                           0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const std::string kHex = "0123456789abcdef0123456789abcdef";

TEST(NoteHead, StampingChangesOnlyTheIdLineOrTheRootTag) {
  struct Case {
    const char* path;
    std::string before, after;
  };
  const Case cases[] = {
      {"a.md", "Body\r\nline\r\n", "---\r\nid: " + kHex + "\r\n---\r\n\r\nBody\r\nline\r\n"},
      {"a.md", "---\ntitle:  Odd   spacing # kept\n---\nBody",
       "---\ntitle:  Odd   spacing # kept\nid: " + kHex + "\n---\nBody"},
      {"a.md", "---\nid: " + std::string(32, 'f') + "\nx: 1\n---\n\nB",
       "---\nid: " + kHex + "\nx: 1\n---\n\nB"},
      {"a.md", "", "---\nid: " + kHex + "\n---\n"},
      {"b.svg",
       "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><g "
       "transform=\"x\"/></svg>",
       "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\" "
       "data-tavry-id=\"" +
           kHex + "\"><g transform=\"x\"/></svg>"},
      {"b.svg", "<svg data-tavry-id='" + std::string(32, 'e') + "' a=\"1\"/>",
       "<svg a=\"1\" data-tavry-id=\"" + kHex + "\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    EXPECT_TRUE(WantsHeadStamp(c.path, c.before, kId));
    // A CRLF block always asks for the stamp; the stamp then leaves it as it is.
    const std::string stamped = StampID(c.path, c.before, kId);
    EXPECT_EQ(stamped, c.after);
    EXPECT_EQ(StampID(c.path, stamped, kId), stamped);
    if (stamped.find('\r') == std::string::npos) {
      EXPECT_FALSE(WantsHeadStamp(c.path, stamped, kId));
    }
    FileParts parts = HeadFromFile(c.path, stamped);
    EXPECT_EQ(parts.id, kId);
    const std::string rebuilt = HeadForFile(c.path, parts.head, parts.body, kId);
    EXPECT_EQ(HeadFromFile(c.path, rebuilt).body, parts.body);
    // Laid out as the file it was read from, the rebuilt text is that file again.
    EXPECT_EQ(HeadForFile(c.path, parts.head, parts.body, kId, {}, stamped), stamped);
  }
}

// A note's file is the same bytes whichever of the note's states a device wrote before: one that
// wrote the note while it was still empty (stamped, or typed into later) writes its body as one
// that never held the file does.
TEST(NoteHead, AFileWrittenWhileEmptyLaysOutItsBodyAsANewFile) {
  const std::string fresh = HeadForFile("a.md", "", "# Title\n", kId);
  EXPECT_EQ(fresh, "---\nid: " + kHex + "\n---\n\n# Title\n");
  for (const std::string& like : {StampID("a.md", "", kId), HeadForFile("a.md", "", "", kId)}) {
    SCOPED_TRACE(like);
    const FileParts parts = HeadFromFile("a.md", like);
    EXPECT_EQ(HeadForFile("a.md", parts.head, "# Title\n", kId, {}, like), fresh);
  }
}

// The document holds LF alone: a body written over a file saved with CR LF takes its line ends,
// the body's as much as the block's, and a file saved with LF keeps LF.
TEST(NoteHead, ABodyWrittenOverAFileTakesItsLineEnds) {
  for (const std::string eol : {"\r\n", "\n"}) {
    const std::string file = "---" + eol + "id: " + kHex + eol + "---" + eol + eol + "old" + eol;
    const FileParts parts = HeadFromFile("a.md", file);
    EXPECT_EQ(HeadForFile("a.md", parts.head, "new\nlines\n", kId, {}, file),
              "---" + eol + "id: " + kHex + eol + "---" + eol + eol + "new" + eol + "lines" + eol);
  }
}

TEST(NoteHead, IdsThatAreNeverWrittenOrAccepted) {
  const vsync::NoteID zero{};
  EXPECT_FALSE(WantsHeadStamp("a.md", "text", zero));
  EXPECT_EQ(HeadForFile("a.md", "---\nx: 1\n---\n", "body", vsync::kVaultSettingsID), "body");
  const std::string reserved = "---\nid: " + vsync::NoteHex(vsync::kFolderRegistryID) + "\n---\n";
  EXPECT_EQ(HeadFromFile("a.md", reserved + "B").id, std::nullopt);
  EXPECT_EQ(HeadFromFile("a.md", "---\nid: " + std::string(32, 'A') + "\n---\nB").id.has_value(),
            true);  // upper-case digits are read
  EXPECT_TRUE(WantsHeadStamp("a.md", "---\nid: 0123456789ABCDEF0123456789ABCDEF\n---\n", kId));
  EXPECT_EQ(HeadFromFile("a.md", "no block").body, "no block");
}

// An "id" another program (or another vault) wrote stays byte for byte, and the file counts as
// one without a stamp; only an id of this vault's own notes is taken over by the stamp.
TEST(NoteHead, AnIdTheUserWroteIsKept) {
  const std::string other_hex = std::string(31, '0') + "7";  // another note of this vault
  const std::string stranger = std::string(31, '0') + "9";   // a note of another vault
  const OwnIds ours = [&](const vsync::NoteID& id) {
    return id == kId || vsync::NoteHex(id) == other_hex;
  };
  const std::string kept[][2] = {
      {"a.md", "---\nid: OL44br0YkIKmhlWk\ntitle: T\n---\nBody\n"},
      {"a.md", "---\nid: 12345\n---\nB"},
      {"a.md", "---\nid: [a, b]\n---\nB"},
      {"a.md", "---\nid:\n  - a\n  - b\n---\nB"},
      {"a.md", "---\nid:\n---\nB"},
      {"a.md", "---\r\nid: x1\r\n---\r\nB"},
      {"a.md", "---\nid: " + stranger + "\n---\nB"},
      {"a.md", "---\nid: " + vsync::NoteHex(vsync::kFolderRegistryID) + "\n---\nB"},
      {"b.svg", "<svg data-tavry-id=\"OL44br0YkIKmhlWk\" a=\"1\"/>"},
      {"b.svg", "<svg data-tavry-id='" + stranger + "'><g/></svg>"},
      {"b.svg", "<svg data-tavry-id=\"\" data-tavry-id=\"" + kHex + "\"/>"},
  };
  for (const auto& [path, text] : kept) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(WantsHeadStamp(path, text, kId, ours));
    EXPECT_EQ(StampID(path, text, kId, ours), text);
    FileParts parts = HeadFromFile(path, text, ours);
    EXPECT_EQ(parts.id, std::nullopt);
    // Written out again from what the note holds, the head is the one the file had.
    const std::string written = HeadForFile(path, parts.head, parts.body, kId, ours);
    EXPECT_EQ(HeadFromFile(path, written, ours).head, parts.head);
    EXPECT_EQ(written.find(kHex), text.find(kHex));
  }
  // A copy of another note's file is that note's stamp, and the copy's own id replaces it.
  const std::string copy = "---\nid: " + other_hex + "\n---\nB";
  EXPECT_TRUE(WantsHeadStamp("a.md", copy, kId, ours));
  EXPECT_EQ(StampID("a.md", copy, kId, ours), "---\nid: " + kHex + "\n---\nB");
}

}  // namespace
}  // namespace tavry::reconcile
