/*
 * Checks the option builders alone, so no application or display is needed. One test compares the
 * settings in English, the other the translated texts in German.
 */
#include "tavry/shell/vault_dialogs.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace tavry {
namespace {

using appshell::DialogKind;

// An empty string in the table means the builder leaves that field at its default. The document
// dialog has no button text of its own and is the one that turns folder creation off.
TEST(VaultDialogsTest, TitlesButtonsAndSettings) {
  struct Case {
    appshell::DialogOptions o;
    DialogKind kind;
    const char* title;
    const char* button;
    const char* name;
    const char* folder;
    bool create_folders;
  } cases[] = {
      {OpenVaultDialogOptions(), DialogKind::kOpenFolder, "Open vault", "_Open", "", "", true},
      {CreateVaultDialogOptions(), DialogKind::kSave, "Create new vault", "_Create", "My Vault", "",
       true},
      {MoveVaultDialogOptions("/home/ana/Notes"), DialogKind::kSave, "Move vault", "_Move", "Notes",
       "/home/ana", true},
      {PickDocumentDialogOptions(), DialogKind::kOpenFile, "Add document", "", "", "", false},
  };
  for (const Case& c : cases) {
    // The title is added to each message to tell which row failed.
    EXPECT_EQ(c.o.kind, c.kind) << c.title;
    EXPECT_EQ(c.o.title, c.title);
    EXPECT_EQ(c.o.accept_label, c.button) << c.title;
    EXPECT_EQ(c.o.suggested_name, c.name) << c.title;
    EXPECT_EQ(c.o.folder, c.folder) << c.title;
    EXPECT_EQ(c.o.create_folders, c.create_folders) << c.title;
  }
  auto pdf = PickDocumentDialogOptions();
  ASSERT_EQ(pdf.filters.size(), 1u);
  EXPECT_EQ(pdf.filters[0].name, "PDF documents (*.pdf)");
  EXPECT_EQ(pdf.filters[0].patterns, std::vector<std::string>{"*.pdf"});
  EXPECT_TRUE(CreateVaultDialogOptions().filters.empty());
}

TEST(VaultDialogsTest, InTheInterfaceLanguage) {
  i18n::SetLang(i18n::Lang::kGerman);
  auto create = CreateVaultDialogOptions();
  auto move = MoveVaultDialogOptions("/home/ana/Notes");
  auto pdf = PickDocumentDialogOptions();
  // The options hold finished strings, so English can come back before the checks; the language is
  // shared by the whole process and would otherwise leak into later tests.
  i18n::SetLang(i18n::Lang::kEnglish);
  EXPECT_EQ(create.title, "Neuen Tresor anlegen");
  EXPECT_EQ(create.accept_label, "_Anlegen");
  EXPECT_EQ(create.suggested_name, "Mein Tresor");
  EXPECT_EQ(move.title, "Tresor verschieben");
  EXPECT_EQ(move.accept_label, "_Verschieben");
  EXPECT_EQ(pdf.title, "Dokument hinzufügen");
  EXPECT_EQ(pdf.filters[0].name, "PDF-Dokumente (*.pdf)");
}

}  // namespace
}  // namespace tavry
