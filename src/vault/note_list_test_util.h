// A note-list provider with fixed entries, for the tests of this package.
#ifndef TAVRY_VAULT_NOTE_LIST_TEST_UTIL_H_
#define TAVRY_VAULT_NOTE_LIST_TEST_UTIL_H_

#include <string>
#include <vector>

#include "vault/providers.h"

namespace tavry::vault {

class FakeNoteList : public NoteList {
 public:
  std::vector<std::string> ListFolders() override { return folders; }
  NoteEntries ListNotes() override { return std::make_shared<std::vector<NoteEntry>>(notes); }
  std::vector<NoteEntry> notes;
  std::vector<std::string> folders;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_NOTE_LIST_TEST_UTIL_H_
