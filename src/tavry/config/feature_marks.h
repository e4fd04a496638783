// Marks that the user has just used one of a fixed set of features, for the weekly usage count.
// Until the usage store has been opened a mark is dropped; with reports off, or for a name that
// is not among the features, the store itself changes nothing.
//
//   MarkUsed("search");
//
// Thread safety: the store is set once, before the page exists, and only read afterwards; the
// store guards itself.
#ifndef TAVRY_TAVRY_CONFIG_FEATURE_MARKS_H_
#define TAVRY_TAVRY_CONFIG_FEATURE_MARKS_H_

#include <string_view>

#include "appshell/bindings.h"
#include "hubreports/reports.h"

namespace tavry {

// The features the usage report counts, in the report's order.
using hubreports::IsFeature;
using hubreports::kFeatures;

// What the marks are counted in.
class UsageMarks {
 public:
  virtual ~UsageMarks() = default;
  virtual void Mark(std::string_view feature) = 0;
};

// Set once by the telemetry's start; the store must live for the rest of the process.
void SetUsageStore(UsageMarks* store);

// Never fails in a way its caller sees.
void MarkUsed(std::string_view feature);

// MarkUsed for the page, which marks features of its own.
void BindFeatureMarks(appshell::Bindings& bindings);

}  // namespace tavry

#endif  // TAVRY_TAVRY_CONFIG_FEATURE_MARKS_H_
