/*
 * Parses command-line words into variables the caller registered by pointer. ParseAnywhere cuts
 * the words at the first "--", then alternates between Parse, which consumes a run of flags, and
 * collecting positional words. Parse looks a name up with Find and stores its value through Set; a
 * problem goes through Fail, which prints it with the flag list. Flags must be registered before
 * parsing starts.
 */
#include "cli/flags.h"

#include <algorithm>
#include <charconv>

#include "base/quote.h"

namespace tavry::cli {
namespace {

// A lone "-" is positional, while "-5" counts as a flag.
bool IsFlagWord(const std::string& w) { return w.size() > 1 && w[0] == '-'; }

}  // namespace

void FlagSet::Text(std::string name, std::string* into, std::string usage) {
  // The kind recorded here tells Set which type to cast the untyped pointer back to, so the two
  // must agree.
  flags_.push_back({std::move(name), Kind::kText, into, std::move(usage)});
}
void FlagSet::Bool(std::string name, bool* into, std::string usage) {
  flags_.push_back({std::move(name), Kind::kBool, into, std::move(usage)});
}
void FlagSet::Int(std::string name, int64_t* into, std::string usage) {
  flags_.push_back({std::move(name), Kind::kInt, into, std::move(usage)});
}
void FlagSet::List(std::string name, std::vector<std::string>* into, std::string usage) {
  flags_.push_back({std::move(name), Kind::kList, into, std::move(usage)});
}

// The pointer leads into flags_, so registering another flag may invalidate it. Of two flags with
// one name, the first registered wins.
const FlagSet::Flag* FlagSet::Find(std::string_view name) const {
  auto it =
      std::find_if(flags_.begin(), flags_.end(), [&](const Flag& f) { return f.name == name; });
  return it == flags_.end() ? nullptr : &*it;
}

base::Result<void> FlagSet::Set(const Flag& f, const std::string& value) {
  switch (f.kind) {
    case Kind::kText:
      *static_cast<std::string*>(f.into) = value;
      return base::Ok();
    case Kind::kList:
      static_cast<std::vector<std::string>*>(f.into)->push_back(value);
      return base::Ok();
    case Kind::kBool:
      if (value != "true" && value != "false" && value != "1" && value != "0") break;
      *static_cast<bool*>(f.into) = value == "true" || value == "1";
      return base::Ok();
    case Kind::kInt: {
      int64_t n = 0;
      const char* end = value.data() + value.size();
      // from_chars takes no leading "+", so it is skipped: "+7" gives 7. "7x" stops short of the
      // end and is refused, as is a number too large for int64_t. The result goes to n first, so a
      // refused value leaves the caller's variable as it was.
      auto [ptr, ec] = std::from_chars(value.data() + (value.starts_with('+') ? 1 : 0), end, n);
      if (ec != std::errc() || ptr != end || value.empty()) break;
      *static_cast<int64_t*>(f.into) = n;
      return base::Ok();
    }
  }
  return base::Error::New("invalid value \"" + value + "\" for flag -" + f.name);
}

base::Error FlagSet::Fail(const std::string& problem, std::ostream& err) const {
  if (!problem.empty()) err << problem << "\n";
  err << "Usage of " << name_ << ":\n";
  for (const Flag& f : flags_) {
    err << "  -" << f.name;
    if (f.kind == Kind::kInt) err << " int";
    if (f.kind == Kind::kText || f.kind == Kind::kList) err << " string";
    err << "\n    \t" << f.usage << "\n";
  }
  // An empty problem stands for a help request; it too returns an error, so the caller stops.
  return base::Error::New(problem.empty() ? "flag: help requested" : problem);
}

base::Result<size_t> FlagSet::Parse(const std::vector<std::string>& words, size_t at,
                                    std::ostream& err) {
  while (at < words.size() && IsFlagWord(words[at])) {
    std::string word = words[at++];
    std::string name = word.substr(word.starts_with("--") ? 2 : 1);
    std::optional<std::string> value;
    // Splits at the first "=", so "--folder=a=b" gives the value "a=b". "--folder=" gives an empty
    // value, which differs from none and does not take the next word.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "h" || name == "help") return Fail("", err);
    const Flag* f = Find(name);
    if (f == nullptr) return Fail("flag provided but not defined: -" + name, err);
    if (!value && f->kind == Kind::kBool) value = "true";
    if (!value) {
      if (at >= words.size()) return Fail("flag needs an argument: -" + name, err);
      // The next word is taken as it is, even when it starts with a dash.
      value = words[at++];
    }
    if (auto set = Set(*f, *value); !set.ok()) return Fail(set.error().Text(), err);
  }
  return at;
}

base::Result<std::vector<std::string>> ParseAnywhere(FlagSet& flags,
                                                     const std::vector<std::string>& words,
                                                     std::ostream& err) {
  auto dashes = std::find(words.begin(), words.end(), "--");
  std::vector<std::string> head(words.begin(), dashes);
  std::vector<std::string> positional;
  size_t at = 0;
  while (at < head.size()) {
    // Parse stops at a positional word or the end, and the inner loop then moves past the
    // positional ones, so each pass makes progress. {"Work", "--json", "--", "-x"} yields {"Work",
    // "-x"}.
    TAVRY_ASSIGN_OR_RETURN(at, flags.Parse(head, at, err));
    while (at < head.size() && !IsFlagWord(head[at])) positional.push_back(head[at++]);
  }
  if (dashes != words.end()) positional.insert(positional.end(), dashes + 1, words.end());
  return positional;
}

bool RefusedExtraWords(std::string_view command, const std::vector<std::string>& rest,
                       std::ostream& err) {
  if (rest.empty()) return false;
  std::string joined;
  for (const std::string& w : rest) joined += (joined.empty() ? "" : " ") + w;
  err << "tavry " << command << ": unexpected " << base::Quote(joined) << "\n";
  return true;
}

}  // namespace tavry::cli
