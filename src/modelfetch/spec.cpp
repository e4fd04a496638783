/*
 * Checks a model's spec before use and looks up delivered files by name.
 */
#include "modelfetch/spec.h"

#include <algorithm>

namespace tavry::modelfetch {

// A leading dot or dash fails, so ".." is refused; "a..b" passes.
bool PlainName(std::string_view s) {
  auto alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  return !s.empty() && alnum(s[0]) && std::all_of(s.begin(), s.end(), [&](char c) {
    return alnum(c) || c == '.' || c == '_' || c == '-';
  });
}

bool Spec::Valid() const {
  if (!PlainName(name) || files.empty()) return false;
  for (const File& f : files) {
    if (!PlainName(f.name) || f.sha256.size() != 64) return false;
  }
  return true;
}

// One undeclared size makes the whole sum unknown: 27528556 and 0 give -1; no files give 0.
int64_t Spec::Size() const {
  int64_t total = 0;
  for (const File& f : files) {
    if (f.size <= 0) return -1;
    total += f.size;
  }
  return total;
}

std::string PathIn(const Installed& files, const std::string& name) {
  auto it = files.find(name);
  return it == files.end() ? std::string() : it->second;
}

}  // namespace tavry::modelfetch
