// The agent door's server: what every tool call of either dialect runs through (Invoke), what a
// connection may use now, and the parts the HTTP routes and the MCP endpoint share.
//
//   Server s{.store = &store, .runs = &runs, .pairing = &pairing, .backend = &backend};
//   AuthedConn who{resolved.connection, resolved.error};
//   auto answer = s.Invoke("mcp", label, "read_note", Args{{"note", "Work/Plan"}}, who);
//
// Writer-tool calls of one connection are serialised from the hold rule's look at the run log to
// the record of what they wrote: parallel writes are each judged on what the ones before them
// left, so a connection cannot slip past its limits by writing many notes at once.
//
// Thread safety: the pointers and callbacks are set before serving and never changed; the store,
// run tracker, audit log, run log and pairing lock their own state. The writer locks are the
// server's only state; a writer lock is held while the run log's is taken, never the other way.
#ifndef TAVRY_AGENTDOOR_SERVER_H_
#define TAVRY_AGENTDOOR_SERVER_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agentdoor/audit.h"
#include "agentdoor/pairing.h"
#include "agentdoor/run_log.h"
#include "agentdoor/store.h"
#include "agentdoor/tool.h"
#include "app/app.h"
#include "base/mutex.h"
#include "base/result.h"

namespace tavry::agentdoor {

inline const base::Error ErrVaultClosed = base::Error::New(
    "the vault this connection is for is not open in Tavry; open it and try again");

// Gives the operations layer of a vault by its id (32 hex digits).
class Backend {
 public:
  virtual ~Backend() = default;
  // An App for the vault; ErrVaultClosed when it is not open.
  virtual base::Result<std::shared_ptr<app::App>> App(std::string_view vault) = 0;
};

// A backend that can name folders: folder key (32 hex digits, "" the root) to vault path; empty
// when the vault is not open.
class FolderNamer {
 public:
  virtual ~FolderNamer() = default;
  virtual std::map<std::string, std::string> FolderPaths(std::string_view vault) = 0;
};

// A backend that knows whether the vault has the on-device model that model tools need.
class ModelChecker {
 public:
  virtual ~ModelChecker() = default;
  virtual bool HasModel(std::string_view vault) = 0;
};

// The connection a request acts for, and why it may not act now (paused or expired), if so.
struct AuthedConn {
  Connection conn;
  std::optional<base::Error> closed;
};

struct StatusFolder {
  std::string path;  // "" for the whole vault
  std::string role;
};

struct Status {
  std::string name;
  std::string vault;
  int64_t expires = 0;
  std::vector<std::string> tools;
  bool vault_open = false;
  std::vector<StatusFolder> folders;
};

// The answer of a call: the tool's data, or the error the routes map to a status.
using Answer = base::Result<Json>;

class Server {
 public:
  struct Parts {
    Store* store = nullptr;      // required
    Runs* runs = nullptr;        // required
    Audit* audit = nullptr;      // none: no entries
    Pairing* pairing = nullptr;  // none: every pairing is refused as not open
    Backend* backend = nullptr;  // required
    std::string version;
    // Told (connection, true) before a tool runs and (connection, false) after it.
    std::function<void(const Connection&, bool busy)> on_call;
    RunLog* run_log = nullptr;  // none: nothing held, no run records
    // Told the id of a connection that ended itself.
    std::function<void(const std::string&)> on_removed;
  };

  // REQUIRES: every pointer of `parts` outlives the server.
  explicit Server(Parts parts) : p_(std::move(parts)) {}
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const Parts& parts() const { return p_; }

  // One tool call: door "cli", "http" or "mcp". Audits every call of a known tool with its
  // outcome word; errors: "no tool %q", the closed text, "this connection may not use %s",
  // the backend's, ErrNotFound, the expired text, or the tool's own.
  Answer Invoke(std::string_view door, std::string_view label, std::string_view tool, Args args,
                const AuthedConn& who);

  // The tools the connection may use now, in table order.
  std::vector<const Tool*> ToolsOf(const Connection& c) const;
  // The granted folders by path (unknown folders left out), sorted by path.
  std::vector<StatusFolder> GrantPaths(const Connection& c) const;
  Status StatusOf(const Connection& c) const;

 private:
  std::shared_ptr<base::Mutex> WriterLock(const std::string& conn);
  Answer RunTool(const Tool& tool, const Call& call, const Args& args, const Connection& c,
                 std::string_view run, std::string_view label, ToolResult& out);

  const Parts p_;
  base::Mutex mu_;
  std::map<std::string, std::shared_ptr<base::Mutex>, std::less<>> writers_ ABSL_GUARDED_BY(mu_);
};

// What an agent or a person is told for a paused or expired connection; other errors' own text.
std::string ClosedText(const base::Error& reason);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_SERVER_H_
