// Who performs an operation of the operations layer: the user interface, a background job, or an
// agent with what it was granted. A caller is passed by value and lives for one call.
//
//   Caller agent;
//   agent.kind = "mcp";
//   agent.grant.folders[kWholeVault] = "reader";
//   agent.IsUI();  // false
//
// Thread safety: plain values.
#ifndef TAVRY_APP_CALLER_H_
#define TAVRY_APP_CALLER_H_

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vsync/changes/envelope.h"

namespace tavry::app {

// A registered folder's 16-byte id.
using FolderID = std::array<uint8_t, 16>;
// The id under which a grant gives its role in the whole vault.
inline constexpr FolderID kWholeVault{};

// What an agent was granted; meaningless for the user interface.
struct Grant {
  // The role granted in a folder and everything below it; kWholeVault grants it everywhere.
  absl::flat_hash_map<FolderID, std::string> folders;
  bool trash = false;     // the agent may move notes to the trash
  bool captured = false;  // carried from the agent's connection; no check decides by it
  int64_t expires = 0;    // Unix ms at which the grant ends; 0 never
};

inline constexpr std::string_view kUIKind = "ui";

struct Caller {
  // "ui" for the user interface; "git", "embeds" and "directory" are background jobs; anything
  // else is an agent, named by the door it came through.
  std::string kind;
  std::string client;  // the agent's connection name
  std::string run;     // the agent's run id
  Grant grant;

  bool IsUI() const { return kind == kUIKind; }
  bool IsJob() const { return kind == "git" || kind == "embeds" || kind == "directory"; }
  // What marks the changes an agent makes: its client and run; empty for the user interface and
  // for an agent without a client name.
  vsync::Provenance Provenance() const;
};

// The user interface's caller.
inline Caller UICaller() {
  Caller ui;
  ui.kind = kUIKind;
  return ui;
}

}  // namespace tavry::app

#endif  // TAVRY_APP_CALLER_H_
