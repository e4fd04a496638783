/*
 * Hands out two constant texts compiled in from kit_texts.inc.
 */
#include "agentkit/agentkit.h"

namespace tavry::agentkit {
namespace {
#include "kit_texts.inc"
}  // namespace

std::string_view Skill() { return kSkill; }
std::string_view Memory() { return kMemory; }

}  // namespace tavry::agentkit
