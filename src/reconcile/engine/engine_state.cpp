/*
 * Sets up the shared state, choosing for folders, graph and grave between the caller's object and
 * an owned fallback.
 */
#include "reconcile/engine/engine_state.h"

#include <utility>

namespace tavry::reconcile {

// Tests deps, because given has already been moved from.
EngineState::EngineState(EngineDeps given, EngineDelays given_delays)
    : deps(std::move(given)),
      delays(given_delays),
      folders(deps.folders != nullptr ? deps.folders : &own_folders),
      graph(deps.graph != nullptr ? deps.graph : &own_graph),
      grave(deps.grave != nullptr ? deps.grave : &own_grave) {}

}  // namespace tavry::reconcile
