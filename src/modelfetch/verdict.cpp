/*
 * Turns byte counts and the network's state into a verdict, and a verdict into an error that
 * carries it with a readable text. The thresholds are read from Tunables() at each call.
 */
#include "modelfetch/verdict.h"

#include <fmt/format.h>

#include <memory>
#include <string>

#include "modelfetch/settings.h"

namespace tavry::modelfetch {
namespace {

std::string WaitText(const Verdict& v) {
  if (v.no_space) {
    return fmt::format("modelfetch: not enough space: {} bytes needed, {} free, {} must remain",
                       v.need, v.free, Tunables().keep_free);
  }
  if (v.large && v.metered) {
    return fmt::format(
        "modelfetch: waiting: {} bytes is large for {} free, and the connection is metered", v.need,
        v.free);
  }
  if (v.large)
    return fmt::format("modelfetch: waiting: {} bytes is large for {} free", v.need, v.free);
  if (v.metered) return "modelfetch: waiting for an unmetered connection";
  return "modelfetch: waiting";
}

}  // namespace

Verdict JudgeNeed(int64_t need, int64_t free, bool metered) {
  Verdict v{.need = need, .free = free, .metered = metered};
  // With the default settings, 600 MiB needed and 2 GiB free leave 1448 MiB, above the 1 GiB
  // reserve, but exceed the 409.6 MiB large share: large, not no_space. An unknown count leaves
  // both flags false.
  if (need >= 0 && free >= 0) {
    v.no_space = free - need < Tunables().keep_free;
    v.large = static_cast<double>(need) > Tunables().large_share * static_cast<double>(free);
  }
  return v;
}

WaitError::WaitError(const Verdict& verdict) : ErrorNode(WaitText(verdict)), verdict_(verdict) {}

base::Error WaitErrorOf(const Verdict& verdict) {
  return base::Error::FromNode(std::make_shared<WaitError>(verdict));
}

}  // namespace tavry::modelfetch
