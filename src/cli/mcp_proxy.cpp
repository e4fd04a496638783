#include "cli/mcp_proxy.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/json_writer.h"
#include "base/trim_space.h"
#include "cli/answers.h"
#include "cli/exit_codes.h"
#include "cli/flags.h"
#include "cli/message_lines.h"
#include "cli/tokens.h"

namespace tavry::cli {
namespace {

constexpr std::chrono::seconds kMessageLimit(300);

// The "id" member of a message object as its JSON text; empty when the line is no object.
std::string IdOf(const std::string& line) {
  nlohmann::json m = ReadJSON(line);
  if (!m.is_object()) return "";
  auto it = m.find("id");
  return it == m.end() ? "" : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs relays on up to kMaxRelaysInFlight workers, started as they are needed; Add waits while
// that many messages are in flight.
class Relays {
 public:
  Relays(DoorClient& door, std::string token, std::string run, std::ostream& out)
      : door_(door), token_(std::move(token)), run_(std::move(run)), out_(out) {}
  ~Relays() { Finish(); }

  void Add(std::string line) {
    std::unique_lock lock(mu_);
    space_.wait(lock, [&] { return in_flight_ < kMaxRelaysInFlight; });
    ++in_flight_;
    queue_.push_back(std::move(line));
    if (idle_ == 0 && workers_.size() < static_cast<size_t>(kMaxRelaysInFlight)) {
      workers_.emplace_back([this] { Work(); });
    } else {
      work_.notify_one();
    }
  }

  // Writes one answer line, whole.
  void Emit(std::string text) {
    while (text.ends_with('\n')) text.pop_back();
    text += '\n';
    std::lock_guard lock(out_mu_);
    out_ << text << std::flush;
  }

  // Waits for every message added to be answered.
  void Finish() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

 private:
  void Work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      work_.wait(lock, [&] { return !queue_.empty() || closing_; });
      --idle_;
      if (queue_.empty()) return;
      std::string line = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      std::optional<std::string> answer = Forward(door_, token_, run_, line);
      if (answer) Emit(*answer);
      lock.lock();
      --in_flight_;
      space_.notify_one();
    }
  }

  DoorClient& door_;
  const std::string token_, run_;
  std::ostream& out_;
  std::mutex out_mu_;  // one answer written at a time; never held with mu_
  std::mutex mu_;
  std::condition_variable space_, work_;
  std::deque<std::string> queue_;  // guarded by mu_, as are the counts below
  int in_flight_ = 0;              // queued or being relayed
  int idle_ = 0;                   // workers waiting for a line
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

std::string ErrorAnswer(std::string_view id, int code, std::string_view message) {
  std::string out = R"({"error":{"code":)" + std::to_string(code) + R"(,"message":)";
  base::AppendJsonString(out, message);
  out += R"(},"id":)";
  out += id;
  out += R"(,"jsonrpc":"2.0"})";
  return out;
}

std::optional<std::string> RpcError(std::string_view id, std::string_view message) {
  if (id.empty() || id == "null") return std::nullopt;
  return ErrorAnswer(id, -32000, message);
}

std::optional<std::string> Forward(DoorClient& door, const std::string& token,
                                   const std::string& run, const std::string& line) {
  std::string id = IdOf(line);
  Headers headers = {{"Content-Type", "application/json"},
                     {"Accept", "application/json"},
                     {"Authorization", "Bearer " + token}};
  if (!run.empty()) headers.emplace_back("X-Tavry-Run", run);
  auto answer = door.Post("/mcp", line, headers);
  if (!answer.ok()) {
    return RpcError(id, "Tavry is not reachable: is it running? (" + answer.error().Text() + ")");
  }
  if (answer->status == 202) return std::nullopt;
  if (answer->status == 200) return std::move(answer->body);
  return RpcError(id, ErrorText(answer->body));
}

int McpProxy(const std::vector<std::string>& words, const Env& env) {
  FlagSet flags("mcp");
  std::string token_file;
  flags.Text("token-file", &token_file, "the connection's token file");
  auto rest = ParseAnywhere(flags, words, *env.err);
  if (!rest.ok()) return kExitUsage;
  if (RefusedExtraWords("mcp", *rest, *env.err)) return kExitUsage;
  auto token = Token(token_file, env);
  if (!token.ok()) {
    *env.err << "tavry mcp: " << token.error().Text() << "\n";
    return kExitNotAllowed;
  }
  // Reading would flush a tied output stream outside the writers' lock.
  env.in->tie(nullptr);
  DoorClient door(env.socket, kMessageLimit);
  Relays relays(door, *token, RunLabel(), *env.out);
  while (std::optional<MessageLine> line = ReadMessageLine(*env.in, kMaxMessageLine)) {
    // The door answers a body over its cap so; a line it never sees is answered alike.
    if (line->too_long) {
      relays.Emit(ErrorAnswer(line->id, -32700, "request too large"));
      continue;
    }
    std::string_view text = base::TrimSpace(line->text);
    if (!text.empty()) relays.Add(std::string(text));
  }
  relays.Finish();
  return kExitDone;
}

}  // namespace tavry::cli
