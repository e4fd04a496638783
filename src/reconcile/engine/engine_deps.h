// What an engine is made with: the objects of the vault it works on and its delays.
#ifndef TAVRY_RECONCILE_ENGINE_ENGINE_DEPS_H_
#define TAVRY_RECONCILE_ENGINE_ENGINE_DEPS_H_

#include <chrono>
#include <functional>
#include <string>

#include "crdt/doc.h"
#include "reconcile/engine/link_graph.h"
#include "reconcile/engine/task_index.h"
#include "reconcile/expected/expected.h"
#include "reconcile/folders/folder_state.h"
#include "reconcile/graveyard/graveyard.h"
#include "reconcile/index/index.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class AssetMap;

// What the engine works with; the coordinator owns all of it and keeps it alive longer than the
// engine.
struct EngineDeps {
  std::string root;        // the vault folder
  vsync::DocStore* docs;   // REQUIRES: not null
  Index* index;            // REQUIRES: not null
  Expected* expect;        // REQUIRES: not null
  FolderState* folders;    // null: the engine keeps its own
  crdt::ActorId actor;     // given to every document the engine creates
  vsync::VaultID vault{};  // for folder ids the engine derives itself
  std::function<void(const vsync::NoteID&, const std::string&)> on_change;  // may be empty
  LinkGraph* graph = nullptr;  // null: the engine keeps its own
  Graveyard* grave = nullptr;  // null: the engine keeps its own
  // The attachment path table; null: attachment links stay as written in both directions.
  AssetMap* assets = nullptr;
  TaskIndex* tasks = nullptr;  // null: the engine keeps none
};

// The engine's delays; tests shorten them.
struct EngineDelays {
  std::chrono::milliseconds dirty_idle{60000};  // after the last change event of a known note
  std::chrono::milliseconds dirty_max{300000};  // after the first
  std::chrono::milliseconds partial_hold{300};  // a strict prefix of the note's text held
  // A long open note's indexes and projection follow its edits this long after the last, and at
  // most this long after the first edit they lack (its file follows each edit at once).
  std::chrono::milliseconds index_idle{1500};
  std::chrono::milliseconds index_max{60000};
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_ENGINE_DEPS_H_
