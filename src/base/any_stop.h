// A stop that comes when either of two others does, for as long as it lives.
//
//   AnyStop stop(asker.stop, closing.get_token());
//   base::Context ctx{stop.Token()};
#ifndef TAVRY_BASE_ANY_STOP_H_
#define TAVRY_BASE_ANY_STOP_H_

#include <stop_token>
#include <utility>

#include "base/context.h"

namespace tavry::base {

class AnyStop {
 public:
  AnyStop(std::stop_token a, std::stop_token b)
      : on_a_(std::move(a), [this] { stop_.request_stop(); }),
        on_b_(std::move(b), [this] { stop_.request_stop(); }) {}
  AnyStop(const AnyStop&) = delete;
  AnyStop& operator=(const AnyStop&) = delete;
  std::stop_token Token() const { return stop_.get_token(); }

 private:
  std::stop_source stop_;  // before the callbacks, which may fire as they are made
  OnStop on_a_, on_b_;
};

}  // namespace tavry::base

#endif  // TAVRY_BASE_ANY_STOP_H_
