/*
 * Answers requests from an in-memory map of hosts and files, bending the answer by the fault set
 * for the host. Do logs the request and copies the host's entry under the mutex, then works on the
 * copy, so the callbacks run unlocked. on_reply comes first, then on_body in pieces of at most 64
 * KiB, while a count of sent bytes runs on across requests.
 */
#include "modelfetch/fake_host_test_util.h"

#include <random>

#include "base/crypto.h"
#include "base/sha256.h"

namespace tavry::modelfetch {

void FakeHosts::Put(const std::string& host, const std::string& model, const std::string& file,
                    std::string bytes) {
  std::lock_guard lock(mu_);
  hosts_[host].files["/models/" + model + "/" + file] = std::move(bytes);
}

void FakeHosts::SetFault(const std::string& host, Fault fault, int64_t cut_after) {
  std::lock_guard lock(mu_);
  hosts_[host].fault = fault;
  hosts_[host].cut_after = cut_after;
}

std::vector<Served> FakeHosts::Requests() const {
  std::lock_guard lock(mu_);
  return served_;
}

std::optional<base::Error> FakeHosts::Do(const base::Context& ctx, const Request& request,
                                         const std::function<bool(const Reply&)>& on_reply,
                                         const std::function<bool(std::string_view)>& on_body) {
  std::string range;
  for (const auto& [name, value] : request.headers) {
    if (name == "Range") range = value;
  }
  const std::string prefix = "https://";
  std::string rest = request.url.substr(prefix.size());
  std::string host_name = rest.substr(0, rest.find('/'));
  std::string path = rest.substr(host_name.size());
  Host host;
  {
    std::lock_guard lock(mu_);
    // Logged before the host is looked up, so requests to unknown hosts are recorded too.
    served_.push_back({request.method, request.url, range});
    auto it = hosts_.find(host_name);
    if (it == hosts_.end()) return base::Error::New("dial tcp: no such host");
    host = it->second;
  }
  auto file = host.files.find(path);
  if (host.fault == Fault::kRefuse || file == host.files.end()) {
    on_reply({404, "404 Not Found", -1, ""});
    return std::nullopt;
  }
  std::string body = file->second;
  if (host.fault == Fault::kExtraByte) body += 'x';
  if (host.fault == Fault::kFlipByte) body[body.size() / 2] ^= 0x01;
  if (request.method == "HEAD") {
    if (host.fault == Fault::kHeadFails) return base::Error::New("connection reset by peer");
    on_reply({200, "200 OK", static_cast<int64_t>(body.size()), ""});
    return std::nullopt;
  }
  int64_t from = 0;
  Reply reply{200, "200 OK", static_cast<int64_t>(body.size()), ""};
  if (!range.empty() && host.fault != Fault::kNoRange) {
    // Skips the six characters of "bytes="; stoll stops at the dash, so "bytes=1000-" gives 1000.
    from = std::stoll(range.substr(6));
    if (host.fault == Fault::k416 || from >= static_cast<int64_t>(body.size())) {
      on_reply({416, "416 Requested Range Not Satisfiable", 0, ""});
      return std::nullopt;
    }
    if (host.fault == Fault::kWrongRange) from = 0;
    // For 4000 bytes from 1000 this gives length 3000 and "bytes 1000-3999/4000". Under
    // kWrongRange the header honestly names 0 as the start.
    reply = {206, "206 Partial Content", static_cast<int64_t>(body.size()) - from,
             "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                 std::to_string(body.size())};
  }
  if (!on_reply(reply)) return std::nullopt;
  int64_t end = static_cast<int64_t>(body.size());
  // The cut counts from the start of this body, not of the file: from 1000 with cut_after 500 it
  // ends at 1500.
  if (host.fault == Fault::kCutAfter) end = std::min(end, from + host.cut_after);
  constexpr int64_t kPiece = 64 << 10;
  for (int64_t at = from; at < end; at += kPiece) {
    if (ctx.Done()) return ctx.Cause();
    int64_t n = std::min(kPiece, end - at);
    if (!on_body(std::string_view(body).substr(static_cast<size_t>(at), static_cast<size_t>(n)))) {
      return std::nullopt;
    }
    // fetch_add returns the old value, so n is added again to include this piece.
    int64_t total = sent_.fetch_add(n) + n;
    if (on_sent_) on_sent_(total);
  }
  // The reply promised the full length, so a cut body ends in a transport error after its pieces
  // were delivered.
  if (end < static_cast<int64_t>(body.size())) {
    return base::Error::New("transfer closed with outstanding read data remaining");
  }
  return std::nullopt;
}

std::string RandomBytes(size_t size, uint32_t seed) {
  // The standard fixes this generator's sequence, so one seed gives the same bytes on each run.
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  return base::Hex(base::Sha256Of(base::Bytes(bytes)));
}

}  // namespace tavry::modelfetch
