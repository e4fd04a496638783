// tavry-doorserve: the agent door on a socket over one vault folder, for tests of clients that
// speak to it. Never installed.
//
//   tavry-doorserve --vault DIR --state DIR --socket PATH [--grant Work=writer]... [--trash]
//                   [--hold N] [--approve Folder=role] [--paused] [--closed]
//
// At start it makes one connection with the grants (paused with --paused) and prints
// "token <token>", then "ready" once the socket listens. --closed serves the vault as not open.
// --approve approves every pairing with that grant. It stops on SIGTERM or SIGINT, letting answers
// in flight go out, and exits 0.
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agentdoor/door_test_util.h"
#include "agentdoor/routes.h"
#include "agentdoor/socket.h"
#include "app/shell_test_util.h"
#include "base/usage.h"
#include "httpserve/server.h"
#include "reconcile/coordinator/files/folder_tree.h"

namespace tavry::agentdoor {
namespace {

struct Options {
  std::string vault, state, socket;
  Grant grant;
  bool paused = false, closed = false;
  std::vector<std::pair<std::string, std::string>> approve;
};

// "Folder=role"; an empty folder is the whole vault.
bool ParseGrant(const std::string& text, std::vector<std::pair<std::string, std::string>>& out) {
  size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq + 1 == text.size()) return false;
  out.push_back({text.substr(0, eq), text.substr(eq + 1)});
  return true;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if ((a == "--vault" && !next(o.vault)) || (a == "--state" && !next(o.state)) ||
        (a == "--socket" && !next(o.socket))) {
      return false;
    }
    if (a == "--trash") o.grant.trash = true;
    if (a == "--paused") o.paused = true;
    if (a == "--closed") o.closed = true;
    if (a == "--grant" && !(next(v) && ParseGrant(v, o.grant.roles))) return false;
    if (a == "--approve" && !(next(v) && ParseGrant(v, o.approve))) return false;
    if (a == "--hold") {
      if (!next(v)) return false;
      o.grant.hold_changed = std::stoll(v);
    }
  }
  return !o.vault.empty() && !o.state.empty() && !o.socket.empty();
}

// Approves each pairing as it starts waiting, on a task of its own: the pairing calls its
// change hook from the asking agent's task.
class Approver {
 public:
  Approver(DoorParts& door, reconcile::Coordinator& c,
           std::vector<std::pair<std::string, std::string>> roles)
      : door_(door), c_(c), roles_(std::move(roles)) {
    task_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
  }
  void Waiting(const Request& r) {
    std::lock_guard lock(mu_);
    codes_.push_back(r);
    woken_.notify_one();
  }

 private:
  void Loop(std::stop_token stop) {
    for (;;) {
      std::unique_lock lock(mu_);
      if (!woken_.wait(lock, stop, [&] { return !codes_.empty(); })) return;
      Request r = codes_.front();
      codes_.pop_front();
      lock.unlock();
      Connection conn;
      conn.name = r.name;
      conn.vault = kTestVaultID;
      conn.vault_name = "Vault";
      for (const auto& [path, role] : roles_) {
        conn.folders[path.empty() ? "" : c_.folders().FolderIDAt(path)] = role;
      }
      (void)door_.pairing.Approve(r.code, conn);
    }
  }

  DoorParts& door_;
  reconcile::Coordinator& c_;
  const std::vector<std::pair<std::string, std::string>> roles_;
  std::mutex mu_;
  std::condition_variable_any woken_;
  std::deque<Request> codes_;
  std::jthread task_;
};

constexpr char kUsage[] =
    "usage: tavry-doorserve --vault DIR --state DIR --socket PATH [--grant F=role]... "
    "[--trash] [--hold N] [--approve F=role] [--paused] [--closed]\n";

int Main(int argc, char** argv) {
  if (base::AsksForHelp(argc, argv)) return base::PrintUsage(kUsage);
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);  // every task started below inherits the mask

  app::OpenVault vault(o.vault);
  if (vault.c() == nullptr) {
    std::fprintf(stderr, "tavry-doorserve: the vault did not open\n");
    return 1;
  }
  OneVault backend(kTestVaultID, vault.shell(), vault.c());
  std::unique_ptr<Approver> approver;
  DoorParts door(o.state, backend, {}, [&approver](const std::optional<Request>& r) {
    if (r && approver) approver->Waiting(*r);
  });
  if (!o.approve.empty()) {
    approver = std::make_unique<Approver>(door, *vault.c(), o.approve);
    door.pairing.Open();
  }
  auto added = Connect(door, *vault.c(), o.grant);
  if (!added.ok()) {
    std::fprintf(stderr, "tavry-doorserve: %s\n", added.error().Text().c_str());
    return 1;
  }
  if (o.paused) {
    auto paused = door.store->Update(added->connection.id, [](Connection& c) { c.paused = true; });
    if (!paused.ok()) {
      std::fprintf(stderr, "tavry-doorserve: %s\n", paused.error().Text().c_str());
      return 1;
    }
  }
  backend.SetOpen(!o.closed);
  auto listener = Listen(o.socket);
  if (!listener.ok()) {
    std::fprintf(stderr, "tavry-doorserve: %s\n", listener.error().Text().c_str());
    return 1;
  }
  std::printf("token %s\nready\n", added->token.c_str());
  std::fflush(stdout);

  httpserve::Server http(DoorHandler(door.server));
  std::jthread serving([&] { (void)http.Serve([&] { return (*listener)->Accept(); }); });
  int sig = 0;
  sigwait(&stops, &sig);
  (void)(*listener)->Close();
  serving.join();
  http.Stop();
  return 0;
}

}  // namespace
}  // namespace tavry::agentdoor

int main(int argc, char** argv) { return tavry::agentdoor::Main(argc, argv); }
