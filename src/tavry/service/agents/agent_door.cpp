/*
 * Builds the door from its parts and keeps the agent socket in step with the need for it.
 * AgentDoors makes one AgentDoor inside a call_once; the door hands its store, logs, pairing and
 * backend to one server, whose callbacks lead back here. Changes of need end in Settle, which
 * compares the need with listen_ under mu_ and opens or closes; call starts and ends arrive in
 * OnCall, which counts them per connection under the same mutex and broadcasts after letting it
 * go.
 */
#include "tavry/service/agents/agent_door.h"

#include "agentdoor/routes.h"
#include "agentdoor/socket.h"
#include "base/log.h"
#include "cli/cli.h"
#include "cli/process_env.h"
#include "tavry/config/app_config.h"
#include "tavry/host/vault_service.h"
#include "tavry/reports/telemetry.h"
#include "tavry/service/agents/door_backend.h"

namespace tavry {

appshell::Json AgentRequestJson(const std::optional<agentdoor::Request>& r) {
  if (!r) return nullptr;
  return appshell::Json{{"code", r->code},
                        {"name", r->name},
                        {"client", r->client},
                        {"at", r->at},
                        {"preset", r->preset}};
}

base::Result<std::unique_ptr<AgentDoor>> AgentDoor::Make(VaultService& svc, std::string dir) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<agentdoor::Store> store,
                         agentdoor::Store::Open(dir + "/agents.json"));
  return std::unique_ptr<AgentDoor>(new AgentDoor(svc, std::move(dir), std::move(store)));
}

AgentDoor::AgentDoor(VaultService& svc, std::string dir, std::unique_ptr<agentdoor::Store> store)
    : svc_(svc), dir_(std::move(dir)), store_(std::move(store)) {
  runs_ = std::make_unique<agentdoor::Runs>();
  // Paths come from dir_: the parameter has been moved from by now.
  audit_ = std::make_unique<agentdoor::Audit>(dir_ + "/agents-audit");
  run_log_ = std::make_unique<agentdoor::RunLog>(dir_ + "/agents-runs");
  pairing_ = std::make_unique<agentdoor::Pairing>(
      *store_, agentdoor::Pairing::Clock{}, [this](const std::optional<agentdoor::Request>& r) {
        svc_.Broadcast("agents:pair", appshell::Json::array({AgentRequestJson(r)}));
        if (!r) SettleSoon();
      });
  backend_ = std::make_unique<DoorBackend>(svc_, [this] { return rights(); });
  // The server borrows raw pointers, so its parts are made first, and as they are declared before
  // it they are destroyed after it.
  server_ = std::make_unique<agentdoor::Server>(agentdoor::Server::Parts{
      .store = store_.get(),
      .runs = runs_.get(),
      .audit = audit_.get(),
      .pairing = pairing_.get(),
      .backend = backend_.get(),
      .version = cli::AppVersion(),
      .on_call = [this](const agentdoor::Connection& c, bool busy) { OnCall(c, busy); },
      .run_log = run_log_.get(),
      .on_removed =
          [this](const std::string&) {
            SettleSoon();
            svc_.Broadcast("agents:changed");
          },
  });
}

AgentDoor::~AgentDoor() { Close(); }

base::Result<std::string> AgentDoor::SocketPath() {
  return agentdoor::SocketPath(cli::SettingsDirName());
}

void AgentDoor::SettleSoon() {
  svc_.tasks().Go([this] { Settle(); });
}

void AgentDoor::Settle() {
  base::MutexLock lock(mu_);
  const bool needed = !closed_ && (store_->Live() || pairing_->IsOpen());
  if (!needed && listen_ != nullptr) {
    listen_->Close();
    listen_.reset();
  }
  if (needed && listen_ == nullptr) {
    auto path = SocketPath();
    auto opened = path.ok() ? DoorListener::Open(*path, agentdoor::DoorHandler(*server_))
                            : base::Result<std::unique_ptr<DoorListener>>(path.error());
    if (!opened.ok()) {
      base::Logf("[agents] the agent socket could not be opened: {}", opened.error().Text());
      return;
    }
    listen_ = std::move(*opened);
  }
}

bool AgentDoor::IsOpen() {
  base::MutexLock lock(mu_);
  return listen_ != nullptr;
}

void AgentDoor::Close() {
  // Done before mu_ is taken, as pairing changes broadcast. A settle racing with this either
  // finishes first, and its socket is closed below, or finds closed_ set.
  pairing_->Close();
  {
    base::MutexLock lock(mu_);
    closed_ = true;
    if (listen_ != nullptr) listen_->Close();
    listen_.reset();
  }
  (void)audit_->Close();
}

void AgentDoor::OnCall(const agentdoor::Connection& c, bool busy) {
  int64_t count = 0;
  {
    base::MutexLock lock(mu_);
    if (busy) {
      if (Telemetry* t = ProcessTelemetry()) t->usage().Mark("agents");
      count = ++busy_[c.id];
    } else {
      // An end without a start counts as the last end.
      auto it = busy_.find(c.id);
      // Two overlapping calls count 1, 2, 1, then the entry is erased at 0, so only the first
      // start and the last end are broadcast. The decrement runs only when the entry exists, and
      // the branch below relies on it having been done.
      if (it != busy_.end() && --it->second > 0) {
        count = it->second;
      } else if (it != busy_.end()) {
        busy_.erase(it);
      }
    }
  }
  if ((busy && count == 1) || (!busy && count == 0)) {
    // The payload of "agents:active".
    svc_.Broadcast(
        "agents:active",
        appshell::Json::array({appshell::Json{{"id", c.id}, {"name", c.name}, {"busy", busy}}}));
  }
}

AgentDoors::~AgentDoors() { Stop(); }

AgentDoors& AgentDoorsOf(VaultService& svc) {
  // The agent door is the service's one upper part.
  return static_cast<AgentDoors&>(svc.Upper([&svc] { return std::make_unique<AgentDoors>(svc); }));
}

base::Result<AgentDoor*> AgentDoors::Door() {
  // Both failures return normally, which uses up the once and fixes error_.
  std::call_once(once_, [this] {
    auto dir = SettingsDir();
    if (!dir.ok()) {
      error_ = dir.error();
      return;
    }
    auto made = AgentDoor::Make(svc_, *dir);
    if (!made.ok()) {
      error_ = made.error();
      return;
    }
    door_ = std::move(*made);
    made_.store(true);
  });
  if (error_) return *error_;
  return door_.get();
}

void AgentDoors::Start() {
  auto door = Door();
  if (!door.ok()) {
    base::Logf("[agents] the agent connections could not be read: {}", door.error().Text());
    return;
  }
  // Held from the check to the end of the settle, so a Stop comes wholly before or wholly after
  // it. stopped_ matters when Stop ran before the door was made and so had no door to close.
  base::MutexLock lock(mu_);
  if (!stopped_) (*door)->Settle();
}

void AgentDoors::Stop() {
  base::MutexLock lock(mu_);
  stopped_ = true;
  // Asks made_ rather than Door(), which would make a door only to close it.
  if (made_.load()) door_->Close();
}

}  // namespace tavry
