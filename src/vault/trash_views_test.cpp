/*
 * Runs one table of paths through NotesUnder twice, first against files on disk and then against a
 * note list with the same notes, as both sources must agree.
 */
#include <gmock/gmock.h>

#include "vault/note_list_test_util.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAreArray;

TEST_F(VaultTest, NotesUnderAPath) {
  // "ProjectsOld" shares its opening letters with "Projects" and must not be covered by it.
  const std::vector<std::string> all = {"Projects/a.md", "Projects/sub/b.md", "ProjectsOld/c.md",
                                        "top.md"};
  for (const auto& p : all) Put(p, "");
  Put("Projects/photo.png", "");
  struct Case {
    std::string path;
    std::vector<std::string> want;
  } cases[] = {
      {"Projects/a.md", {"Projects/a.md"}},
      {"Projects", {"Projects/a.md", "Projects/sub/b.md"}},
      {"Missing", {}},
      {"Projects/photo.png", {}},
      {"", all},
  };
  for (const auto& c : cases)
    EXPECT_THAT(v_->moves().NotesUnder(c.path), ElementsAreArray(c.want)) << "disk " << c.path;

  // From here on the answers come from the list, though the files are still on disk.
  auto list = std::make_shared<FakeNoteList>();
  for (const auto& p : all) list->notes.push_back(NoteEntry{p, "", "", 0, 0});
  v_->providers().SetNoteList(list);
  cases[3].want = {};  // not a listed note
  for (const auto& c : cases)
    EXPECT_THAT(v_->moves().NotesUnder(c.path), ElementsAreArray(c.want)) << "list " << c.path;
}

}  // namespace
}  // namespace tavry::vault
