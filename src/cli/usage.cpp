/*
 * Builds the help texts as strings; printing them is the caller's part. Layout turns forms and
 * descriptions into aligned rows. The main usage calls it once per block with the same column, 32,
 * so its blocks line up; the agent usage lays out its own lines at 39 and then appends the text of
 * WriteUsage, laid out at 53. The doctor usage is one literal with its spacing typed in.
 */
#include "cli/usage.h"

#include <algorithm>

namespace tavry::cli {
namespace {

// Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx, so "…"
// with its three bytes is one. These are code points, not terminal cells: a wide or combining
// character would shift its row.
size_t Chars(const std::string& s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

}  // namespace

std::string Layout(const std::vector<UsageLine>& lines, size_t column) {
  std::string out;
  for (const UsageLine& line : lines) {
    // The longer list sets the number of rows. Once the form has run out, `row` stays empty and
    // the description gets the full column of blanks before it.
    size_t rows = std::max(line.form.size(), line.description.size());
    for (size_t i = 0; i < rows; ++i) {
      std::string row;
      if (i < line.form.size()) row = std::string(i == 0 ? 2 : 9, ' ') + line.form[i];
      if (i < line.description.size()) {
        // At column 32, "tavry FOLDER" makes a row of 14 characters and gets 18 blanks, while the
        // form listing ls to log makes 49 and is put out on its own. Equality counts as too long,
        // so at least one blank parts form and description, and the unsigned subtraction below
        // cannot wrap round.
        if (Chars(row) >= column) {
          out += row + "\n";
          row.clear();
        }
        row += std::string(column - Chars(row), ' ') + line.description[i];
      }
      out += row + "\n";
    }
  }
  return out;
}

std::string MainUsage() {
  std::string s = "Tavry — notes and whiteboards, end-to-end encrypted\n\nusage:\n";
  s += Layout({{{"tavry"}, {"open Tavry (the last vault, or the welcome)"}},
               {{"tavry FOLDER"},
                {"open the vault in FOLDER; a folder of another program's",
                 "notes opens from within Tavry: \"Open a folder of notes\"",
                 "on the start page, \"Open folder as vault…\" in Vault ▾"}},
               {{"tavry tavry://…"}, {"open a Tavry link (a share, an invitation, a pairing)"}},
               {{"tavry --background"}, {"start in the tray, without a window"}}},
              32);
  s += "\n";
  s += Layout(
      {{{"tavry doctor VAULT"}, {"check a vault's history against its notes (help doctor)"}}}, 32);
  s += "\nAgents on this computer (help agent):\n";
  s += Layout({{{"tavry agent setup HOST"},
                {"connect and wire up claude-code, codex, opencode,",
                 "hermes or openclaw; tavry agent remove HOST undoes it"}},
               {{"tavry agent connect"}, {"connect an agent; approve it in Tavry"}},
               {{"tavry agent status"}, {"what a connection may do"}},
               {{"tavry agent context"}, {"an agent's memory index and what changed"}},
               {{"tavry mcp"}, {"the MCP server an agent launches"}},
               {{"tavry ls | cat | search | graph | changes | log"}, {"read, as a connection"}},
               {{"tavry comment | propose | new | edit | append | rename | mv | trash"},
                {"suggest or write, as a connection that may"}}},
              32);
  s += "\n";
  s += Layout({{{"tavry help [COMMAND]"}, {"this, or one command's usage"}},
               {{"tavry version"}, {"the version of this build"}}},
              32);
  // The exit codes are written out as text here, so a change to their constants has to be made in
  // these lines too.
  s += "\nExit codes of the commands: 0 done, 1 error, 2 usage, 3 Tavry not reachable\n"
       "or the vault not open, 4 not allowed, 5 not found.\n";
  return s;
}

// The leading line feed serves a caller that has written "usage:" without ending its line, as
// Write does.
std::string WriteUsage() {
  std::string s = "\n";
  // The new and append forms take 51 characters with their two leading blanks, so 53 leaves them
  // two more; the propose form is longer and has its description on the next row.
  s += Layout({{{"tavry comment NOTE TEXT [--quote Q] [--thread T]"}, {"comment on a note"}},
               {{"tavry propose NOTE --version V (--old O --new N | --file F) [--summary S]"},
                {"suggest an edit a person accepts"}},
               {{"tavry new FOLDER/TITLE [--file F] [--prop K=V]..."}, {"create a note"}},
               {{"tavry prop NOTE NAME VALUE..."}, {"set a property (several values: a list)"}},
               {{"tavry unprop NOTE NAME"}, {"remove a property"}},
               {{"tavry edit NOTE --version V --old O --new N"}, {"replace text in a note"}},
               {{"tavry append NOTE [--heading H] (TEXT | --file F)"}, {"add to a note"}},
               {{"tavry rename NOTE TITLE"}, {"retitle a note"}},
               {{"tavry mv NOTE FOLDER"}, {"move a note"}},
               {{"tavry trash NOTE"}, {"move a note to the trash"}}},
              53);
  s += "\n--file - reads standard input. The writing commands take --json and --token-file.\n";
  return s;
}

std::string AgentUsage() {
  std::string s = "tavry agent — connect an agent on this computer to Tavry\n\nusage:\n";
  // Layout never breaks a string itself, so some forms are split by hand: the setup form takes 35
  // characters and its continuation 29, both under 39.
  s += Layout(
      {{{"tavry agent setup HOST [--name N]", "[--preset P] [--yes]"},
        {"connect an agent and wire it up: claude-code,", "codex, opencode, hermes or openclaw"}},
       {{"tavry agent remove HOST"}, {"undo a setup, and end its connection"}},
       {{"tavry agent connect [--name NAME]", "[--preset coding|always-on]"},
        {"pair an agent; approve it in Tavry"}},
       {{"tavry agent status [--token-file F]"}, {"what this connection may do"}},
       {{"tavry agent context [--token-file F]"},
        {"its memory index and what changed: what a", "session-start hook prints"}},
       {{"tavry agent kit export DIR"}, {"write the agent kit (skill, memory convention)"}},
       {{"tavry mcp [--token-file F]"}, {"the MCP server (stdio) an agent launches"}},
       {{"tavry ls [FOLDER] [--all | --cursor N]"}, {"folders and notes, 500 at a time"}},
       {{"tavry cat NOTE"}, {"a note's text"}},
       {{"tavry search QUERY"}, {"search"}},
       {{"tavry graph NOTE [--depth 2]",
         "[--mode path --to NOTE | --mode cocited | --mode possible]"},
        {"links both ways, shared tags, related notes"}},
       {{"tavry changes [--since MILLIS]"}, {"recent changes"}},
       {{"tavry log NOTE"}, {"a note's history"}}},
      39);
  s += "\nThe read commands take --json and --token-file. Start a connection in Tavry\n"
       "first: Preferences → Agents → Connect an agent.\n";
  s += "\nA connection that may comment or write also has:\n";
  // The line above has ended itself, so the leading line feed is cut off; kept, it would put a
  // blank line between that heading and the commands.
  s += WriteUsage().substr(1);
  return s;
}

std::string DoctorUsage() {
  // Spaced by hand, not by Layout: a longer option name means realigning the whole option list.
  return "tavry doctor — check a vault's history store against its notes\n"
         "\n"
         "usage:\n"
         "  tavry doctor <vault-path> [--repair] [--json] [--yes]\n"
         "\n"
         "Tavry keeps two copies of every note: the .md file you edit, and an encrypted\n"
         "document behind it that carries version history and drives sync. This checks that\n"
         "they agree, and can repair the document from the file.\n"
         "\n"
         "  --repair   repair damaged documents from their files (asks first)\n"
         "  --compact  reclaim the space superseded chunk records take up\n"
         "  --salvaged list the notes a prune set aside rather than destroyed\n"
         "  --recover  put one of them back, by the note id --salvaged prints\n"
         "  --yes      do not ask; for scripts\n"
         "  --json     machine-readable output\n"
         "\n"
         "Checking never modifies the vault and is safe while the app is running.\n"
         "Repairing requires the app to be closed.\n";
}

}  // namespace tavry::cli
