// A task that applies one step to blocks in the order they were handed over, while the caller
// goes on: the partial's writing and its hashing are two lanes, so that the network, the disk
// and the hash all proceed at once.
//
// Thread safety: Push and Drain from one caller; the step runs on the lane's own task.
#ifndef TAVRY_MODELFETCH_INTERNAL_LANE_H_
#define TAVRY_MODELFETCH_INTERNAL_LANE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"

namespace tavry::modelfetch::internal {

using Block = std::shared_ptr<const std::string>;

class Lane {
 public:
  // `step` returns a failure, after which later blocks are dropped unprocessed.
  using Step = std::function<std::optional<base::Error>(const std::string& block)>;
  Lane(size_t depth, Step step) : depth_(depth), step_(std::move(step)) {}
  // Processes what is queued, then ends the task.
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Queues the block, waiting while `depth` are queued; an earlier failure instead.
  std::optional<base::Error> Push(Block block);
  // Waits until every block handed over was processed; the first failure.
  std::optional<base::Error> Drain();

 private:
  void Run(std::stop_token stop);

  const size_t depth_;
  const Step step_;
  std::mutex mu_;
  std::condition_variable_any changed_;
  std::deque<Block> queue_;            // guarded by mu_
  bool busy_ = false;                  // guarded by mu_: a block is in the step
  std::optional<base::Error> failed_;  // guarded by mu_
  std::jthread task_;                  // started by the first Push; last, so it stops first
};

}  // namespace tavry::modelfetch::internal

#endif  // TAVRY_MODELFETCH_INTERNAL_LANE_H_
