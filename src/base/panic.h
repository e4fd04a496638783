// Panic: the exception for caller faults that stop the program. It carries the exact message the
// program prints; only the front-end boundary and the panic hook catch it. Never throw it for an
// expected failure: those are Errors.
#ifndef TAVRY_BASE_PANIC_H_
#define TAVRY_BASE_PANIC_H_

#include <stdexcept>
#include <string>

namespace tavry::base {

class Panic : public std::logic_error {
 public:
  explicit Panic(const std::string& message) : std::logic_error(message) {}
};

}  // namespace tavry::base

#endif  // TAVRY_BASE_PANIC_H_
