// The write words: each a thin front for one tool of the door, its arguments checked here and
// the tool's input POSTed to /v1/tools/<tool>. Whether the connection may, and whether a change
// lands at once or waits as a suggestion, is the door's decision.
//
//   return Write("mv", {"Work/Plan", "Archive"}, env);   // move_note {"folder","note"}
#ifndef TAVRY_CLI_WRITE_WORDS_H_
#define TAVRY_CLI_WRITE_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "cli/env.h"

namespace tavry::cli {

// A `--file` text over this is refused before anything is sent: the door takes no bigger body.
inline constexpr size_t kMaxFileBytes = 1u << 20;

// The tool a write word calls; empty for a word that is none.
std::string_view WriteTool(std::string_view word);
// Every write word, in the order the usage lists them.
std::vector<std::string_view> WriteWords();

// The write word `word` with the words after it; the exit code.
int Write(const std::string& word, const std::vector<std::string>& words, const Env& env);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_WRITE_WORDS_H_
