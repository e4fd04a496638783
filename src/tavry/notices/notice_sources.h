// Where the open vaults' inboxes get their hooks: each runtime, once its coordinator has opened,
// has its notices installed; a run under test may also name a file of notices that every vault
// raises once it has settled (TAVRY_TEST_NOTICES: a JSON array of notice objects, where "path"
// may stand for "note" and is looked up in the vault).
//
//   NoticeSources sources(svc);
//   sources.RuntimesChanged();   // from the service's hook
//
// Thread safety: RuntimesChanged may be called from any thread. The destructor waits for the
// tasks it started; it must run before the service goes.
#ifndef TAVRY_TAVRY_NOTICES_NOTICE_SOURCES_H_
#define TAVRY_TAVRY_NOTICES_NOTICE_SOURCES_H_

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "tavry/config/task_signal.h"
#include "tavry/host/vault_service.h"
#include "tavry/notices/notice_inbox.h"

namespace tavry {

class NoticeSources {
 public:
  explicit NoticeSources(VaultService& svc) : svc_(svc) {}
  ~NoticeSources() { tasks_.Wait(); }
  NoticeSources(const NoticeSources&) = delete;
  NoticeSources& operator=(const NoticeSources&) = delete;

  // Installs the notices of every runtime not seen before, each once its coordinator opened.
  void RuntimesChanged();

 private:
  void Install(const RuntimePtr& rt);

  VaultService& svc_;
  base::Mutex mu_;
  std::set<std::weak_ptr<VaultRuntime>, std::owner_less<>> seen_ ABSL_GUARDED_BY(mu_);
  TaskCount tasks_;
};

// The notices of a file in the form above; "path" entries looked up with `id_of` ("" unknown
// leaves the notice without a note). Nothing for a file that is missing or not such an array.
std::vector<Notice> ReadTestNotices(const std::string& file,
                                    const std::function<std::string(const std::string&)>& id_of);

}  // namespace tavry

#endif  // TAVRY_TAVRY_NOTICES_NOTICE_SOURCES_H_
