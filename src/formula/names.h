// Names a formula may refer to. A name may be several words; it is stored, looked up and compared
// by its key: its words joined by single blanks and lower-cased, so "Net  Price" and "net price"
// are one name.
//
//   NameSet known;
//   known.Add(Key("Net Price"));
//   known.Has("net price");   // true
#ifndef TAVRY_FORMULA_NAMES_H_
#define TAVRY_FORMULA_NAMES_H_

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace tavry::formula {

// The words of `name` (split at Unicode white space) joined by single blanks and lower-cased by
// Unicode rules; invalid UTF-8 bytes become U+FFFD.
std::string Key(std::string_view name);

// The known names the parser consults.
class Names {
 public:
  virtual ~Names() = default;
  virtual bool Has(std::string_view key) const = 0;
  // No known key is longer than this many bytes; the parser stops trying longer runs of words.
  virtual size_t LongestKey() const = 0;
};

class NameSet : public Names {
 public:
  // REQUIRES: `key` is a key (Key of some name).
  void Add(std::string key);
  bool Has(std::string_view key) const override { return keys_.find(key) != keys_.end(); }
  size_t LongestKey() const override { return longest_; }

 private:
  std::set<std::string, std::less<>> keys_;
  size_t longest_ = 0;
};

}  // namespace tavry::formula

#endif  // TAVRY_FORMULA_NAMES_H_
