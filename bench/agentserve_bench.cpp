// The agent door over its socket, each figure beside its baseline in the same run:
// - a tools/call of read_note through a keep-alive client beside ReadNoteAt in process (p50 of
//   each in the "p50_us" counter; the door may add at most 250 us);
// - the same call from 16 clients at once beside one client (items_per_second; 16 clients should
//   reach 0.8 of 16 times one client's rate where the machine has the cores);
// - a POST answered by the door's HTTP layer with a trivial handler beside a bare Beast echo
//   loop on a socket of the same kind (the layer may cost at most 1.3x).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "agentdoor/door_test_util.h"
#include "agentdoor/routes.h"
#include "agentdoor/socket.h"
#include "app/agent_test_util.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "httpserve/client_test_util.h"
#include "httpserve/server.h"

namespace {

using namespace tavry;
using namespace tavry::agentdoor;
using Clock = std::chrono::steady_clock;

constexpr char kBody[] =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_note","arguments":{"note":"Work/Plan"}}})";

std::string PlanText() {
  std::string text = "# Plan\n\n";
  for (int i = 0; i < 40; ++i) text += "Step " + std::to_string(i) + " of the launch plan.\n";
  return text;
}

// One listener served by an httpserve::Server on a task of its own.
struct Served {
  Served(const std::string& path, httpserve::Handler handler)
      : listener(Listen(path).value()), http(std::move(handler)) {
    task = std::jthread([this] { (void)http.Serve([this] { return listener->Accept(); }); });
  }
  ~Served() {
    (void)listener->Close();
    task.join();
    http.Stop();
  }
  std::unique_ptr<Listener> listener;
  httpserve::Server http;
  std::jthread task;
};

// A bare Beast loop: one thread per connection reading a request and answering its body.
struct BareEcho {
  explicit BareEcho(const std::string& path)
      : acceptor(ioc, boost::asio::local::stream_protocol::endpoint(path)) {
    task = std::jthread([this] {
      for (;;) {
        boost::asio::local::stream_protocol::socket s(ioc);
        boost::system::error_code ec;
        acceptor.accept(s, ec);
        if (ec) return;
        conns.emplace_back([s = std::move(s)]() mutable {
          namespace http = boost::beast::http;
          boost::beast::flat_buffer buf;
          for (;;) {
            http::request<http::string_body> req;
            boost::system::error_code e;
            http::read(s, buf, req, e);
            if (e) return;
            http::response<http::string_body> res(http::status::ok, 11);
            res.set(http::field::content_type, "text/plain; charset=utf-8");
            res.body() = req.body() + "\n";
            res.keep_alive(req.keep_alive());
            res.prepare_payload();
            http::write(s, res, e);
            if (e) return;
          }
        });
      }
    });
  }
  ~BareEcho() {
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);  // wakes the accept
    task.join();
    boost::system::error_code ec;
    acceptor.close(ec);
  }
  boost::asio::io_context ioc;
  boost::asio::local::stream_protocol::acceptor acceptor;
  std::vector<std::jthread> conns;
  std::jthread task;
};

struct Fixture {
  BenchDir dir{"/dev/shm"};
  std::unique_ptr<app::AgentVault> vault;
  std::unique_ptr<OneVault> backend;
  std::unique_ptr<DoorParts> door;
  std::string token;
  std::unique_ptr<Served> served;
  std::string echo_path;
  std::unique_ptr<Served> layer;
  std::unique_ptr<BareEcho> bare;

  Fixture() {
    vault = std::make_unique<app::AgentVault>(
        std::vector<std::pair<std::string, std::string>>{{"Work/Plan.md", PlanText()}});
    backend = std::make_unique<OneVault>(kTestVaultID, vault->shell(), &vault->c());
    door = std::make_unique<DoorParts>(dir.path(), *backend);
    token = Connect(*door, vault->c(), {{{"Work", "reader"}}}).value().token;
    served = std::make_unique<Served>(dir.path() + "/door/agents.sock", DoorHandler(door->server));
    layer = std::make_unique<Served>(dir.path() + "/layer/agents.sock", [](const auto& r) {
      return httpserve::HttpResponse::Text(200, r.body);
    });
    echo_path = dir.path() + "/bare.sock";
    bare = std::make_unique<BareEcho>(echo_path);
  }
  httpserve::TestClient::Headers Auth() const { return {{"Authorization", "Bearer " + token}}; }
};

Fixture& F() { return tavry::bench::Shared<Fixture>::Get(); }

void SetP50(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  state.counters["p50_us"] = us[us.size() / 2];
}

void BM_SocketReadNote(benchmark::State& state) {
  Fixture& f = F();
  auto client = httpserve::TestClient::Dial(f.dir.path() + "/door/agents.sock").value();
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto reply = client->Do("POST", "/mcp", kBody, f.Auth());
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!reply.ok() || reply->status != 200) state.SkipWithError("the call failed");
  }
  if (state.thread_index() == 0) SetP50(state, us);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketReadNote)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SocketReadNote)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(16);

void BM_BaselineReadNoteAt(benchmark::State& state) {
  Fixture& f = F();
  app::App app(f.vault->shell());
  app::Caller agent = f.vault->Agent({{"Work", "reader"}});
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(app.ReadNoteAt("Work/Plan.md", agent));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  SetP50(state, us);
}
BENCHMARK(BM_BaselineReadNoteAt)->Unit(benchmark::kMicrosecond);

// The door's own work for the call, without the socket: where the rest of the gap lies.
void BM_InvokeReadNote(benchmark::State& state) {
  Fixture& f = F();
  AuthedConn who = Who(*f.door, f.token);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        f.door->server.Invoke("mcp", "", "read_note", {{"note", "Work/Plan"}}, who));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvokeReadNote)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_InvokeReadNote)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(16);

void Echo(benchmark::State& state, const std::string& path) {
  auto client = httpserve::TestClient::Dial(path).value();
  for (auto _ : state) {
    auto reply = client->Do("POST", "/echo", "ping");
    if (!reply.ok() || reply->body != "ping\n") state.SkipWithError("the echo failed");
  }
}

void BM_HttpLayerEcho(benchmark::State& state) {
  Echo(state, F().dir.path() + "/layer/agents.sock");
}
BENCHMARK(BM_HttpLayerEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BaselineBareBeastEcho(benchmark::State& state) { Echo(state, F().echo_path); }
BENCHMARK(BM_BaselineBareBeastEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::bench::Shared<Fixture>::Close)
