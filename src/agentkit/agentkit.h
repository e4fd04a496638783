// The two Markdown texts that teach an agent to work with a vault through the agent door, held
// inside the program: the skill agent hosts install, and the memory convention the door serves
// as its memory prompt and resource.
//
//   std::string_view convention = agentkit::Memory();  // kit/memory.md
//
// Thread safety: constant texts.
#ifndef TAVRY_AGENTKIT_AGENTKIT_H_
#define TAVRY_AGENTKIT_AGENTKIT_H_

#include <string_view>

namespace tavry::agentkit {

// "SKILL.md": front matter naming the skill "tavry", then how to work with the vault.
std::string_view Skill();
// "memory.md": how an agent keeps its memory as notes.
std::string_view Memory();

}  // namespace tavry::agentkit

#endif  // TAVRY_AGENTKIT_AGENTKIT_H_
