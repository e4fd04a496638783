// The bookkeeping half of a capture: the table of running captures, their stages, the paper and
// the result handed to the caller.

#include "pagecapture/page_capture.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <utility>

#include "base/fs.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "pagecapture/scripts.h"
#include "pagecapture/window.h"

namespace tavry::pagecapture {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultWidth = 1280;
constexpr std::chrono::milliseconds kDefaultDeadline{90'000};

// One running capture. It stays in the table from Begin until Report takes it out; the window code
// knows it only by its id.
struct Capture {
  Request req;
  Done done;
  std::string dir;  // the capture's temporary folder, removed once `done` has returned
  std::string out;  // dir + "/page.pdf"
  int width = kDefaultWidth;
  std::chrono::milliseconds deadline = kDefaultDeadline;
  Clock::time_point start;
  std::vector<Stage> stages;
};

struct Table {
  base::Mutex mu;
  uint32_t next ABSL_GUARDED_BY(mu) = 0;  // the last id given; ids wrap as unsigned numbers
  std::map<uint32_t, Capture> running ABSL_GUARDED_BY(mu);
};

// Created on first use and not deleted, so no destructor runs at exit under code that still calls
// in.
Table& Captures() {
  static Table* t = new Table;
  return *t;
}

// Measured on the steady clock, so setting the system's time does not disturb the stages.
std::chrono::microseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

uint32_t Begin(Capture c) {
  Table& t = Captures();
  base::MutexLock l(t.mu);
  uint32_t id = ++t.next;
  t.running.insert_or_assign(id, std::move(c));
  return id;
}

// The capture's output path and width, looked up without taking it out of the table.
std::optional<std::pair<std::string, int>> Peek(uint32_t id) {
  Table& t = Captures();
  base::MutexLock l(t.mu);
  auto it = t.running.find(id);
  if (it == t.running.end()) return std::nullopt;
  return std::pair(it->second.out, it->second.width);
}

// Finding and erasing happen under one lock, so an id can be taken only once. Report relies on
// this to run `done` a single time.
std::optional<Capture> Take(uint32_t id) {
  Table& t = Captures();
  base::MutexLock l(t.mu);
  auto it = t.running.find(id);
  if (it == t.running.end()) return std::nullopt;
  Capture c = std::move(it->second);
  t.running.erase(it);
  return c;
}

void ReadPrint(const Capture& c, Result& r) {
  base::Result<std::string> pdf = base::ReadFile(c.out);
  if (!pdf.ok()) {
    r.err = base::Error::Wrap("pagecapture: the print left nothing behind: ", pdf.error());
  } else if (pdf->empty()) {
    r.err = base::Error::New("pagecapture: the print was empty");
  } else {
    r.pdf = std::move(*pdf);
  }
}

// Ends a capture. A second report for the same id finds nothing and returns. The lock is free
// again by the time `done` runs, so the callback may start another capture. The folder goes last,
// after the print has been read from it.
void Report(uint32_t id, const std::string& title, std::optional<base::Error> err) {
  std::optional<Capture> c = Take(id);
  if (!c) return;
  c->stages.push_back({"done", Since(c->start), 0});
  Result r;
  r.title = title;
  r.err = std::move(err);
  r.stages = std::move(c->stages);
  // Only a capture without an error reads the print, so `pdf` stays empty on failure.
  if (!r.err) ReadPrint(*c, r);
  c->done(std::move(r));
  (void)base::RemoveAll(c->dir);
}

Result Failed(base::Error err) {
  Result r;
  r.err = std::move(err);
  return r;
}

base::Result<std::string> MakeTempDir() {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  // mkdtemp overwrites the X's in place and creates the folder for this user alone, so `pattern`
  // is the real path afterwards.
  std::string pattern = (tmp / "tavry-capture-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return base::OsError("mkdir", pattern, errno);
  return pattern;
}

}  // namespace

Paper ChoosePaper(int width, double full, double at_probe) {
  constexpr double kPointsPerPx = 0.75;
  // A page that claims an absurd height would otherwise ask the printer for an endless sheet.
  constexpr double kMaxPaperPx = 200'000;
  // A page of 3,000 px gets 1.5 × 3000 + 2000 = 6,500 px, which is 4,875 points. One that measured
  // at most 720 px in the probe gets 1,200 px, or 900 points, whatever `full` says.
  double height = at_probe <= 720 ? 1200 : std::min(1.5 * full + 2000, kMaxPaperPx);
  return {width * kPointsPerPx, height * kPointsPerPx};
}

// Both early failures call `done` before Start returns, so a caller must be ready for the result
// at once.
void Start(Request req, Done done) {
  if (req.url.empty()) {
    done(Failed(base::Error::New("pagecapture: no address to capture")));
    return;
  }
  base::Result<std::string> dir = MakeTempDir();
  if (!dir.ok()) {
    done(Failed(base::Error::Wrap("pagecapture: nowhere to print to: ", dir.error())));
    return;
  }
  Capture c;
  c.req = req;
  c.done = std::move(done);
  c.dir = *dir;
  c.out = *dir + "/page.pdf";
  if (req.width > 0) c.width = req.width;
  if (req.deadline.count() > 0) c.deadline = req.deadline;
  c.start = Clock::now();
  // Filled in before `c` is moved into the table, since the width and deadline with their defaults
  // applied are read from it.
  WindowArgs a{.url = req.url,
               .title = req.title,
               .veil = req.look.veil,
               .spinner = req.look.spinner,
               .width = c.width,
               .deadline_ms = c.deadline.count(),
               .settle_script = SettleScript(),
               .world = "tavry-capture"};
  // The capture must be in the table before its window begins, or a report from the window would
  // find no entry and be dropped.
  a.id = Begin(std::move(c));
  BeginWindow(a);
}

// Stages for a capture that has already reported are ignored.
void OnStage(uint32_t id, std::string_view name, double value) {
  Table& t = Captures();
  base::MutexLock l(t.mu);
  auto it = t.running.find(id);
  if (it == t.running.end()) return;
  it->second.stages.push_back({std::string(name), Since(it->second.start), value});
}

// Peek returns copies, so the table is not locked while the window prints. The width is the
// capture's own, with the default applied.
void OnMeasured(uint32_t id, double full, double at_probe) {
  std::optional<std::pair<std::string, int>> c = Peek(id);
  if (!c) return;
  Paper p = ChoosePaper(c->second, full, at_probe);
  PrintWindow(id, p.width, p.height, c->first, KeepSchemeScript());
}

void OnDone(uint32_t id, const std::optional<std::string>& failure, const std::string& title) {
  std::optional<base::Error> err;
  // An empty `failure` equals nothing and leaves `err` unset, which makes Report go on to read the
  // print.
  if (failure == kCanceled) {
    err = ErrReaderClosed;
  } else if (failure) {
    err = base::Error::New("pagecapture: " + *failure);
  }
  Report(id, title, std::move(err));
}

}  // namespace tavry::pagecapture
