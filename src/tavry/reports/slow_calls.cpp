/*
 * Keeps every watched call in two places: a fixed table of atomic slots, readable without a lock,
 * and a mutex-guarded map of deadlines that one background thread sleeps on. WatchCall enters a
 * call in both and returns the closure that takes it out again. The thread logs a call whose
 * deadline has passed, while TaskDump and CallsInFlightForCrash read only the slots. A call that
 * has been logged is therefore still listed as in flight until its closure runs.
 */
#include "tavry/reports/slow_calls.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "base/fs.h"
#include "base/log.h"
#include "base/mutex.h"

namespace tavry {
namespace {

constexpr size_t kDumpLimit = 1 << 20;

// A fixed table the crash writer can read without a lock or an allocation.
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being written, 2 in use
  std::atomic<int64_t> started{0};
  char name[48] = {};
};
std::array<Slot, 128> g_slots;

// Whole seconds on a clock that wall-clock changes do not move. Ages are differences of truncated
// values, so a call started at 9.9 and read at 10.1 shows as 1s.
int64_t MonotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

// The slot taken, or -1 when every slot is in use (the call is then watched but not listed).
int TakeSlot(std::string_view name) {
  for (size_t i = 0; i < g_slots.size(); ++i) {
    int free = 0;
    // Claims the slot by moving it from 0 to 1; readers skip it until the 2 below, stored after
    // the name and start time are complete. A failed exchange overwrites `free`, hence a fresh 0
    // for each slot.
    if (!g_slots[i].state.compare_exchange_strong(free, 1)) continue;
    size_t n = std::min(name.size(), sizeof g_slots[i].name - 1);
    std::memcpy(g_slots[i].name, name.data(), n);
    g_slots[i].name[n] = '\0';
    g_slots[i].started.store(MonotonicSeconds());
    g_slots[i].state.store(2);
    return static_cast<int>(i);
  }
  return -1;
}

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  uint64_t Add(std::string name) {
    base::MutexLock lock(mu_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    uint64_t id = ++next_;
    pending_[id] = {std::move(name), Clock::now() + limit_};
    cv_.NotifyOne();
    return id;
  }

  void Remove(uint64_t id) {
    base::MutexLock lock(mu_);
    pending_.erase(id);
  }

  // Add fixes a deadline when the call starts, so a new limit moves only the deadlines of calls
  // added later.
  void SetLimit(std::chrono::milliseconds limit) {
    base::MutexLock lock(mu_);
    limit_ = limit;
  }

 private:
  struct Entry {
    std::string name;
    Clock::time_point deadline;
  };

  void Loop() {
    base::MutexLock lock(mu_);
    for (;;) {
      // With nothing pending the wait has no near end, and Add's notify wakes it. Remove does not
      // notify: the thread may wake for a call already gone, finds nothing due and works out the
      // next deadline.
      auto next = Clock::time_point::max();
      for (const auto& [id, e] : pending_) next = std::min(next, e.deadline);
      cv_.WaitUntil(lock, next);
      auto now = Clock::now();
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.deadline > now) {
          ++it;
          continue;
        }
        std::string name = std::move(it->second.name);
        it = pending_.erase(it);
        std::chrono::milliseconds limit = limit_;
        bool first = !reported_;
        reported_ = true;
        lock.Unlock();
        Report(name, limit, first);
        lock.Lock();
      }
    }
  }

  static void Report(const std::string& name, std::chrono::milliseconds limit, bool first) {
    // Whole seconds are shortened: 15000 ms gives "15s", 1500 ms gives "1500ms".
    std::string took = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + "s"
                                                 : std::to_string(limit.count()) + "ms";
    if (!first) {
      base::Logf("[slow] {} has not returned in {}", name, took);
      return;
    }
    base::Logf("[slow] {} has not returned in {}; goroutines:\n{}", name, took, TaskDump());
  }

  base::Mutex mu_;
  base::CondVar cv_;
  std::map<uint64_t, Entry> pending_ ABSL_GUARDED_BY(mu_);
  uint64_t next_ ABSL_GUARDED_BY(mu_) = 0;
  std::chrono::milliseconds limit_ ABSL_GUARDED_BY(mu_) = kSlowCall;
  bool reported_ ABSL_GUARDED_BY(mu_) = false;  // the dump is taken once per process
  std::thread thread_;                          // runs for the life of the process
};

Watchdog& Dog() {
  // Never deleted: destroying a std::thread that is still joinable would end the process.
  static auto* dog = new Watchdog;
  return *dog;
}

// The first line of a small file under /proc, trimmed of its line feed.
std::string ProcLine(const std::string& path) {
  auto text = base::ReadFile(path);
  // A thread can end between the listing and this read; its fields then show as "?", and an empty
  // line as "-".
  if (!text.ok()) return "?";
  std::string line = text->substr(0, text->find('\n'));
  return line.empty() ? "-" : line;
}

// The state letter of a thread's stat line: the field after the name in parentheses.
std::string StateOf(const std::string& stat) {
  // The last parenthesis counts, because a thread's name may contain one: "12 (a) b) S 1" gives
  // "S".
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "?" : stat.substr(close + 2, 1);
}

}  // namespace

std::function<void()> WatchCall(std::string_view name) {
  int slot = TakeSlot(name);
  uint64_t id = Dog().Add(std::string(name));
  // The id is never used again but the slot is, so a second run of this closure could free a slot
  // that another call has since taken.
  return [slot, id] {
    Dog().Remove(id);
    if (slot >= 0) g_slots[static_cast<size_t>(slot)].state.store(0);
  };
}

void SetSlowCallLimit(std::chrono::milliseconds limit) { Dog().SetLimit(limit); }

std::string TaskDump() {
  std::string out;
  auto tids = base::ReadDirNames("/proc/self/task");
  if (tids.ok()) {
    for (const std::string& tid : *tids) {
      std::string dir = "/proc/self/task/" + tid;
      out += "thread " + tid + " [" + ProcLine(dir + "/comm") + "] " +
             StateOf(ProcLine(dir + "/stat")) + " in " + ProcLine(dir + "/wchan") + "\n";
      if (out.size() >= kDumpLimit) break;
    }
  }
  out += "\ncalls in flight:\n";
  int64_t now = MonotonicSeconds();
  for (Slot& s : g_slots) {
    if (s.state.load() != 2) continue;
    out += "  " + std::string(s.name) + " for " + std::to_string(now - s.started.load()) + "s\n";
  }
  if (out.size() > kDumpLimit) out.resize(kDumpLimit);
  return out;
}

void CallsInFlightForCrash(int fd) {
  int64_t now = MonotonicSeconds();
  for (Slot& s : g_slots) {
    if (s.state.load() != 2) continue;
    // The longest line fits: 2 blanks, 47 name bytes, 5 for " for ", at most 20 digits, then "s"
    // and the line feed make 76.
    char line[96];
    size_t n = 0;
    line[n++] = ' ';
    line[n++] = ' ';
    for (size_t i = 0; s.name[i] != '\0' && i < sizeof s.name; ++i) line[n++] = s.name[i];
    const char* mid = " for ";
    for (size_t i = 0; mid[i] != '\0'; ++i) line[n++] = mid[i];
    // Whole seconds, written by hand: no formatting call is safe in a signal handler.
    char digits[24];
    size_t d = 0;
    // `now` was read before the loop, so a call started since may lie ahead of it; without the
    // clamp the unsigned age would wrap to a huge number.
    uint64_t age = static_cast<uint64_t>(std::max<int64_t>(0, now - s.started.load()));
    do {
      // Digits come lowest first and are copied out in reverse: 305 is stored as 5, 0, 3. The
      // do-while makes age 0 print one "0".
      digits[d++] = static_cast<char>('0' + age % 10);
      age /= 10;
    } while (age != 0 && d < sizeof digits);
    while (d > 0) line[n++] = digits[--d];
    line[n++] = 's';
    line[n++] = '\n';
    ssize_t ignored = ::write(fd, line, n);
    (void)ignored;
  }
}

}  // namespace tavry
