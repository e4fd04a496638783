// The agent door's stores, each beside its baseline in the same run: Resolve among 1,000
// connections beside one SHA-256 and 1,000 constant-time compares; Audit::Write beside write(2)
// of the same line to the same file; accepting 1,000 connections through the peer check beside
// plain accept(2) on a socket of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agentdoor/audit.h"
#include "agentdoor/socket.h"
#include "agentdoor/store.h"
#include "agentdoor/token.h"
#include "base/crypto.h"
#include "base/sha256.h"
#include "bench_dir.h"

namespace {

using namespace tavry::agentdoor;

constexpr int kConnections = 1000;

struct Stored {
  BenchDir dir{"/dev/shm"};
  std::unique_ptr<Store> store = std::move(Store::Open(dir.path() + "/agents.json")).value();
  std::vector<std::string> tokens;
  Stored() {
    Connection c;
    c.name = "agent";
    c.folders = {{"", "reader"}};
    for (int i = 0; i < kConnections; ++i) tokens.push_back(store->Add(c)->token);
  }
};

Stored& Shared() {
  static Stored s;
  return s;
}

void BM_ResolveAmong1000(benchmark::State& state) {
  Stored& s = Shared();
  const std::string& last = s.tokens.back();  // the whole list is walked
  for (auto _ : state) benchmark::DoNotOptimize(s.store->Resolve(last));
}
BENCHMARK(BM_ResolveAmong1000)->Unit(benchmark::kMicrosecond);

void BM_BaselineHashAnd1000Compares(benchmark::State& state) {
  Stored& s = Shared();
  std::vector<std::string> hashes;
  for (const Connection& c : s.store->List()) hashes.push_back(c.token_hash);
  const std::string& last = s.tokens.back();
  for (auto _ : state) {
    std::string hash = tavry::base::Hex(tavry::base::Sha256Of(tavry::base::Bytes(last)));
    int found = -1;
    for (size_t i = 0; i < hashes.size(); ++i) {
      if (sodium_memcmp(hash.data(), hashes[i].data(), hash.size()) == 0 && found < 0) {
        found = static_cast<int>(i);
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BaselineHashAnd1000Compares)->Unit(benchmark::kMicrosecond);

AuditEntry Entry() {
  AuditEntry e;
  e.conn = "0123456789abcdef";
  e.client = "Claude";
  e.door = "mcp";
  e.tool = "read_note";
  e.notes = {"00112233445566778899aabbccddeeff"};
  e.chars = 8000;
  e.result = "ok";
  return e;
}

// Both on the disk the settings folder lies on, as the log's files do.
void BM_AuditWrite(benchmark::State& state) {
  BenchDir dir;
  Audit audit(dir.path() + "/agents-audit");
  AuditEntry e = Entry();
  for (auto _ : state) benchmark::DoNotOptimize(audit.Write(e));
}
BENCHMARK(BM_AuditWrite)->Unit(benchmark::kMicrosecond);

void BM_BaselineWriteLine(benchmark::State& state) {
  BenchDir dir;
  std::string path = dir.path() + "/day.jsonl";
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  AuditEntry e = Entry();
  e.time = 1750000000000;
  e.prev = std::string(64, 'a');
  std::string line = EncodeAuditLine(e) + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
  ::close(fd);
}
BENCHMARK(BM_BaselineWriteLine)->Unit(benchmark::kMicrosecond);

// Dials `path` kConnections times from another thread, closing each at once.
std::jthread Dialer(const std::string& path) {
  return std::jthread([path] {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    for (int i = 0; i < kConnections; ++i) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::this_thread::yield();  // the backlog is full: let the acceptor catch up
      }
      ::close(fd);
    }
  });
}

void BM_Accept1000WithPeerCheck(benchmark::State& state) {
  BenchDir dir("/dev/shm");
  auto l = std::move(Listen(dir.path() + "/agents.sock")).value();
  for (auto _ : state) {
    std::jthread dialer = Dialer(l->Addr());
    for (int i = 0; i < kConnections; ++i) ::close(l->Accept().value());
  }
}
BENCHMARK(BM_Accept1000WithPeerCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BaselinePlainAccept1000(benchmark::State& state) {
  BenchDir dir("/dev/shm");
  std::string path = dir.path() + "/plain.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  (void)::listen(fd, SOMAXCONN);
  for (auto _ : state) {
    std::jthread dialer = Dialer(path);
    for (int i = 0; i < kConnections; ++i) ::close(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
  }
  ::close(fd);
}
BENCHMARK(BM_BaselinePlainAccept1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
