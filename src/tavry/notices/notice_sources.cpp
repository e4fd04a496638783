/*
 * Gives each runtime its notice hooks once and, when TAVRY_TEST_NOTICES is set, raises a file's
 * notices in its inbox. RuntimesChanged claims unseen runtimes under the mutex and starts a task
 * for each, which waits for the coordinator before calling Install. Install may then register a
 * settled callback that starts a second task, re-reading the file until its paths resolve. Both
 * tasks are counted in tasks_, which the destructor waits on.
 */
#include "tavry/notices/notice_sources.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/fs.h"
#include "base/log.h"
#include "base/mutex.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/notices/desktop_notices.h"
#include "tavry/notices/notice_inbox.h"

namespace tavry {
namespace {

// With 100 ms between attempts, the last comes roughly 9.9 seconds after the first.
constexpr int kTestNoticeAttempts = 100;

}  // namespace

std::vector<Notice> ReadTestNotices(const std::string& file,
                                    const std::function<std::string(const std::string&)>& id_of) {
  std::vector<Notice> out;
  base::Result<std::string> text = base::ReadFile(file);
  if (!text.ok()) return out;
  // Parsing without exceptions turns malformed text into a discarded value, which the array check
  // rejects.
  appshell::Json j = appshell::Json::parse(*text, nullptr, false);
  if (!j.is_array()) return out;
  for (const appshell::Json& e : j) {
    Notice n = reconcile::NoticeFromJson(e);
    if (auto path = e.find("path"); e.is_object() && path != e.end() && path->is_string()) {
      n.note = id_of(path->get<std::string>());
    }
    out.push_back(std::move(n));
  }
  return out;
}

void NoticeSources::RuntimesChanged() {
  for (const RuntimePtr& rt : svc_.AllRuntimes()) {
    {
      // Looking up and inserting in one step under the lock lets just one of several concurrent
      // calls claim a runtime.
      base::MutexLock lock(mu_);
      if (!seen_.insert(rt).second) continue;
    }
    // The opening task always ends, so holding the runtime for it keeps nothing open for long.
    tasks_.Go([this, rt] {
      rt->CoordReady().Wait();
      Install(rt);
    });
  }
}

void NoticeSources::Install(const RuntimePtr& rt) {
  auto c = rt->Coordinator();
  if (c == nullptr) return;
  InstallNotices(svc_, rt);
  const char* file = std::getenv("TAVRY_TEST_NOTICES");
  if (file == nullptr || *file == '\0') return;
  // The notes named by path may still be on their way into the index after the vault settled:
  // the task gives them a few seconds.
  std::weak_ptr<VaultRuntime> weak = rt;
  c->WhenSettled([this, weak, file = std::string(file)] {
    tasks_.Go([weak, file] {
      for (int attempt = 0; attempt < kTestNoticeAttempts; ++attempt) {
        auto rt = weak.lock();
        auto c = rt ? rt->Coordinator() : nullptr;
        if (c == nullptr) return;
        bool known = true;
        std::vector<Notice> notices = ReadTestNotices(file, [&](const std::string& path) {
          std::string id = c->notes().IDForPath(path).value_or("");
          known = known && !id.empty();
          return id;
        });
        // The last attempt raises the notices even if some path is still unknown; those notices
        // carry an empty note.
        if (known || attempt + 1 == kTestNoticeAttempts) {
          InboxOf(rt->root)->Raise(std::move(notices));
          return;
        }
        rt.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  });
}

}  // namespace tavry
