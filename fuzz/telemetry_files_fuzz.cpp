// The telemetry's files from disk ("problems.json", "usage.json", "crash.log"): whatever a file
// holds, a state that decodes writes back to a text that decodes to the same state and the same
// text, and the crash reader answers without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_fields.h"
#include "telemetry/crash_text.h"
#include "telemetry/problems.h"
#include "telemetry/usage.h"

namespace {

using tavry::base::jsonfields::Json;

template <typename State, typename Decode, typename Encode>
void RoundTrip(const Json& object, Decode decode, Encode encode) {
  auto first = decode(object);
  if (!first.ok()) return;
  std::string text = encode(*first);
  auto reread = tavry::base::jsonfields::Parse(text);
  if (!reread.ok()) std::abort();
  auto second = decode(*reread);
  if (!second.ok() || !(*second == *first) || encode(*second) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tavry::telemetry::ParsedCrash crash = tavry::telemetry::ParseCrash(text);
  if (!crash.found && (!crash.message.empty() || !crash.stack.empty())) std::abort();
  auto object = tavry::base::jsonfields::Parse(text);
  if (!object.ok()) return 0;
  RoundTrip<tavry::telemetry::ProblemsState>(*object, tavry::telemetry::DecodeProblemsState,
                                             tavry::telemetry::EncodeProblemsState);
  RoundTrip<tavry::telemetry::UsageState>(*object, tavry::telemetry::DecodeUsageState,
                                          tavry::telemetry::EncodeUsageState);
  return 0;
}
