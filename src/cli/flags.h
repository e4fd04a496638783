// A word's flags, parsed wherever they stand among its positional words.
//
//   FlagSet flags("ls");
//   bool json = false;
//   flags.Bool("json", &json, "print JSON");
//   auto rest = ParseAnywhere(flags, {"Work", "--json"}, std::cerr);   // {"Work"}, json set
//
// A flag takes one or two dashes; its value follows after "=" or as the next word (a flag that is
// on or off takes none, or "=true"/"=false"). An unknown flag, a missing or unreadable value, or
// "-h"/"-help" writes the problem and the flag list to the error stream and fails.
#ifndef TAVRY_CLI_FLAGS_H_
#define TAVRY_CLI_FLAGS_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::cli {

class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Each points at where the value goes, which must outlive the set.
  void Text(std::string name, std::string* into, std::string usage);
  void Bool(std::string name, bool* into, std::string usage);
  void Int(std::string name, int64_t* into, std::string usage);
  // Repeatable: each use appends its value.
  void List(std::string name, std::vector<std::string>* into, std::string usage);

  // Parses flags from words[at]; answers the index of the first word that is not a flag.
  base::Result<size_t> Parse(const std::vector<std::string>& words, size_t at, std::ostream& err);

 private:
  enum class Kind { kText, kBool, kInt, kList };
  struct Flag {
    std::string name;
    Kind kind;
    void* into;
    std::string usage;
  };
  const Flag* Find(std::string_view name) const;
  base::Result<void> Set(const Flag& f, const std::string& value);
  base::Error Fail(const std::string& problem, std::ostream& err) const;

  std::string name_;
  std::vector<Flag> flags_;
};

// The positional words, flags parsed before, between and after them; the words after the first
// "--" are positional as they are. The parser's error (already written to `err`) on a flag error.
base::Result<std::vector<std::string>> ParseAnywhere(FlagSet& flags,
                                                     const std::vector<std::string>& words,
                                                     std::ostream& err);

// True when a word takes no positional words and `rest` holds some: "tavry <command>: unexpected
// "<the words>"" is written to `err`.
bool RefusedExtraWords(std::string_view command, const std::vector<std::string>& rest,
                       std::ostream& err);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_FLAGS_H_
