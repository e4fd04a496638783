// A write of a held connection: edits and appends are filed as suggestions a person reviews, in
// one batch per run; every other write is refused with words that say why.
//
//   if (HoldsNext(recent, conn)) return HeldWrite(tool.name, call, args, run, recent.changed, out);
//
// Thread safety: as the tools: no state of its own.
#ifndef TAVRY_AGENTDOOR_HELD_WRITE_H_
#define TAVRY_AGENTDOOR_HELD_WRITE_H_

#include <cstdint>
#include <string_view>

#include "agentdoor/tool.h"
#include "base/result.h"

namespace tavry::agentdoor {

// Runs tool `tool` held: `run` is the batch id of the suggestions, `changed` the count of notes
// the held message names. Fills `out` as a tool does; the failure is in the agent's words.
base::Result<void> HeldWrite(std::string_view tool, const Call& call, const Args& args,
                             std::string_view run, int64_t changed, ToolResult& out);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_HELD_WRITE_H_
