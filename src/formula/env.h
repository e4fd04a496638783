// What a formula is evaluated against: named values and today's date (Env), and optionally a
// note's properties (Props) and a counter of view rows (Views).
//
//   MapEnv env;
//   env.now = LocalMoment(base::NowUnixMillis());
//   env.Set(Key("price"), Value::Number(12, "EUR"));
#ifndef TAVRY_FORMULA_ENV_H_
#define TAVRY_FORMULA_ENV_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "formula/names.h"
#include "formula/value.h"

namespace tavry::formula {

class Props {
 public:
  virtual ~Props() = default;
  // The value of the property `name`; nullopt when the note lacks it.
  virtual std::optional<Value> Prop(std::string_view name) const = 0;
};

class Views {
 public:
  virtual ~Views() = default;
  // The number of rows the view `text` yields, or why it cannot be run.
  virtual base::Result<int64_t> CountView(std::string_view text) = 0;
};

class Env {
 public:
  virtual ~Env() = default;
  // The value of `key`; null when there is none. The pointer stays valid until the environment
  // changes.
  virtual const Value* Lookup(std::string_view key) const = 0;
  // A moment whose calendar day, in its own zone, is today.
  virtual Moment Today() const = 0;
  // The optional services; null when the environment offers none.
  virtual const Props* props() const { return nullptr; }
  virtual Views* views() { return nullptr; }
};

// The plain environment: values by key and a fixed "now". It also serves as the known names.
class MapEnv : public Env, public Names {
 public:
  Moment now;

  void Set(std::string key, Value v);
  void Erase(std::string_view key);

  const Value* Lookup(std::string_view key) const override;
  Moment Today() const override { return now; }
  bool Has(std::string_view key) const override { return values_.find(key) != values_.end(); }
  size_t LongestKey() const override { return longest_; }

 private:
  std::map<std::string, Value, std::less<>> values_;
  size_t longest_ = 0;  // of every key ever set: a bound, not exact after Erase
};

}  // namespace tavry::formula

#endif  // TAVRY_FORMULA_ENV_H_
