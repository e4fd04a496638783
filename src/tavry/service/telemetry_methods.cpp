// The page's telemetry methods: the build version, the usage-report choice, the page's own
// problems, and the question with its answer. None reports a failure of the telemetry itself.
#include "tavry/config/app_config.h"
#include "tavry/reports/telemetry.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// Only a real true is a yes: a missing or mistyped answer sends nothing.
bool YesArg(const Json& args, size_t i) {
  return args.is_array() && i < args.size() && args[i].is_boolean() && args[i].get<bool>();
}

// The setting is stored even when telemetry never started, so the choice is kept.
void SetUsageChoice(bool on) {
  UpdateAppConfig([on](AppConfig& c) {
    if (c.usage_reports == on) return false;
    c.usage_reports = on;
    return true;
  });
  if (Telemetry* t = ProcessTelemetry()) t->SetUsageReports(on);
}

base::Result<Json> SetBuildVersion(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string version, TextArg(m.args, 0));
  if (Telemetry* t = ProcessTelemetry()) t->SetBuildVersion(version);
  return Json();
}

base::Result<Json> UsageReports(const MethodCall&) {
  return Json(LoadAppConfig().usage_reports.value_or(false));
}

base::Result<Json> SetUsageReports(const MethodCall& m) {
  SetUsageChoice(YesArg(m.args, 0));
  return Json();
}

base::Result<Json> RecordPageProblem(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string kind, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string message, TextArg(m.args, 1));
  std::string stack;
  if (m.args.size() > 2 && !m.args[2].is_null()) {
    TAVRY_ASSIGN_OR_RETURN(stack, TextArg(m.args, 2));
  }
  RecordProblem(kind, "frontend", message, stack);
  return Json();
}

base::Result<Json> AskTelemetryQuestion(const MethodCall&) {
  Telemetry* t = ProcessTelemetry();
  return PageJson(t != nullptr ? t->Question() : TelemetryQuestion{});
}

base::Result<Json> AnswerTelemetry(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string kind, TextArg(m.args, 0));
  bool yes = YesArg(m.args, 1);
  if (kind == kUsageKind) {
    SetUsageChoice(yes);
  } else if (Telemetry* t = ProcessTelemetry()) {
    t->Answer(kind, yes);
  }
  return Json();
}

constexpr MethodEntry kTelemetryMethods[] = {
    {"SetBuildVersion", SetBuildVersion, {}},        {"UsageReports", UsageReports, {}},
    {"SetUsageReports", SetUsageReports, {}},        {"RecordProblem", RecordPageProblem, {}},
    {"TelemetryQuestion", AskTelemetryQuestion, {}}, {"AnswerTelemetry", AnswerTelemetry, {}},
};

}  // namespace

std::span<const MethodEntry> TelemetryMethods() { return kTelemetryMethods; }

}  // namespace tavry
