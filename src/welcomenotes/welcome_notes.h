// The two notes a first run puts into the new default vault, in English or German.
//
//   WelcomeNotes notes = WelcomeNotesFor("de", "/home/ana/Tavry/Mein Tresor", {});
//   notes.first.file;   // "Willkommen bei Tavry.md"
//
// Pure functions; any thread.
#ifndef TAVRY_WELCOMENOTES_WELCOME_NOTES_H_
#define TAVRY_WELCOMENOTES_WELCOME_NOTES_H_

#include <string>

namespace tavry {

struct WelcomeNote {
  std::string title;
  std::string file;  // the title's file name, ".md" added
  std::string text;
};

struct WelcomeNotes {
  WelcomeNote first;   // the welcome note, which links to the second
  WelcomeNote second;  // about links, which names the first
};

// What the first note says of the vault it is written into.
struct WelcomeVault {
  bool keeps_running = false;  // the program starts at sign-in: a section says so
  bool plain_files = false;    // the notes are plain Markdown files too, not only sealed
};

// German when `language` (a base code) is "de", English otherwise. The vault's folder shows in
// the first note.
WelcomeNotes WelcomeNotesFor(const std::string& language, const std::string& root,
                             const WelcomeVault& vault);

// The first vault's folder name in the language: "My Vault", German "Mein Tresor".
std::string FirstVaultName(const std::string& language);

}  // namespace tavry

#endif  // TAVRY_WELCOMENOTES_WELCOME_NOTES_H_
