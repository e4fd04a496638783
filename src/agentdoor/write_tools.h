// What the write tools share with the held-write path: the agent's words for a failed write, the
// answer made from a write's record, and batch ids.
//
//   if (!written.ok()) return WriteErr(written.error());
//   r.data = WriteAnswer(*written);
#ifndef TAVRY_AGENTDOOR_WRITE_TOOLS_H_
#define TAVRY_AGENTDOOR_WRITE_TOOLS_H_

#include <string>

#include "agentdoor/token.h"
#include "agentdoor/tool.h"
#include "app/agent.h"
#include "base/error.h"

namespace tavry::agentdoor {

inline constexpr std::string_view kUnchangedAnswer =
    "the note already says this; nothing was written";

// The failure in the words the agent sees, tried in order: a stale version (naming the current
// one), a taken name, the templates folder, a refused right, else Absent's.
base::Error WriteErr(const base::Error& err);
// Records one write in `r` for the audit and the run log: the note touched, its thread, the record.
void Wrote(const app::Written& w, ToolResult& r);
// {"id", "path", "version" when set, "unchanged" when nothing changed, "removed" when the cleaner
// took anything}.
Json WriteAnswer(const app::Written& w);
// "b_" and 16 lower-case hex digits of secure random bytes.
base::Result<std::string> NewBatchID(const RandomSource& random = SystemRandom());

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_WRITE_TOOLS_H_
