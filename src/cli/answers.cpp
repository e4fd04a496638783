/*
 * Turns what comes back from the door into a body, a message and an exit code. In Expect200 a
 * transport error goes to CannotReach, a 200 hands its body on, and another status passes through
 * ErrorText and Complain before ExitForStatus picks the code. Nothing is kept between calls;
 * RunLabel reads the environment each time.
 */
#include "cli/answers.h"

#include <cstdlib>

#include "base/json_depth.h"
#include "base/shown_text.h"
#include "base/trim_space.h"
#include "cli/exit_codes.h"

namespace tavry::cli {
namespace {

constexpr size_t kErrorBodyBytes = 4096;
constexpr size_t kMaxAnswerDepth = 64;

}  // namespace

nlohmann::json ReadJSON(std::string_view body) {
  // The depth is checked first, so a body nested too deep never reaches the parser. Both failures
  // give a discarded value, for which is_object() is false.
  if (!base::JsonDepthWithin(body, kMaxAnswerDepth)) return nlohmann::json::value_t::discarded;
  return nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
}

std::string ErrorText(std::string_view body) {
  // The cut comes before the parse: an object running past the limit loses its closing brace, no
  // longer parses, and is shown as raw text.
  std::string_view head = body.substr(0, kErrorBodyBytes);
  auto json = ReadJSON(head);
  if (json.is_object()) {
    auto it = json.find("error");
    if (it != json.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return it->get<std::string>();
    }
  }
  return std::string(base::TrimSpace(head));
}

void Complain(const Env& env, std::string_view message) {
  *env.err << "tavry: " << message << "\n";
}

int CannotReach(const Env& env, const base::Error& transport) {
  *env.err << "tavry: cannot reach Tavry (" << transport.Text()
           << ").\nIs it running, with an agent connected or Connect an agent open in "
              "Preferences → Agents?\n";
  return kExitUnreachable;
}

std::string RunLabel() {
  const char* run = std::getenv("TAVRY_RUN");
  return run == nullptr ? "" : run;
}

Headers WordHeaders(const std::string& token) {
  Headers h = {{"Authorization", "Bearer " + token}, {"X-Tavry-Door", "cli"}};
  if (std::string run = RunLabel(); !run.empty()) h.emplace_back("X-Tavry-Run", run);
  return h;
}

Outcome Expect200(const Env& env, const base::Result<Answer>& answer) {
  if (!answer.ok()) return {std::nullopt, CannotReach(env, answer.error())};
  // A 204 is handled as a refusal. An empty 200 body still sets the optional, so has_value() tells
  // success, not the length.
  if (answer->status == 200) return {answer->body, kExitDone};
  Complain(env, ErrorText(answer->body));
  return {std::nullopt, ExitForStatus(answer->status)};
}

std::string ForTerminal(std::string_view text) { return base::ShownText(text); }

std::string ForTerminalLine(std::string_view text) {
  return base::ShownText(text, base::LineFeeds::kEscaped);
}

}  // namespace tavry::cli
