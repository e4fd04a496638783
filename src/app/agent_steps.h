// Steps the agent writes share over the coordinator.
//
// Thread safety: as the coordinator's calls they make.
#ifndef TAVRY_APP_AGENT_STEPS_H_
#define TAVRY_APP_AGENT_STEPS_H_

#include <functional>
#include <string>
#include <string_view>

#include "app/agent.h"
#include "base/result.h"
#include "reconcile/engine/live_doc.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::app {

// The path without "/" at either end.
std::string_view TrimSlashes(std::string_view s);
// The note id at the path as 32 hex digits; "" when the index holds none.
std::string NoteIDText(reconcile::Coordinator& c, const std::string& path);
// The note's body and version, read through a handle closed at once.
base::Result<Versioned> NoteSnapshot(reconcile::Coordinator& c, const std::string& path);
// Runs `fn` with the note open on a handle of its own, closed when `fn` returns; the open's
// error, or ErrNoHistoryLayer when no handle came back.
base::Result<void> WithOpened(
    reconcile::Coordinator& c, const std::string& path,
    const std::function<base::Result<void>(const reconcile::Opened&)>& fn);

}  // namespace tavry::app

#endif  // TAVRY_APP_AGENT_STEPS_H_
