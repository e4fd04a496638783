/*
 * Converts the problem store's state to JSON text and back. Encoding trusts the state in memory
 * and drops empty members, while decoding checks each entry by the rules for reports and stops at
 * the first failure, returning an error instead of a partial state. Both directions spell out the
 * same key names, so a key must be changed in both or stored problems are lost on the next start.
 */
#include <fmt/format.h>

#include "base/quote.h"
#include "telemetry/problems.h"
#include "telemetry/state_file.h"
#include "telemetry/version.h"

namespace tavry::telemetry {
namespace {

using base::jsonfields::Json;
using base::jsonfields::ReadInt;
using base::jsonfields::ReadString;

// An entry the store could have written: of its slot's kind, and one a report may carry, so that
// what a damaged or planted file holds never reaches the hub.
base::Result<ProblemEntry> ReadEntry(const Json& o, std::string_view kind) {
  // Shape comes first, then the fingerprint's form, the slot's kind and the report limits, so the
  // later checks work on fields that were read successfully.
  if (!o.is_object()) return base::Error::New("a problem entry is not an object");
  ProblemEntry e;
  TAVRY_ASSIGN_OR_RETURN(e.fingerprint, ReadString(o, "fp"));
  TAVRY_ASSIGN_OR_RETURN(e.version, ReadString(o, "version"));
  const Json* p = base::jsonfields::Member(o, "problem");
  if (p == nullptr || !p->is_object()) return base::jsonfields::NotA("problem", "an object");
  TAVRY_ASSIGN_OR_RETURN(e.problem.kind, ReadString(*p, "kind"));
  TAVRY_ASSIGN_OR_RETURN(e.problem.source, ReadString(*p, "source"));
  TAVRY_ASSIGN_OR_RETURN(e.problem.message, ReadString(*p, "message"));
  TAVRY_ASSIGN_OR_RETURN(e.problem.stack, ReadString(*p, "stack"));
  TAVRY_ASSIGN_OR_RETURN(e.problem.count, ReadInt(*p, "count"));
  // Only the form is checked; the value is not recomputed from the texts. Upper-case digits are
  // refused too.
  if (e.fingerprint.size() != 24 ||
      e.fingerprint.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return base::Error::New("a held problem's fingerprint is not 24 hexadecimal digits");
  }
  // Reports and answers pick problems by slot, so an entry of the other kind would be shown under
  // the wrong question.
  if (e.problem.kind != kind) {
    return base::Error::New(
        fmt::format("a held {} of the kind {}", kind, base::Quote(e.problem.kind)));
  }
  // An entry stores no platform, so the first known one fills the gap and a report of this single
  // problem can be validated. The report is dropped afterwards.
  hubreports::ProblemReport alone{e.version, std::string(hubreports::kPlatforms[0]), {e.problem}};
  TAVRY_RETURN_IF_ERROR(base::Prefixed("a held problem: ", alone.Validate()));
  return e;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const ProblemEntry& e) {
  w.BeginObject()
      .Field("fp", e.fingerprint)
      .Field("version", e.version)
      .Field("problem", e.problem)
      .EndObject();
}

std::string EncodeProblemsState(const ProblemsState& st) {
  base::JsonWriter w("  ");
  w.BeginObject();
  // Tested by hand because the crash is optional, and no key at all stands for no crash.
  if (st.crash) w.Field("crash", *st.crash);
  w.FieldUnlessEmpty("errors", st.errors)
      .FieldUnlessEmpty("since", st.since)
      .FieldUnlessEmpty("outbox", st.outbox)
      .FieldUnlessEmpty("version", st.version)
      .EndObject();
  // Nothing here is a float, so the writer cannot fail.
  return w.Finish().value();
}

// Works on a local state, so a failure halfway leaves the caller's state as it was.
base::Result<ProblemsState> DecodeProblemsState(const Json& o) {
  ProblemsState st;
  if (const Json* crash = base::jsonfields::Member(o, "crash")) {
    TAVRY_ASSIGN_OR_RETURN(st.crash, ReadEntry(*crash, "crash"));
  }
  TAVRY_ASSIGN_OR_RETURN(const Json* errors, ReadListMember(o, "errors"));
  if (errors != nullptr) {
    // The same limit that recording keeps, checked before any entry is read.
    if (errors->size() > kMaxHeldErrors) return base::Error::New("more than 50 held errors");
    for (const Json& e : *errors) {
      TAVRY_ASSIGN_OR_RETURN(ProblemEntry entry, ReadEntry(e, "error"));
      st.errors.push_back(std::move(entry));
    }
  }
  TAVRY_ASSIGN_OR_RETURN(st.since, ReadInt(o, "since"));
  if (st.since < 0) return base::jsonfields::NotA("since", "a time");
  TAVRY_ASSIGN_OR_RETURN(const Json* outbox, ReadListMember(o, "outbox"));
  if (outbox != nullptr) {
    for (const Json& e : *outbox) {
      TAVRY_ASSIGN_OR_RETURN(hubreports::Outgoing out, hubreports::ReadOutgoing(e));
      // An agreed report carries its own platform, so it is validated as it stands.
      TAVRY_RETURN_IF_ERROR(base::Prefixed("an agreed report: ", out.report.Validate()));
      st.outbox.push_back(std::move(out));
    }
  }
  TAVRY_ASSIGN_OR_RETURN(st.version, ReadString(o, "version"));
  // A stored version must be one that CleanVersion leaves unchanged, as SetVersion stores only
  // cleaned ones. An empty one passes: no version was stored, and Open then keeps kUnknownVersion.
  if (!st.version.empty() && CleanVersion(st.version) != st.version) {
    return base::jsonfields::NotA("version", "a build version");
  }
  return st;
}

}  // namespace tavry::telemetry
