// One approved agent connection as the connection store keeps it, and the file form of the store:
//
//   Connection c = ...;
//   app::Grant grant = c.Grant();          // folder keys that do not parse are dropped
//   auto id = ParseFolder("");             // the whole vault
//
// The file "agents.json" is one object {"connections": [...]}, two-space indented, each record's
// keys in the order of the fields below; unknown keys are ignored and missing ones read as zero.
//
// Thread safety: plain values.
#ifndef TAVRY_AGENTDOOR_CONNECTION_H_
#define TAVRY_AGENTDOOR_CONNECTION_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/caller.h"
#include "base/result.h"

namespace tavry::agentdoor {

struct Connection {
  std::string id;          // 16 lower-case hex digits, made by the store; never changes
  std::string name;        // what the user sees for the agent
  std::string client;      // the agent's own client name; left out of the file when empty
  std::string vault;       // the vault's 16-byte id as 32 hex digits
  std::string vault_name;  // the vault folder's base name at approval
  std::string token_hash;  // SHA-256 of the token, 64 hex digits; never changes
  // Folder key (32 hex digits, or "" for the whole vault) to role name.
  std::map<std::string, std::string> folders;
  bool trash = false;
  bool captured = false;  // carried into the grant as stored; nothing here sets it
  int64_t created = 0;    // Unix ms, set by the store; never changes
  int64_t expires = 0;    // Unix ms; 0 never
  int64_t hold_changed = 0;
  int64_t hold_trashed = 0;
  bool paused = false;
  int64_t last_used = 0;  // Unix ms of the last tool call; 0 never used

  // True when `expires` is set and `now_ms` has reached it.
  bool ExpiredAt(int64_t now_ms) const { return expires != 0 && now_ms >= expires; }
  bool LiveAt(int64_t now_ms) const { return !paused && !ExpiredAt(now_ms); }
  // The operations layer's grant: folders whose key parses, trash, captured and expiry.
  app::Grant Grant() const;

  friend bool operator==(const Connection&, const Connection&) = default;
};

// "" gives the whole vault; otherwise exactly 32 hex digits (16 bytes); nothing for anything else.
std::optional<app::FolderID> ParseFolder(std::string_view key);

// The file's bytes for `list`, as the store writes them.
base::Result<std::string> EncodeConnections(const std::vector<Connection>& list);
// The list in `text`; an error for text that is no JSON object or holds a member of a wrong kind.
base::Result<std::vector<Connection>> DecodeConnections(std::string_view text);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_CONNECTION_H_
