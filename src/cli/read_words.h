// The read words: `ls`, `cat`, `log`, `graph`, `search`, `changes` and `agent status`, each one
// GET of the door's routes (`cat` one per page), printed for a person or, with --json, as the
// door's JSON unchanged.
//
//   return Read("cat", {"Work/Plan"}, env);
#ifndef TAVRY_CLI_READ_WORDS_H_
#define TAVRY_CLI_READ_WORDS_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/env.h"

namespace tavry::cli {

// The read word `word` ("status" for `agent status`) with the words after it; the exit code.
int Read(const std::string& word, const std::vector<std::string>& words, const Env& env);

// The answer of `word` (not `cat`) as lines for a person, control characters made visible. A body
// that does not read as the word's answer prints what was decoded.
void PrintHuman(std::string_view word, std::string_view body, std::ostream& out);

// Sixteen characters: "2006-01-02 15:04" in local time; sixteen blanks for 0.
std::string When(int64_t unix_ms);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_READ_WORDS_H_
