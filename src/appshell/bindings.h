// The one bound service of the application: named methods the page calls with JSON arguments,
// each answering a JSON result or an error whose text reaches the page.
//
//   Bindings b;
//   b.Bind("Echo", [](const CallContext&, const Json& args) -> base::Result<Json> {
//     return args;
//   });
//
// Calls never run on the toolkit's main thread: a method may wait (a vault still opening) without
// freezing any window. Thread safety: bind every method before the application runs; afterwards
// the table is only read, from any thread.
#ifndef TAVRY_APPSHELL_BINDINGS_H_
#define TAVRY_APPSHELL_BINDINGS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::appshell {

using Json = nlohmann::json;

// The shell's id of a window; 0 stands for no window.
using ViewId = uint32_t;

// What a call knows of where it came from.
struct CallContext {
  ViewId view = 0;  // the calling window; 0 for a call made by the program itself
};

// A method's arguments are the JSON array the page passed.
using Method = std::function<base::Result<Json>(const CallContext&, const Json& args)>;

class Bindings {
 public:
  // Replaces any method bound under the same name.
  void Bind(std::string name, Method method) { methods_[std::move(name)] = std::move(method); }

  // The method, or null when none has that name.
  const Method* Find(std::string_view name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Method, std::less<>> methods_;
};

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_BINDINGS_H_
