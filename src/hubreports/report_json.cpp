/*
 * Turns reports into JSON and back. The writers nest: a problem report hands its list to the
 * writer, which uses the overload for a single problem on each element. The readers run the other
 * way, from an already parsed object to a filled struct, and stop at the first key whose type is
 * wrong. They check shape only, so a report read here can still fail Validate, and callers that
 * need a valid one must ask for that themselves.
 */
#include "base/json_fields.h"
#include "hubreports/reports.h"

namespace tavry::hubreports {

using base::jsonfields::Json;
using base::jsonfields::ReadInt;
using base::jsonfields::ReadString;

// The calls fix the order of the keys in the output, and the tests compare that output as exact
// text, so moving a line changes the format. An empty feature list is still written, as [].
void WriteJson(base::JsonWriter& w, const UsageReport& r) {
  w.BeginObject()
      .Field("week", r.week)
      .Field("version", r.version)
      .Field("platform", r.platform)
      .Field("features", r.features)
      .EndObject();
}

// Only the stack may be absent. An error without one becomes
// {"kind":...,"source":...,"message":...,"count":1}, and reading that back gives an empty stack
// again, so nothing is lost by leaving the key out.
void WriteJson(base::JsonWriter& w, const Problem& p) {
  w.BeginObject()
      .Field("kind", p.kind)
      .Field("source", p.source)
      .Field("message", p.message)
      .FieldUnlessEmpty("stack", p.stack)
      .Field("count", p.count)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const ProblemReport& r) {
  w.BeginObject()
      .Field("version", r.version)
      .Field("platform", r.platform)
      .Field("problems", r.problems)
      .EndObject();
}

namespace {

// The array under `key` (none when missing or null), or an error naming it.
base::Result<const Json*> ReadList(const Json& o, const char* key) {
  // A null pointer in a successful result means "no list", which callers must test before looping.
  // A value that is present but is not an array, such as {} or "notes", is an error instead, so a
  // damaged file is not mistaken for an empty one.
  const Json* list = base::jsonfields::Member(o, key);
  if (list != nullptr && !list->is_array()) return base::jsonfields::NotA(key, "a list");
  return list;
}

base::Result<Problem> ReadProblem(const Json& o) {
  // Comes before any key is looked up, so an element such as the 3 in {"problems":[3]} gives a
  // clear error rather than a lookup in a number.
  if (!o.is_object()) return base::Error::New("a problem is not an object");
  Problem p;
  // Each of these lines leaves the function on failure, so the error names the first wrong key in
  // this order. For {"count":"1"} the four texts are missing and read as empty, and the failure
  // then comes from the count.
  TAVRY_ASSIGN_OR_RETURN(p.kind, ReadString(o, "kind"));
  TAVRY_ASSIGN_OR_RETURN(p.source, ReadString(o, "source"));
  TAVRY_ASSIGN_OR_RETURN(p.message, ReadString(o, "message"));
  TAVRY_ASSIGN_OR_RETURN(p.stack, ReadString(o, "stack"));
  TAVRY_ASSIGN_OR_RETURN(p.count, ReadInt(o, "count"));
  return p;
}

}  // namespace

base::Result<UsageReport> ReadUsageReport(const Json& o) {
  if (!o.is_object()) return base::Error::New("a usage report is not an object");
  UsageReport r;
  TAVRY_ASSIGN_OR_RETURN(r.week, ReadString(o, "week"));
  TAVRY_ASSIGN_OR_RETURN(r.version, ReadString(o, "version"));
  TAVRY_ASSIGN_OR_RETURN(r.platform, ReadString(o, "platform"));
  TAVRY_ASSIGN_OR_RETURN(const Json* features, ReadList(o, "features"));
  if (features != nullptr) {
    for (const Json& f : *features) {
      // The type is tested before the conversion, so [1] ends in an error that names the key. One
      // wrong element fails the whole report; nothing is skipped.
      if (!f.is_string()) return base::jsonfields::NotA("features", "a list of texts");
      // Names are taken over in file order without a look at kFeatures or at repeats; both are
      // left to Validate.
      r.features.push_back(f.get<std::string>());
    }
  }
  return r;
}

base::Result<ProblemReport> ReadProblemReport(const Json& o) {
  if (!o.is_object()) return base::Error::New("a problem report is not an object");
  ProblemReport r;
  TAVRY_ASSIGN_OR_RETURN(r.version, ReadString(o, "version"));
  TAVRY_ASSIGN_OR_RETURN(r.platform, ReadString(o, "platform"));
  TAVRY_ASSIGN_OR_RETURN(const Json* problems, ReadList(o, "problems"));
  if (problems != nullptr) {
    for (const Json& p : *problems) {
      // An unreadable problem ends the reading of the whole report, so a caller never receives a
      // list with some of its problems silently missing.
      TAVRY_ASSIGN_OR_RETURN(Problem problem, ReadProblem(p));
      r.problems.push_back(std::move(problem));
    }
  }
  return r;
}

}  // namespace tavry::hubreports
