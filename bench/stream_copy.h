// Bytes copied through connections in the relay benchmarks, and the plain loopback socket copy
// they are measured beside.
#ifndef TAVRY_BENCH_STREAM_COPY_H_
#define TAVRY_BENCH_STREAM_COPY_H_

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/conn.h"

namespace tavry::bench {

// Writes `total` bytes in writes of at most `chunk`; aborts on a failed write.
inline void WriteAll(base::Conn& conn, size_t total, const std::string& chunk) {
  for (size_t sent = 0; sent < total; sent += chunk.size()) {
    if (!conn.Write(std::string_view(chunk).substr(0, std::min(chunk.size(), total - sent))).ok()) {
      std::abort();
    }
  }
}

// Reads until `total` bytes have come; aborts on a failed read.
inline void ReadAll(base::Conn& conn, size_t total, std::vector<char>& buffer) {
  for (size_t got = 0; got < total;) {
    auto n = conn.Read(buffer);
    if (!n.ok()) std::abort();
    got += *n;
  }
}

// Each iteration sends `total` bytes (rounded up to whole sends of `chunk` bytes) over one
// loopback TCP connection and receives them in reads of up to `read_size`; with `nodelay` the
// sender sends at once. Counts `total` bytes an iteration.
inline void CopyOverPlainSocket(benchmark::State& state, size_t chunk, size_t total,
                                size_t read_size, bool nodelay) {
  int listen_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  bind(listen_fd, reinterpret_cast<sockaddr*>(&at), size);
  listen(listen_fd, 1);
  getsockname(listen_fd, reinterpret_cast<sockaddr*>(&at), &size);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(client, reinterpret_cast<sockaddr*>(&at), size) != 0) std::abort();
  int server = accept(listen_fd, nullptr, nullptr);
  if (nodelay) {
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  std::vector<char> bytes(chunk, 'b');
  std::vector<char> buffer(read_size);
  const size_t whole = (total + chunk - 1) / chunk * chunk;
  for (auto _ : state) {
    std::thread send([&] {
      for (size_t sent = 0; sent < whole;) {
        ssize_t n = ::send(client, bytes.data(), bytes.size(), 0);
        if (n <= 0) std::abort();
        sent += static_cast<size_t>(n);
      }
    });
    for (size_t got = 0; got < whole;) {
      ssize_t n = recv(server, buffer.data(), buffer.size(), 0);
      if (n <= 0) std::abort();
      got += static_cast<size_t>(n);
    }
    send.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  close(client);
  close(server);
  close(listen_fd);
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_STREAM_COPY_H_
