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
// A method that answers JSON text, sent to the page as it is: a large answer (the whole note tree)
// then never has to be built as a tree of values first. The text must be valid JSON.
using TextMethod = std::function<base::Result<std::string>(const CallContext&, const Json& args)>;

class Bindings {
 public:
  // Each replaces any method bound under the same name, of either kind.
  void Bind(std::string name, Method method) {
    text_methods_.erase(name);
    methods_[std::move(name)] = std::move(method);
  }
  void BindText(std::string name, TextMethod method) {
    methods_.erase(name);
    text_methods_[std::move(name)] = std::move(method);
  }

  // The method of that kind, or null when none has that name.
  const Method* Find(std::string_view name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
  }
  const TextMethod* FindText(std::string_view name) const {
    auto it = text_methods_.find(name);
    return it == text_methods_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Method, std::less<>> methods_;
  std::map<std::string, TextMethod, std::less<>> text_methods_;
};

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_BINDINGS_H_
