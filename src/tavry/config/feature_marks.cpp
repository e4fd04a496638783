#include "tavry/config/feature_marks.h"

#include <atomic>

namespace tavry {
namespace {

std::atomic<UsageMarks*> g_store{nullptr};

}  // namespace

void SetUsageStore(UsageMarks* store) { g_store.store(store); }

void MarkUsed(std::string_view feature) {
  UsageMarks* store = g_store.load();
  // The page may send any text; only the features the report knows reach the store.
  if (store != nullptr && IsFeature(feature)) store->Mark(feature);
}

void BindFeatureMarks(appshell::Bindings& b) {
  b.Bind("MarkUsed",
         [](const appshell::CallContext&, const appshell::Json& a) -> base::Result<appshell::Json> {
           if (a.size() == 1 && a[0].is_string()) MarkUsed(a[0].get<std::string>());
           return appshell::Json();
         });
}

}  // namespace tavry
