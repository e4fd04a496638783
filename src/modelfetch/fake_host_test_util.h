// A stand-in for the model hosts: files served from memory with a chosen fault, every request
// recorded. It plays the server side of the fetcher's exchanges without a network.
#ifndef TAVRY_MODELFETCH_FAKE_HOST_TEST_UTIL_H_
#define TAVRY_MODELFETCH_FAKE_HOST_TEST_UTIL_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "modelfetch/client.h"
#include "modelfetch/spec.h"

namespace tavry::modelfetch {

enum class Fault {
  kNone,
  kNoRange,     // 200 with the whole file to a ranged GET
  k416,         // 416 to every ranged GET
  kWrongRange,  // 206 to a ranged GET, but from byte 0
  kExtraByte,   // one byte more than the file
  kFlipByte,    // one bit of the middle byte flipped
  kCutAfter,    // the connection drops after cut_after bytes of a body
  kRefuse,      // 404 to everything
  kHeadFails,   // HEAD fails in transport; GET works
};

struct Served {
  std::string method;
  std::string url;
  std::string range;  // the Range header, empty when absent
};

class FakeHosts : public Client {
 public:
  // Serves `bytes` at https://HOST/models/MODEL/FILE.
  void Put(const std::string& host, const std::string& model, const std::string& file,
           std::string bytes);
  // The fault of one host (all its files).
  void SetFault(const std::string& host, Fault fault, int64_t cut_after = 0);
  // Called after each piece of body sent, with the bytes sent so far in this process.
  void OnSent(std::function<void(int64_t)> hook) { on_sent_ = std::move(hook); }

  std::vector<Served> Requests() const;
  int64_t Sent() const { return sent_; }

  std::optional<base::Error> Do(const base::Context& ctx, const Request& request,
                                const std::function<bool(const Reply&)>& on_reply,
                                const std::function<bool(std::string_view)>& on_body) override;

 private:
  struct Host {
    std::map<std::string, std::string> files;  // path "/models/M/F" to bytes
    Fault fault = Fault::kNone;
    int64_t cut_after = 0;
  };
  mutable std::mutex mu_;
  std::map<std::string, Host> hosts_;
  std::vector<Served> served_;
  std::function<void(int64_t)> on_sent_;
  std::atomic<int64_t> sent_{0};
};

// Random bytes of `size` from `seed`.
std::string RandomBytes(size_t size, uint32_t seed);
// The lower-case hex SHA-256 of `bytes`.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tavry::modelfetch

#endif  // TAVRY_MODELFETCH_FAKE_HOST_TEST_UTIL_H_
