// printf-style formatting of the program's message texts, in the verbs the catalog uses: %s, %d,
// %v, %q and %x, their indexed forms ("%[2]s", after which an unindexed verb takes the next
// argument) and "%%".
//
//   Sprintf("%[2]d Notizen bearbeitet von %[1]s", {"Ana", 3});   // "3 Notizen bearbeitet von Ana"
//
// A verb with no argument left prints "%!v(MISSING)", an unknown verb "%!c(BAD)"; extra arguments
// are left out. No failure. Thread safety: pure functions.
#ifndef TAVRY_I18N_PRINTF_H_
#define TAVRY_I18N_PRINTF_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/error.h"

namespace tavry::i18n {

// One argument: a text (bytes, for %x) or a whole number. An error is taken as its text.
class Arg {
 public:
  Arg(std::string_view text) : value_(std::string(text)) {}
  Arg(const std::string& text) : value_(text) {}
  Arg(const char* text) : value_(std::string(text)) {}
  Arg(const base::Error& err) : value_(err.Text()) {}
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  Arg(T number) : value_(static_cast<int64_t>(number)) {}

  const std::variant<std::string, int64_t>& value() const { return value_; }

 private:
  std::variant<std::string, int64_t> value_;
};

std::string Sprintf(std::string_view format, const std::vector<Arg>& args);

// The verb each argument is printed with, by argument number: "sd" for "%s has %d notes"; '-'
// for an argument no verb takes, '?' for one taken by two different verbs, "!" alone for an index
// past 16. Two formats that take their arguments alike have the same signature.
std::string Signature(std::string_view format);

}  // namespace tavry::i18n

#endif  // TAVRY_I18N_PRINTF_H_
