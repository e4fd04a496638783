/*
 * Decides from the first word whether the process is a one-shot command, and prints the usage
 * texts. RunCommandWord tries help words, the doctor, agent words and unknown words in that order,
 * and gives no exit code when the word is left to the caller. Read words come from the table here,
 * write words from WriteTool and WriteWords, so help, dispatch and the list of commands draw on
 * the same sources.
 */
#include "cli/cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iostream>

#include "base/quote.h"
#include "cli/process_env.h"
#include "cli/usage.h"
#include "cli/write_words.h"

namespace tavry::cli {
namespace {

// Keep the size equal to the number of words: a larger one leaves an empty entry, which would
// match an empty first word and send a start without arguments to RunAgentCommand.
constexpr std::array<std::string_view, 8> kReadWords = {"ls",    "cat",   "log",    "mcp",
                                                        "agent", "graph", "search", "changes"};

template <size_t N>
bool In(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The commands, as an unknown one is told them.
std::string Commands() {
  std::string out = "help, version, doctor";
  for (std::string_view w : kReadWords) out += ", " + std::string(w);
  for (std::string_view w : WriteWords()) out += ", " + std::string(w);
  return out;
}

// A first word that reads as a command but is none: no path, link or flag, and nothing of that
// name here to open. Such a word was a typo far more often than a folder yet to be made.
bool IsUnknownCommand(const std::string& word) {
  if (word.empty() || word[0] == '-' || word.starts_with("tavry://")) return false;
  if (word.find('/') != std::string::npos || word == "." || word == "..") return false;
  struct stat st;
  // lstat also finds a symbolic link whose target is gone. Only ENOENT counts as absent; other
  // errors leave the word to the caller. With no entry "lss" here, "lss" is unknown but "./lss" is
  // not.
  return ::lstat(word.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

// Help compares the same spellings again; one added only here would end there as "no command" with
// code 2.
bool IsHelpWord(std::string_view word) {
  return word == "-h" || word == "help" || word == "-help" || word == "--help" ||
         word == "version" || word == "--version";
}

bool IsAgentWord(std::string_view word) { return In(kReadWords, word) || !WriteTool(word).empty(); }

std::string AppVersion() { return "dev"; }

int Help(const std::vector<std::string>& words, const std::string& version, std::ostream& out) {
  if (words.empty()) {
    out << MainUsage();
    return 0;
  }
  const std::string& word = words[0];
  if (word == "-h" || word == "help" || word == "-help" || word == "--help") {
    if (words.size() < 2) {
      out << MainUsage();
      return 0;
    }
    // Only the second word is passed on, so this recurses once at most: "help help doctor" becomes
    // "help" and prints the main usage.
    return Help({words[1]}, version, out);
  }
  if (word == "version" || word == "--version") {
    out << "tavry " << version << "\n";
  } else if (word == "doctor") {
    out << DoctorUsage();
  } else if (In(kReadWords, word)) {
    out << AgentUsage();
  } else if (!WriteTool(word).empty()) {
    // substr(1) drops the first character and throws on an empty text, so WriteUsage() must not be
    // empty.
    out << "usage:" << WriteUsage().substr(1);
  } else {
    out << "tavry: no command " << base::Quote(word) << "\n\n" << MainUsage();
    return 2;
  }
  return 0;
}

std::optional<int> RunCommandWord(const std::vector<std::string>& words) {
  std::string first = words.empty() ? "" : words[0];
  if (IsHelpWord(first)) return Help(words, AppVersion(), std::cout);
  // "doctor" is in no list of agent words here, so without this line it could fall through to the
  // unknown-command message.
  if (first == "doctor") return std::nullopt;
  if (IsAgentWord(first)) return RunAgentCommand(words);
  // Comes last, so a command word wins over a folder of the same name.
  if (IsUnknownCommand(first)) {
    std::cerr << "tavry: no command or folder " << base::Quote(first) << "; the commands are "
              << Commands() << " (tavry help)\n";
    return 2;
  }
  return std::nullopt;
}

}  // namespace tavry::cli
