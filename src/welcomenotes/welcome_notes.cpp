/*
 * Fills one of two constant text sets, English or German, with the vault's folder, the notes'
 * titles and the parts that depend on how the vault is set up. The vault paragraph is formatted
 * first and then goes into the first note as a finished argument, so a brace in the folder path is
 * copied and not read as a placeholder. The two notes share their titles: the first links to the
 * second by title, and the second names the first. The templates are looked up at run time, so a
 * wrong placeholder shows only when the text is formatted, as an exception from fmt.
 */
#include "welcomenotes/welcome_notes.h"

#include <fmt/format.h>

#include "notefile/notefile.h"

namespace tavry {
namespace {

// The texts of one language. Each member is a plain pointer and the sets below are filled by
// position, so two entries in the wrong order still compile; a new member needs its text at the
// same place in both sets. A literal brace in a member that is used as a template must be doubled.
struct NoteSet {
  // Serves as heading, as link text and as the source of the file name, so the three cannot drift
  // apart within a language.
  const char* first_title;
  const char* second_title;
  // {0} its title, {1} the vault paragraph, {2} the second title, {3} the optional section.
  const char* first;
  // {0} the folder path; the second for a vault whose notes are plain files too.
  const char* vault_paragraph;
  const char* plain_vault_paragraph;
  // Takes the place of {3} in `first`, which stands on a line of its own. The text begins and ends
  // with a line break, so the section gets a blank line above and below; when it is left out, the
  // empty string leaves a single blank line before the closing sentence.
  const char* keeps_running;
  // {0} its title, {1} the first title.
  const char* second;
};

constexpr NoteSet kEnglish = {
    "Welcome to Tavry",
    "Linking notes",
    R"(# {0}

This is a note. Start typing anywhere in it, or make a new note with Ctrl-N (Ctrl-Alt-N in a web browser). There is no save button and nothing to set up.

## Your notes are yours

{1}

## Writing in it

Markdown works as you type: a line begun with "#", "-" or ">" becomes a heading, a bullet or a quote. Ctrl-B, Ctrl-I and Ctrl-U make the selection **bold**, *italic* or underlined. Tab and Shift-Tab indent and outdent a bullet, and three backticks on a line of their own start a code block. There is no formatting toolbar.

## Notes can point at each other

This one points at [[{2}]]. Click it.

## One habit worth having

Ctrl-D opens today's daily note, made the first time you write in it: a place for things whose place you don't know yet.
{3}
Delete this note whenever you like.
)",
    "This folder is your vault, on your own disk: `{0}`. Your notes lie in it in Tavry's own "
    "sealed form, with their whole history. There is no database, no account and no sync unless "
    "you set one up. If you want plain Markdown files as well, turn on \"Plaintext files\" in the "
    "vault's properties; then anything that can read your home folder can read your notes, which "
    "is why it is off until you choose it. The name at the bottom left switches between vaults or "
    "creates another.",
    "This folder is your vault, on your own disk: `{0}`. Your notes lie in it as plain Markdown "
    "files that any editor can open, and in Tavry's own sealed form beside them, with their whole "
    "history. There is no database, no account and no sync unless you set one up. Turning off "
    "\"Plaintext files\" in the vault's properties keeps only the sealed form, which nothing but "
    "Tavry can read. The name at the bottom left switches between vaults or creates another.",
    R"(
## It keeps running

Tavry starts when you sign in and stays in the notification area, so your notes stay current and a window opens at once. Preferences → Startup turns that off.
)",
    R"(# {0}

You got here from a link. Type "@" anywhere to list the notes you can link to; "[[" does the same.

## Titles are just the first heading

Change the heading at the top and the file is renamed with it. Links keep working, because they follow the note, not the file name.

## Links go both ways

"{1}" is listed under **Backlinks** at the bottom of this note, with the line it linked from. The list keeps itself, and a link made in one direction works in both, so notes written months apart find each other.
)",
};

// Must use the same placeholder numbers as the English set, since both go through the same format
// calls with the same arguments.
constexpr NoteSet kGerman = {
    "Willkommen bei Tavry",
    "Notizen verlinken",
    R"(# {0}

Das ist eine Notiz. Schreiben Sie einfach los, oder legen Sie mit Strg-N (Strg-Alt-N im Webbrowser) eine neue Notiz an. Es gibt keinen Speichern-Knopf und nichts einzurichten.

## Ihre Notizen gehören Ihnen

{1}

## Darin schreiben

Markdown wirkt beim Tippen: Eine Zeile, die mit "#", "-" oder ">" beginnt, wird zur Überschrift, zum Aufzählungspunkt oder zum Zitat. Strg-B, Strg-I und Strg-U machen die Auswahl **fett**, *kursiv* oder unterstrichen. Tab und Umschalt-Tab rücken einen Aufzählungspunkt ein und aus, und drei Backticks in einer eigenen Zeile beginnen einen Codeblock. Eine Formatierungsleiste gibt es nicht.

## Notizen können aufeinander zeigen

Diese zeigt auf [[{2}]]. Klicken Sie darauf.

## Eine Gewohnheit, die sich lohnt

Strg-D öffnet die Tagesnotiz von heute, angelegt, sobald Sie darin schreiben: ein Ort für Dinge, deren Platz Sie noch nicht kennen.
{3}
Löschen Sie diese Notiz, wann immer Sie möchten.
)",
    "Dieser Ordner ist Ihr Tresor, auf Ihrer eigenen Festplatte: `{0}`. Ihre Notizen liegen darin "
    "in Tavrys eigener versiegelter Form, mit ihrer ganzen Geschichte. Es gibt keine Datenbank, "
    "kein Konto und keine Synchronisierung, solange Sie keine einrichten. Wenn Sie zusätzlich "
    "einfache Markdown-Dateien möchten, schalten Sie \"Klartextdateien\" in den "
    "Tresor-Eigenschaften ein; dann kann alles, was Ihren Home-Ordner lesen kann, auch Ihre "
    "Notizen lesen, deshalb ist es aus, bis Sie es wählen. Der Name unten links wechselt zwischen "
    "Tresoren oder legt einen weiteren an.",
    "Dieser Ordner ist Ihr Tresor, auf Ihrer eigenen Festplatte: `{0}`. Ihre Notizen liegen darin "
    "als einfache Markdown-Dateien, die jeder Editor öffnen kann, und daneben in Tavrys eigener "
    "versiegelter Form, mit ihrer ganzen Geschichte. Es gibt keine Datenbank, kein Konto und keine "
    "Synchronisierung, solange Sie keine einrichten. Schalten Sie \"Klartextdateien\" in den "
    "Tresor-Eigenschaften aus, bleibt nur die versiegelte Form, die nur Tavry lesen kann. Der Name "
    "unten links wechselt zwischen Tresoren oder legt einen weiteren an.",
    R"(
## Es läuft weiter

Tavry startet bei der Anmeldung und bleibt im Infobereich, damit Ihre Notizen aktuell bleiben und sich ein Fenster sofort öffnet. Einstellungen → Start schaltet das ab.
)",
    R"(# {0}

Sie sind über einen Link hierher gekommen. Tippen Sie irgendwo "@", um die Notizen zu sehen, auf die Sie verlinken können; "[[" tut dasselbe.

## Titel sind einfach die erste Überschrift

Ändern Sie die Überschrift oben, und die Datei wird mit umbenannt. Links funktionieren weiter, denn sie folgen der Notiz, nicht dem Dateinamen.

## Links gehen in beide Richtungen

„{1}“ steht unten in dieser Notiz unter **Backlinks**, mit der Zeile, aus der verlinkt wurde. Die Liste pflegt sich selbst, und ein Link in eine Richtung wirkt in beide, so finden sich Notizen, die Monate auseinander geschrieben wurden.
)",
};

// Adds ".md" only when the name made from the title does not already count as a note's name, so
// the extension is not doubled.
std::string FileFor(const std::string& title) {
  std::string name = notefile::NameForTitle(title);
  return notefile::IsNote(name) ? name : name + ".md";
}

}  // namespace

// Writes nothing to disk: the caller gets titles, file names and texts, and `root` serves only as
// text to show.
WelcomeNotes WelcomeNotesFor(const std::string& language, const std::string& root,
                             const WelcomeVault& vault) {
  // The comparison is exact: "de" gives German, while "de-AT", "DE" and an empty string all give
  // English.
  const NoteSet& set = language == "de" ? kGerman : kEnglish;
  // The template is picked at run time, so fmt::runtime is needed to get past fmt's compile-time
  // check of format strings.
  const std::string paragraph = fmt::format(
      fmt::runtime(vault.plain_files ? set.plain_vault_paragraph : set.vault_paragraph), root);
  WelcomeNotes notes;
  // Both titles are set before anything else, because the file names and both texts below read
  // them.
  notes.first.title = set.first_title;
  notes.second.title = set.second_title;
  notes.first.file = FileFor(notes.first.title);
  notes.second.file = FileFor(notes.second.title);
  notes.first.text = fmt::format(fmt::runtime(set.first), notes.first.title, paragraph,
                                 notes.second.title, vault.keeps_running ? set.keeps_running : "");
  // The first note's title is plain text here, not a link; the template says it is listed under
  // Backlinks, which rests on the link the first note holds.
  notes.second.text = fmt::format(fmt::runtime(set.second), notes.second.title, notes.first.title);
  return notes;
}

// Tests the language just as WelcomeNotesFor does, so the same argument gives a folder name and
// notes in one language.
std::string FirstVaultName(const std::string& language) {
  return language == "de" ? "Mein Tresor" : "My Vault";
}

}  // namespace tavry
