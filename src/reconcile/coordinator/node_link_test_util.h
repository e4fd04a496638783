// A relay node for tests: it keeps what pushes put into each bucket and fails puts or dials on
// request. Its links are pooled as the transport pools them (PooledTestLinks).
#ifndef TAVRY_RECONCILE_COORDINATOR_NODE_LINK_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_NODE_LINK_TEST_UTIL_H_

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reconcile/coordinator/bucket_link_test_util.h"
#include "reconcile/coordinator/node_link.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

// One State is shared by the node, the pool's dial function, each link and each bucket. What was
// put therefore stays readable after a link is closed, and a link may outlive the node. State::mu
// guards all its fields.
class RecordingNode {
 public:
  // The bucket the home bucket's puts are recorded under.
  static constexpr vsync::ScopeID kHome{};
  // One successful PutMany call. `quiet` is the link's setting at the moment of the put, so a
  // later SetQuiet doesn't alter earlier records.
  struct Put {
    vsync::ScopeID bucket{};
    std::vector<vsync::ChunkKey> keys;
    bool quiet = false;
  };

  // Every put fails with `err` from now on; nothing stops that.
  void FailPuts(std::optional<base::Error> err) {
    std::lock_guard guard(state_->mu);
    // An empty optional clears the stored error, and puts are recorded again from then on.
    state_->fail = std::move(err);
  }
  // Affects new dials only: a link already handed out goes on taking puts, because PutMany looks
  // at `fail` alone.
  void FailDials(bool fail) {
    std::lock_guard guard(state_->mu);
    state_->fail_dials = fail;
  }
  std::vector<Put> Puts() const {
    std::lock_guard guard(state_->mu);
    return state_->puts;
  }
  // The keys put into the bucket of `scope` (kHome: the home bucket).
  std::set<vsync::ChunkKey> In(const vsync::ScopeID& scope) const {
    // Goes through Puts(), which takes the lock itself; holding mu here as well would deadlock, as
    // std::mutex isn't recursive. Repeated keys merge: puts of {a, b} and {b, c} give {a, b, c}.
    std::set<vsync::ChunkKey> keys;
    for (const Put& p : Puts()) {
      if (p.bucket == scope) keys.insert(p.keys.begin(), p.keys.end());
    }
    return keys;
  }
  int Dials() const {
    std::lock_guard guard(state_->mu);
    return state_->dials;
  }
  const std::shared_ptr<PooledTestLinks>& links() const { return links_; }

 private:
  struct State {
    std::mutex mu;
    std::vector<Put> puts;
    std::optional<base::Error> fail;
    bool fail_dials = false;
    int dials = 0;
  };
  class Bucket final : public vsync::BlobPeer, public vsync::BulkBlobPeer {
   public:
    Bucket(std::shared_ptr<State> state, const vsync::ScopeID& scope, const bool& quiet)
        : state_(std::move(state)), scope_(scope), quiet_(quiet) {}
    base::Result<vsync::ChunkBytes> Get(const vsync::ChunkKey&) override { return Unasked(); }
    base::Result<std::vector<vsync::ChunkKey>> Keys(const vsync::NoteID&) override {
      return Unasked();
    }
    base::Result<std::vector<vsync::NoteID>> Notes() override { return Unasked(); }
    base::Result<void> Put(const vsync::ChunkKey& key, base::ByteSpan chunk) override {
      // A single put takes the batch path, so it meets the same failure check and is recorded as a
      // Put with one key.
      return PutMany({key}, {vsync::ChunkBytes(chunk.begin(), chunk.end())});
    }
    int64_t BatchBudget() override { return 0; }
    base::Result<std::vector<vsync::ChunkBytes>> GetMany(
        const std::vector<vsync::ChunkKey>&) override {
      return Unasked();
    }
    base::Result<vsync::BucketManifest> Manifest() override { return Unasked(); }
    base::Result<void> PutMany(const std::vector<vsync::ChunkKey>& keys,
                               const std::vector<vsync::ChunkBytes>& bytes) override {
      std::lock_guard guard(state_->mu);
      // The requested failure comes before the size check, and either one returns before anything
      // is recorded, so Puts() holds successful calls only.
      if (state_->fail) return *state_->fail;
      if (keys.size() != bytes.size()) return base::Error::New("keys and bytes differ in number");
      state_->puts.push_back({scope_, keys, quiet_});
      return base::Ok();
    }

   private:
    static base::Error Unasked() { return base::Error::New("a push asks nothing of the node"); }
    std::shared_ptr<State> state_;
    vsync::ScopeID scope_;
    // Refers to the owning link's flag, so SetQuiet also reaches buckets made before the call. The
    // bucket must not outlive its link, which owns it through buckets_.
    const bool& quiet_;
  };
  class Link final : public BucketLink {
   public:
    Link(std::shared_ptr<State> state, std::string address)
        : state_(std::move(state)), address_(std::move(address)) {}
    const std::string& Address() const override { return address_; }
    vsync::BlobPeer& Home() override { return *BucketOf(kHome); }
    vsync::BlobPeer* Scope(const vsync::ScopeID& scope) override { return BucketOf(scope); }
    void SetQuiet(bool quiet) override { quiet_ = quiet; }

   private:
    // Makes the bucket on first use and returns the same one afterwards. The map holds it by
    // unique_ptr, so the pointers that Home and Scope give out stay good until the link is
    // destroyed.
    Bucket* BucketOf(const vsync::ScopeID& scope) {
      auto& b = buckets_[scope];
      if (b == nullptr) b = std::make_unique<Bucket>(state_, scope, quiet_);
      return b.get();
    }
    std::shared_ptr<State> state_;
    std::string address_;
    bool quiet_ = false;
    std::map<vsync::ScopeID, std::unique_ptr<Bucket>> buckets_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
  // Captures the shared state rather than `this`, because the pool is handed out as a shared_ptr
  // and may dial after the node is gone. state_ has to be declared before links_, whose
  // initializer copies it.
  std::shared_ptr<PooledTestLinks> links_ = std::make_shared<PooledTestLinks>(
      [state = state_](const std::string& address) -> base::Result<std::unique_ptr<BucketLink>> {
        std::lock_guard guard(state->mu);
        // Counted before the failure check, so Dials() includes refused dials. The refusal wraps
        // ErrNodeNetwork, which IsConnectionGone recognises.
        ++state->dials;
        if (state->fail_dials) return base::Error::Wrap("dial: ", ErrNodeNetwork);
        return std::unique_ptr<BucketLink>(new Link(state, address));
      });
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NODE_LINK_TEST_UTIL_H_
