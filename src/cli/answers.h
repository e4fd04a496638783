// What the agent words share about the door's answers: the text of a refusal, the messages for a
// door that cannot be reached, and one request with the read and write words' failure handling.
#ifndef TAVRY_CLI_ANSWERS_H_
#define TAVRY_CLI_ANSWERS_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/door_client.h"
#include "cli/env.h"

namespace tavry::cli {

// The body parsed; discarded (a discarded value) when it is not JSON or nests over 64 levels,
// which no answer of the door does.
nlohmann::json ReadJSON(std::string_view body);

// The message of a refused answer: the "error" text of a JSON object body when it is a non-empty
// text, else the body's first 4096 bytes without white space at the ends.
std::string ErrorText(std::string_view body);

// "tavry:", a blank, the message and a line feed, to the error stream.
void Complain(const Env& env, std::string_view message);

// "tavry: cannot reach Tavry (%v).\nIs it running, ..."; answers kExitUnreachable.
int CannotReach(const Env& env, const base::Error& transport);

// The headers of the read and write words: the token, "X-Tavry-Door: cli" and "X-Tavry-Run" from
// TAVRY_RUN when set.
Headers WordHeaders(const std::string& token);
// TAVRY_RUN, or empty.
std::string RunLabel();

// The body of a 200 answer; otherwise the exit code after the message is written (cannot reach,
// or "tavry:" and the refusal's text with the code of its status).
struct Outcome {
  std::optional<std::string> body;
  int code = 0;
};
Outcome Expect200(const Env& env, const base::Result<Answer>& answer);

// The text with every control character but tab and line feed, and every byte that is not UTF-8,
// written as "\xNN" (C1 controls by their code point), and every direction control as
// "[U+202E]" (base::ShownText): what a terminal is shown, so that text from other people can
// neither drive it nor reorder what it shows.
std::string ForTerminal(std::string_view text);
// The same with line feeds written as "\x0a" too: for text that must stay on its one line.
std::string ForTerminalLine(std::string_view text);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_ANSWERS_H_
