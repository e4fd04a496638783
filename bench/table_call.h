// A call of the bound method table as the shell makes it: a method that writes its answer as text
// is answered as that text.
#ifndef TAVRY_BENCH_TABLE_CALL_H_
#define TAVRY_BENCH_TABLE_CALL_H_

#include <string>
#include <utility>

#include "appshell/bindings.h"
#include "base/result.h"

namespace tavry::bench {

inline base::Result<appshell::Json> TableCall(const appshell::Bindings& b, const char* name,
                                              const appshell::Json& args) {
  if (const auto* text = b.FindText(name)) {
    TAVRY_ASSIGN_OR_RETURN(std::string answer, (*text)({}, args));
    return appshell::Json(std::move(answer));
  }
  return (*b.Find(name))({}, args);
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_TABLE_CALL_H_
