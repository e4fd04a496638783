// What the coordinator's tests share: a vault with short delays, notes saved as another program
// saves them, and the lines logged.
#ifndef TAVRY_RECONCILE_COORDINATOR_VAULT_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_VAULT_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/path.h"
#include "localsettings/localsettings.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {

// Options with the engine's delays cut to tens of milliseconds.
inline OpenOptions Fast() {
  OpenOptions o;
  o.delays.dirty_idle = std::chrono::milliseconds(50);
  o.delays.dirty_max = std::chrono::milliseconds(200);
  o.delays.partial_hold = std::chrono::milliseconds(50);
  return o;
}

// Rights a test changes while the vault is open: the stand-in's answers (an owner who may not
// rotate keys, no names) until `rotate` or `names` is set, before the vault is asked.
class TestRights : public DeviceOwnRights {
 public:
  TestRights() : DeviceOwnRights(false) {}
  base::Result<void> MayRotateKey() override {
    return rotate ? rotate() : DeviceOwnRights::MayRotateKey();
  }
  std::vector<std::string> NamesFor(const std::string& person, const vsync::NoteID& note) override {
    return names ? names(person, note) : DeviceOwnRights::NamesFor(person, note);
  }
  std::function<base::Result<void>()> rotate;
  std::function<std::vector<std::string>(const std::string&, const vsync::NoteID&)> names;
};

// `options` with `fill` run on the seams at open.
inline OpenOptions WithSeams(OpenOptions options, std::function<void(VaultSeams&)> fill) {
  options.attach = [fill = std::move(fill)](Coordinator&, VaultSeams& seams) { fill(seams); };
  return options;
}

// The vault opened (with Fast() unless given) and settled; one that cannot be opened throws its
// error's text.
inline std::unique_ptr<Coordinator> OpenSettled(const TestDir& dir, OpenOptions options = Fast()) {
  auto c = Coordinator::Open(dir.root(), std::move(options));
  if (!c.ok()) throw base::Panic(c.error().Text());
  EXPECT_TRUE((*c)->WaitSettled());
  return *std::move(c);
}

inline void PlainFilesOn(const TestDir& dir) {
  ASSERT_TRUE(
      localsettings::Update(dir.root(), nullptr, [](auto& s) { s.plaintext_files = true; }).ok());
}

inline void Save(const TestDir& dir, const std::string& rel, std::string_view text) {
  (void)base::MakeDirs(base::DirPath(dir / rel), 0755);
  std::ofstream out(dir / rel, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string Disk(const TestDir& dir, const std::string& rel) {
  auto bytes = base::ReadFile(dir / rel);
  return bytes.ok() ? *bytes : "<missing>";
}

inline std::string BodyAt(Coordinator& c, const std::string& rel) {
  auto id = Inside(c).index().IDForPath(rel);
  if (!id) return "<not indexed>";
  auto doc = Inside(c).docs().Load(*id);
  if (!doc.ok()) return "<" + doc.error().Text() + ">";
  auto body = notedoc::Body(*doc);
  return body.ok() ? *body : "<no body>";
}

// The lines logged while it lives; standard error again after.
class LogCapture {
 public:
  LogCapture() {
    base::SetLogSink([this](std::string_view line) {
      std::lock_guard guard(mu_);
      text_ += line;
    });
  }
  ~LogCapture() { base::SetLogSink(nullptr); }
  std::string Text() const {
    std::lock_guard guard(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_VAULT_TEST_UTIL_H_
