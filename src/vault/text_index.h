// The full-text index the vault keeps beside its link index. The search subsystem owns the real
// index; until it joins, this interface and its small in-memory implementation stand in for it.
#ifndef TAVRY_VAULT_TEXT_INDEX_H_
#define TAVRY_VAULT_TEXT_INDEX_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavry::vault {

// What a note was indexed at.
struct TextStamp {
  int64_t updated = 0;
  int64_t size = 0;
};

class TextIndex {
 public:
  virtual ~TextIndex() = default;
  // Indexes or re-indexes the text under the path, under the index's own lock.
  virtual void Add(const std::string& path, const std::string& text) = 0;
};

// Keeps each note's text as given.
class MemoryTextIndex : public TextIndex {
 public:
  void Add(const std::string& path, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu_);
    texts_[path] = text;
  }
  std::optional<std::string> Text(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = texts_.find(path);
    if (it == texts_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> texts_;  // guarded by mu_
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_TEXT_INDEX_H_
