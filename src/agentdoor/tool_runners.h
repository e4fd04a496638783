// The runners of the tool table, one per tool (read tools in read_tools.cpp, writes in
// write_tools.cpp). Each reads its arguments as the table's schema names them and answers
// through the operations layer with the call's caller.
#ifndef TAVRY_AGENTDOOR_TOOL_RUNNERS_H_
#define TAVRY_AGENTDOOR_TOOL_RUNNERS_H_

#include "agentdoor/tool.h"

namespace tavry::agentdoor {

inline constexpr int64_t kPageChars = 8000;
inline constexpr int64_t kSnippetChars = 200;
inline constexpr int64_t kMostHits = 25;
inline constexpr size_t kMostEntries = 500;
inline constexpr size_t kMostVersions = 100;
inline constexpr size_t kMostChanges = 200;
inline constexpr std::string_view kRefusedAnswer =
    "nothing in the notes this connection may read says so";

base::Result<void> RunSearch(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunRead(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunList(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunGraph(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunChanges(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunAsk(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunHistory(const Call& call, const Args& args, ToolResult& r);

base::Result<void> RunComment(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunPropose(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunProposalStatus(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunCreate(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunSetProperty(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunRemoveProperty(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunEdit(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunAppend(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunRename(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunMove(const Call& call, const Args& args, ToolResult& r);
base::Result<void> RunTrash(const Call& call, const Args& args, ToolResult& r);

// `text` cut to at most `most` code points: longer ones keep most - 1 and "…".
std::string Clip(std::string_view text, int64_t most);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_TOOL_RUNNERS_H_
