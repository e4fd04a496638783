/*
 * Turns the hub's refusals into errors whose text is formatted once, in the base class, before the
 * message is moved into its member.
 */
#include <fmt/format.h>

#include "hubaccount/hubaccount.h"

namespace tavry::hubaccount {

ApiError::ApiError(int status, std::string msg, int64_t retry_after)
    : base::ErrorNode(fmt::format("the hub answered {}: {}", status, msg)),
      status_(status),
      msg_(std::move(msg)),
      retry_after_(retry_after) {}

TooSoonError::TooSoonError(int64_t wait)
    : base::ErrorNode(fmt::format("a code was sent moments ago; ask again in {} seconds", wait)),
      wait_(wait) {}

}  // namespace tavry::hubaccount
