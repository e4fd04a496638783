#include "frontmatter/block.h"

#include "base/quote.h"
#include "frontmatter/internal/entries.h"
#include "frontmatter/internal/value_text.h"

namespace tavry::frontmatter {
namespace {

constexpr std::string_view kFence = "---";

}  // namespace

std::string Entry::Spell() const {
  if (!raw.empty() || key.empty()) return raw;
  return key + ":" + internal::SpellValue(value);
}

SplitResult Split(std::string_view text) {
  SplitResult none{Block{}, text};
  if (!text.starts_with("---\n")) return none;
  std::string_view rest = text.substr(4);
  std::string_view after;  // the text after the closing hyphens
  std::vector<Entry> entries;
  if (rest.starts_with(kFence) && (rest.size() == 3 || rest[3] == '\n')) {
    after = rest.substr(3);
  } else {
    // Only the first candidate counts: a closing line that is not exactly three hyphens means
    // there is no block, even when a proper one follows later.
    size_t close = rest.find("\n---");
    if (close == std::string_view::npos) return none;
    after = rest.substr(close + 4);
    if (!after.empty() && after[0] != '\n') return none;
    std::optional<std::vector<Entry>> parsed = internal::ParseEntries(rest.substr(0, close));
    if (!parsed) return none;
    entries = std::move(*parsed);
  }
  SplitResult out{Block{}, ""};
  out.block.entries_ = std::move(entries);
  out.block.present_ = true;
  if (after.empty()) {
    out.block.bare_ = true;
    return out;
  }
  after.remove_prefix(1);
  if (after.starts_with('\n')) {
    after.remove_prefix(1);
    out.block.lone_ = after.empty();
  } else {
    out.block.tight_ = !after.empty();
  }
  out.body = after;
  return out;
}

std::optional<Block> ParseInner(std::string_view lines) {
  Block b;
  b.present_ = true;
  if (lines.empty()) return b;
  std::optional<std::vector<Entry>> parsed = internal::ParseEntries(lines);
  if (!parsed) return std::nullopt;
  b.entries_ = std::move(*parsed);
  return b;
}

bool KeyOK(std::string_view key) {
  if (key.empty() || key == "id") return false;
  if (key.find_first_of(":#\"'\n") != std::string_view::npos) return false;
  return internal::IsKeyName(key);
}

std::string Block::Emit(std::string_view body) const {
  if (!present_) return std::string(body);
  std::string out(kFence);
  out += '\n';
  for (const Entry& e : entries_) {
    out += e.Spell();
    out += '\n';
  }
  out += kFence;
  if (bare_ && body.empty()) return out;
  out += '\n';
  if (!body.empty()) {
    if (!tight_) out += '\n';
    out += body;
  } else if (lone_) {
    out += '\n';
  }
  return out;
}

std::string Block::Inner() const {
  std::string out;
  for (size_t i = 0; i < entries_.size(); i++) {
    if (i > 0) out += '\n';
    out += entries_[i].Spell();
  }
  return out;
}

std::optional<std::string> Block::Get(std::string_view key) const {
  std::optional<Entry> e = Lookup(key);
  if (!e) return std::nullopt;
  return std::move(e->value.text);
}

std::optional<Entry> Block::Lookup(std::string_view key) const {
  for (const Entry& e : entries_) {
    if (e.key == key) return e;
  }
  return std::nullopt;
}

Block Block::WithEntries(std::vector<Entry> entries) const {
  Block b = *this;
  b.entries_ = std::move(entries);
  b.present_ = true;
  return b;
}

base::Result<Block> Block::With(std::string_view key, std::string_view value) const {
  if (!internal::IsKeyName(key)) {
    return base::Error::WrapText(ErrBadKey.Text() + ": " + base::Quote(key), ErrBadKey);
  }
  if (value.find_first_of("\n\r") != std::string_view::npos) {
    return base::Error::WrapText(ErrLineBreak.Text() + ": " + base::Quote(key), ErrLineBreak);
  }
  Entry e{std::string(key), Value{}, false, std::string(key) + ": " + std::string(value)};
  std::string after_colon(" ");
  after_colon += value;
  std::optional<Value> v = internal::ParseValue(after_colon, {});
  // A value outside the subset is kept as written, as the reader would keep it.
  e.opaque = !v.has_value();
  if (v) e.value = std::move(*v);
  return Set(std::move(e));
}

Block Block::Set(Entry entry) const {
  Block b = *this;
  b.present_ = true;
  // A keyless line (a comment, a blank line) never stands for another one: it is added.
  if (!entry.key.empty()) {
    for (Entry& e : b.entries_) {
      if (e.key == entry.key) {
        e = std::move(entry);
        return b;
      }
    }
  }
  b.entries_.push_back(std::move(entry));
  return b;
}

Block Block::Without(std::string_view key) const {
  Block b = *this;
  std::erase_if(b.entries_, [&](const Entry& e) { return e.key == key; });
  return b;
}

}  // namespace tavry::frontmatter
