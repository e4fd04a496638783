#include "modelfetch/spec.h"

namespace tavry::modelfetch {

bool Spec::Valid() const {
  if (name.empty() || files.empty()) return false;
  for (const File& f : files) {
    if (f.name.empty() || f.sha256.size() != 64) return false;
  }
  return true;
}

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
