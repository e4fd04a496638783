// A relay node for tests: it keeps what pushes put into each bucket and fails puts or dials on
// request.
#ifndef TAVRY_RECONCILE_COORDINATOR_NODE_LINK_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_NODE_LINK_TEST_UTIL_H_

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reconcile/coordinator/node_link.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

class RecordingNode final : public NodeDialer {
 public:
  struct Put {
    vsync::Hash32 bucket{};
    std::vector<vsync::ChunkKey> keys;
    bool quiet = false;
  };

  // Every put fails with `err` from now on; nothing stops that.
  void FailPuts(std::optional<base::Error> err) {
    std::lock_guard guard(state_->mu);
    state_->fail = std::move(err);
  }
  void FailDials(bool fail) {
    std::lock_guard guard(state_->mu);
    state_->fail_dials = fail;
  }
  std::vector<Put> Puts() const {
    std::lock_guard guard(state_->mu);
    return state_->puts;
  }
  // The keys put into the bucket at `rendezvous`.
  std::set<vsync::ChunkKey> In(const vsync::Hash32& rendezvous) const {
    std::set<vsync::ChunkKey> keys;
    for (const Put& p : Puts()) {
      if (p.bucket == rendezvous) keys.insert(p.keys.begin(), p.keys.end());
    }
    return keys;
  }
  int Dials() const {
    std::lock_guard guard(state_->mu);
    return state_->dials;
  }

  base::Result<std::unique_ptr<NodeConnection>> Dial(const std::string& address) override {
    std::lock_guard guard(state_->mu);
    ++state_->dials;
    if (state_->fail_dials) return base::Error::Wrap("dial: ", ErrNodeNetwork);
    return std::unique_ptr<NodeConnection>(new Link(state_, address));
  }

 private:
  struct State {
    std::mutex mu;
    std::vector<Put> puts;
    std::optional<base::Error> fail;
    bool fail_dials = false;
    int dials = 0;
  };
  class Bucket final : public BucketClient {
   public:
    Bucket(std::shared_ptr<State> state, const vsync::Hash32& key) : state_(state), key_(key) {}
    vsync::Hash32 BucketKey() const override { return key_; }
    void SetQuiet(bool quiet) override { quiet_ = quiet; }
    size_t BatchBudget() const override { return 0; }
    base::Result<void> PutMany(const std::vector<vsync::ChunkKey>& keys,
                               const std::vector<std::vector<uint8_t>>& bytes) override {
      std::lock_guard guard(state_->mu);
      if (state_->fail) return *state_->fail;
      if (keys.size() != bytes.size()) return base::Error::New("keys and bytes differ in number");
      state_->puts.push_back({key_, keys, quiet_});
      return base::Ok();
    }

   private:
    std::shared_ptr<State> state_;
    vsync::Hash32 key_;
    bool quiet_ = false;
  };
  class Link final : public NodeConnection {
   public:
    Link(std::shared_ptr<State> state, std::string address)
        : state_(std::move(state)), address_(std::move(address)) {}
    const std::string& Address() const override { return address_; }
    BucketClient* Bucket(const vsync::Hash32& rendezvous) override {
      auto& b = buckets_[rendezvous];
      if (b == nullptr) b = std::make_unique<RecordingNode::Bucket>(state_, rendezvous);
      return b.get();
    }

   private:
    std::shared_ptr<State> state_;
    std::string address_;
    std::map<vsync::Hash32, std::unique_ptr<RecordingNode::Bucket>> buckets_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NODE_LINK_TEST_UTIL_H_
