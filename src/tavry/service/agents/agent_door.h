// The process's agent door: the connection store, audit log, runs, run log and pairing in the
// settings folder, the door's server over the vaults open in this process, and the agent socket
// open only while a live connection or an open pairing needs it.
//
//   TAVRY_ASSIGN_OR_RETURN(AgentDoor* door, AgentDoorsOf(svc).Door());
//   door->pairing().Open();
//   door->Settle();                      // opens the socket: a pairing is open
//
// The socket is decided again only on the events that change the need (start-up, pairing,
// connection changes), never on a timer. Windows hear "agents:pair" with the waiting request (null
// when it ended), "agents:active" when a connection's first call starts and its last one ends, and
// "agents:changed" when an agent ended its own connection.
//
// Thread safety: any thread. `mu_` guards the socket and the call counts; it is taken before the
// store's and the pairing's locks, never while one of them is held, and no event is sent under it.
#ifndef TAVRY_TAVRY_SERVICE_AGENTS_AGENT_DOOR_H_
#define TAVRY_TAVRY_SERVICE_AGENTS_AGENT_DOOR_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agentdoor/audit.h"
#include "agentdoor/pairing.h"
#include "agentdoor/run_log.h"
#include "agentdoor/server.h"
#include "agentdoor/store.h"
#include "app/rights.h"
#include "appshell/bindings.h"
#include "base/mutex.h"
#include "base/result.h"
#include "tavry/host/upper_part.h"
#include "tavry/service/agents/door_listener.h"

namespace tavry {

class VaultService;

// The waiting agent as the page reads it ("code", "name", "client", "at", "preset"); null for
// none.
appshell::Json AgentRequestJson(const std::optional<agentdoor::Request>& r);

class AgentDoor {
 public:
  // The door over "agents.json", "agents-audit" and "agents-runs" in `dir`; the store's read
  // error. Nothing is opened yet.
  static base::Result<std::unique_ptr<AgentDoor>> Make(VaultService& svc, std::string dir);
  // Closes, as Close.
  ~AgentDoor();
  AgentDoor(const AgentDoor&) = delete;
  AgentDoor& operator=(const AgentDoor&) = delete;

  // Opens or closes the socket as the store and the pairing need it now. A socket that cannot be
  // opened is logged ("[agents] the agent socket could not be opened: %v") and tried again on the
  // next settle.
  void Settle();
  // Ends the pairing (a waiting agent is not approved), closes the socket and the audit log; no
  // later settle opens it again.
  void Close();
  // Whether the socket is open now.
  bool IsOpen();
  // "agents.sock" in the settings folder's name inside the runtime folder (else the cache
  // folder); the error when neither can be found.
  static base::Result<std::string> SocketPath();

  agentdoor::Store& store() { return *store_; }
  agentdoor::Pairing& pairing() { return *pairing_; }
  agentdoor::RunLog& run_log() { return *run_log_; }
  agentdoor::Server& server() { return *server_; }

  // The person's roles as the grant checks and the agents' calls see them; the coordinator's
  // own when null (the default). For tests: `rights` must outlive its use.
  void SetRightsForTesting(const app::Rights* rights) { rights_.store(rights); }
  const app::Rights* rights() const { return rights_.load(); }

 private:
  AgentDoor(VaultService& svc, std::string dir, std::unique_ptr<agentdoor::Store> store);
  void OnCall(const agentdoor::Connection& c, bool busy);
  // Settle on a task of the service's: the agent's own request may be among the calls a closing
  // socket waits for.
  void SettleSoon();

  VaultService& svc_;
  const std::string dir_;
  std::atomic<const app::Rights*> rights_{nullptr};
  std::unique_ptr<agentdoor::Store> store_;
  std::unique_ptr<agentdoor::Runs> runs_;
  std::unique_ptr<agentdoor::Audit> audit_;
  std::unique_ptr<agentdoor::RunLog> run_log_;
  std::unique_ptr<agentdoor::Pairing> pairing_;
  std::unique_ptr<agentdoor::Backend> backend_;
  std::unique_ptr<agentdoor::Server> server_;
  base::Mutex mu_;
  std::unique_ptr<DoorListener> listen_ ABSL_GUARDED_BY(mu_);
  bool closed_ ABSL_GUARDED_BY(mu_) = false;  // no socket opens again
  std::map<std::string, int64_t> busy_ ABSL_GUARDED_BY(mu_);
};

// The service's one door, made on first use and kept: the same door, or the same error, on
// every later call. Closed when the service ends.
class AgentDoors final : public UpperPart {
 public:
  explicit AgentDoors(VaultService& svc) : svc_(svc) {}
  ~AgentDoors() override;
  AgentDoors(const AgentDoors&) = delete;
  AgentDoors& operator=(const AgentDoors&) = delete;

  // The door in the settings folder; the error of making it, fixed for the service's life.
  base::Result<AgentDoor*> Door();
  // At start-up: the door made and settled; "[agents] the agent connections could not be read:
  // %v" logged when it cannot be made.
  void Start();
  // At the end: closes the door when it was made.
  void Stop() override;

 private:
  VaultService& svc_;
  std::once_flag once_;
  std::unique_ptr<AgentDoor> door_;  // set inside the once
  std::optional<base::Error> error_;
  std::atomic<bool> made_{false};  // door_ is set
  base::Mutex mu_;                 // orders a late start after the stop
  bool stopped_ ABSL_GUARDED_BY(mu_) = false;
};

// The service's agent door holder, made on first use and kept as its upper part.
AgentDoors& AgentDoorsOf(VaultService& svc);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_AGENTS_AGENT_DOOR_H_
