// Bodies posted to the MCP endpoint: every answer is a status the endpoint gives and a body that
// is empty (a notification) or one line of JSON, whatever the nesting or the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "agentdoor/mcp.h"
#include "scratch_dir.h"

namespace {

using namespace tavry;

// No vault is ever open: tool calls end at the vault check, every other method is answered.
class Closed : public agentdoor::Backend {
 public:
  base::Result<std::shared_ptr<app::App>> App(std::string_view) override {
    return agentdoor::ErrVaultClosed;
  }
};

struct World {
  World() {
    store = agentdoor::Store::Open(fuzz::ScratchDir() + "/agents.json").value();
    server = std::make_unique<agentdoor::Server>(
        agentdoor::Server::Parts{.store = store.get(), .runs = &runs, .backend = &backend});
    who.conn.id = "0123456789abcdef";
    who.conn.name = "Fuzz";
    who.conn.folders[""] = "writer";
  }
  std::unique_ptr<agentdoor::Store> store;
  agentdoor::Runs runs;
  Closed backend;
  std::unique_ptr<agentdoor::Server> server;
  agentdoor::AuthedConn who;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  httpserve::HttpRequest req;
  req.method = "POST";
  req.target = "/mcp";
  req.body.assign(reinterpret_cast<const char*>(data), size);
  httpserve::HttpResponse got = agentdoor::Mcp(*world.server, req, world.who);
  if (got.status != 200 && got.status != 202 && got.status != 400) std::abort();
  if (got.status == 202) return got.body.empty() ? 0 : (std::abort(), 0);
  if (got.body.empty() || got.body.back() != '\n') std::abort();
  if (got.body.find('\n') != got.body.size() - 1) std::abort();
  auto answer = nlohmann::json::parse(got.body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object() || answer["jsonrpc"] != "2.0") std::abort();
  return 0;
}
