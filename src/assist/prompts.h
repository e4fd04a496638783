// The system prompts of the assistant's tasks. Devices relay a task only when its prompt is
// byte-for-byte the one they know, so a prompt is never edited: a changed prompt is a new task
// with a name of its own.
#ifndef TAVRY_ASSIST_PROMPTS_H_
#define TAVRY_ASSIST_PROMPTS_H_

#include <string_view>

namespace tavry::assist {

// By name: "answer", "catchup", "cleanup", "cleanup+tasks"; empty for any other name.
std::string_view Prompt(std::string_view name);

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_PROMPTS_H_
