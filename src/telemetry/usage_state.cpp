/*
 * Turns the usage state into JSON text and back. Encoding leaves out empty members and decoding
 * reads an absent key as the empty value, so the two fit together. Decoding checks more than
 * types: the week being counted and each pending report pass the same validation as a report to be
 * posted. The first failure ends the decode, and the caller gets an error, not a half-filled
 * state.
 */
#include "base/time_layout.h"
#include "telemetry/state_file.h"
#include "telemetry/usage.h"
#include "telemetry/version.h"

namespace tavry::telemetry {
namespace {

using base::jsonfields::Json;
using base::jsonfields::ReadString;

base::Result<std::vector<std::string>> ReadTexts(const Json& o, const char* key) {
  TAVRY_ASSIGN_OR_RETURN(const Json* list, ReadListMember(o, key));
  std::vector<std::string> out;
  if (list == nullptr) return out;
  for (const Json& v : *list) {
    if (!v.is_string()) return base::jsonfields::NotA(key, "a list of texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

std::string EncodeUsageState(const UsageState& st) {
  base::JsonWriter w("  ");
  w.BeginObject()
      .FieldUnlessEmpty("week", st.week)
      .FieldUnlessEmpty("version", st.version)
      .FieldUnlessEmpty("features", st.features)
      .FieldUnlessEmpty("active", st.active)
      .FieldUnlessEmpty("pending", st.pending)
      .FieldUnlessEmpty("days", st.days)
      .FieldUnlessEmpty("lastDay", st.last_day)
      .EndObject();
  return w.Finish().value();  // no floats: the writer cannot fail
}

base::Result<UsageState> DecodeUsageState(const Json& o) {
  UsageState st;
  TAVRY_ASSIGN_OR_RETURN(st.week, ReadString(o, "week"));
  TAVRY_ASSIGN_OR_RETURN(st.version, ReadString(o, "version"));
  TAVRY_ASSIGN_OR_RETURN(st.features, ReadTexts(o, "features"));
  TAVRY_ASSIGN_OR_RETURN(st.active, base::jsonfields::ReadBool(o, "active"));
  if (!st.week.empty()) {
    // The week being counted must be one that could be reported as it stands.
    std::string version = st.version.empty() ? std::string(kUnknownVersion) : st.version;
    // The state holds no platform for the current week, so a listed one fills the slot just to let
    // Validate run. `current` is then dropped, and a missing version stays empty in `st`.
    hubreports::UsageReport current{st.week, version, std::string(hubreports::kPlatforms[0]),
                                    st.features};
    TAVRY_RETURN_IF_ERROR(base::Prefixed("the current week: ", current.Validate()));
  } else if (!st.features.empty()) {
    // A roll from an empty week clears the features without reporting them, so such marks could
    // never be sent.
    return base::Error::New("features without a week");
  }
  TAVRY_ASSIGN_OR_RETURN(const Json* pending, ReadListMember(o, "pending"));
  if (pending != nullptr) {
    for (const Json& p : *pending) {
      TAVRY_ASSIGN_OR_RETURN(hubreports::UsageReport r, hubreports::ReadUsageReport(p));
      TAVRY_RETURN_IF_ERROR(base::Prefixed("a pending report: ", r.Validate()));
      st.pending.push_back(std::move(r));
    }
  }
  // The bound makes 4 an error instead of lowering it to 3, and keeps the cast to int in range.
  TAVRY_ASSIGN_OR_RETURN(uint64_t days, base::jsonfields::ReadUint(o, "days", kMaxDaysSeen));
  st.days = static_cast<int>(days);
  TAVRY_ASSIGN_OR_RETURN(st.last_day, ReadString(o, "lastDay"));
  // An empty day is valid: no day has been seen yet.
  if (!st.last_day.empty() && !base::ParseTime(base::kDateOnly, st.last_day).ok()) {
    return base::jsonfields::NotA("lastDay", "a date");
  }
  return st;
}

}  // namespace tavry::telemetry
