// Where the "joined" notice goes once someone came into a scope through one of this device's
// links: the vault's notifier (vault_join_notices.h), or RecordingJoinNotices, which records what
// it was asked, so that tests see which links raised one.
//
//   auto notices = std::make_shared<RecordingJoinNotices>();
//   LinkEnvelopes::AttachTo(vault, seams, {.notices = notices});
//   notices->Calls();   // {"<link id> <scope hex>"}
//
// Thread safety: implementations may be called from any thread.
#ifndef TAVRY_ENVELOPES_JOIN_NOTICES_H_
#define TAVRY_ENVELOPES_JOIN_NOTICES_H_

#include <string>
#include <vector>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "vsync/ids/ids.h"

namespace tavry::envelopes {

class JoinNotices {
 public:
  virtual ~JoinNotices() = default;
  // Raises the notice for the member of `doc` added first through the link `link` (its id text)
  // into `scope`.
  virtual void NoticeJoined(const crdt::Reader& doc, const std::string& link,
                            const vsync::ScopeID& scope) = 0;
};

// Raises nothing; records "<link> <scope hex>" for each call.
class RecordingJoinNotices final : public JoinNotices {
 public:
  void NoticeJoined(const crdt::Reader& doc, const std::string& link,
                    const vsync::ScopeID& scope) override;
  std::vector<std::string> Calls() const;

 private:
  mutable base::Mutex mu_;
  std::vector<std::string> calls_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::envelopes

#endif  // TAVRY_ENVELOPES_JOIN_NOTICES_H_
