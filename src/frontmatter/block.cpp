#include "frontmatter/block.h"

#include <algorithm>

#include "base/quote.h"
#include "frontmatter/internal/entries.h"
#include "frontmatter/internal/value_text.h"

namespace tavry::frontmatter {
namespace {

using internal::Slot;

constexpr std::string_view kFence = "---";

// The length of the line ending `s` begins with: 1 for LF, 2 for CR LF, 0 for anything else.
size_t EolAt(std::string_view s) {
  if (s.starts_with('\n')) return 1;
  return s.starts_with("\r\n") ? 2 : 0;
}

// Whether the first line of `text` ends with CR LF: the line ending a new block follows.
bool FirstLineCrlf(std::string_view text) {
  size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r';
}

// `s` with each LF written as `eol`.
void AppendWithEol(std::string& out, std::string_view s, std::string_view eol) {
  for (size_t start = 0;;) {
    size_t lf = s.find('\n', start);
    out.append(s.substr(start, lf - start));
    if (lf == std::string_view::npos) return;
    out += eol;
    start = lf + 1;
  }
}

// The lines of a block (without the final line ending) with every line ending made LF, or CR LF
// when `crlf`; a CR inside a line stays.
std::string WithLineEnds(std::string_view lines, bool crlf) {
  std::string out;
  for (size_t start = 0;;) {
    size_t lf = lines.find('\n', start);
    std::string_view line = lines.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += line;
    if (crlf) out += '\r';
    if (lf == std::string_view::npos) return out;
    out += '\n';
    start = lf + 1;
  }
}

}  // namespace

std::string Entry::Spell() const {
  if (!raw.empty() || key.empty()) return raw;
  return key + ":" + internal::SpellValue(value);
}

SplitResult Split(std::string_view text) {
  SplitResult none{Block{}, text};
  none.block.crlf_ = none.block.close_crlf_ = FirstLineCrlf(text);
  size_t open_eol = text.starts_with(kFence) ? EolAt(text.substr(3)) : 0;
  if (open_eol == 0) return none;
  std::string_view rest = text.substr(3 + open_eol);
  std::string_view after;  // the text after the closing hyphens
  SplitResult out{Block{}, ""};
  if (rest.starts_with(kFence) && (rest.size() == 3 || EolAt(rest.substr(3)) != 0)) {
    after = rest.substr(3);
  } else {
    // Only the first candidate counts: a closing line that is not exactly three hyphens means
    // there is no block, even when a proper one follows later.
    size_t close = rest.find("\n---");
    if (close == std::string_view::npos) return none;
    after = rest.substr(close + 4);
    if (!after.empty() && EolAt(after) == 0) return none;
    if (!out.block.ReadLines(rest.substr(0, close))) return none;
  }
  Block& b = out.block;
  b.present_ = true;
  b.crlf_ = b.close_crlf_ = open_eol == 2;
  if (after.empty()) {
    b.bare_ = true;
    out.body = after;  // empty, at the end of the text
    return out;
  }
  size_t eol = EolAt(after);
  b.close_crlf_ = eol == 2;
  after.remove_prefix(eol);
  if (after.starts_with(b.CloseEol())) {
    after.remove_prefix(eol);
    b.lone_ = after.empty();
  } else {
    b.tight_ = !after.empty();
  }
  out.body = after;
  return out;
}

std::optional<Block> ParseInner(std::string_view lines) {
  Block b;
  b.present_ = true;
  b.crlf_ = b.close_crlf_ = FirstLineCrlf(lines);
  if (lines.empty()) return b;
  if (!b.ReadLines(lines)) return std::nullopt;
  return b;
}

bool KeyOK(std::string_view key) {
  if (key.empty() || key == "id") return false;
  if (key.find_first_of(":#\"'\n") != std::string_view::npos) return false;
  return internal::IsKeyName(key);
}

bool Block::ReadLines(std::string_view inner) {
  std::optional<std::vector<Slot>> slots = internal::ReadSlots(inner);
  if (!slots) return false;
  text_ = std::make_shared<const std::string>(inner);
  slots_ = std::move(*slots);
  return true;
}

std::string_view Block::SlotText(const Slot& slot) const {
  return std::string_view(*text_).substr(slot.start, slot.end - slot.start);
}

std::string_view Block::KeyOf(const Slot& slot) const {
  if (slot.made != Slot::kRead) return made_[slot.made].key;
  return slot.keyed ? internal::SlotKey(SlotText(slot)) : std::string_view();
}

void Block::AppendSlotEntries(const Slot& slot, std::vector<Entry>& out) const {
  if (slot.made != Slot::kRead) {
    out.push_back(made_[slot.made]);
  } else {
    internal::AppendEntries(SlotText(slot), slot.keyed, out);
  }
}

void Block::WriteSlot(const Slot& slot, std::string& out) const {
  if (slot.made == Slot::kRead) {
    out += SlotText(slot);  // byte for byte, a CR before each LF included
  } else {
    AppendWithEol(out, made_[slot.made].Spell(), Eol());
  }
}

std::string_view Block::SlotEnd(const Slot& slot) const {
  return slot.made == Slot::kRead ? "\n" : Eol();
}

std::string Block::Emit(std::string_view body) const {
  if (!present_) return std::string(body);
  std::string out(kFence);
  out += Eol();
  for (const Slot& slot : slots_) {
    WriteSlot(slot, out);
    out += SlotEnd(slot);
  }
  out += kFence;
  if (bare_ && body.empty()) return out;
  out += CloseEol();
  if (!body.empty()) {
    if (!tight_) out += CloseEol();
    out += body;
  } else if (lone_) {
    out += CloseEol();
  }
  return out;
}

Block Block::LaidOutAs(const SplitResult& like) const {
  const Block& l = like.block;
  if (!present_ || !l.present_) return *this;
  Block b = *this;
  b.bare_ = l.bare_;
  // A body written below a block the person ended right after its closing hyphens follows it
  // directly. The closing line with its line end and nothing more is how the program writes a note
  // with no body yet, which tells nothing of the spacing the person wants: the body that comes
  // gets the program's own, as on a device that never held the empty file, so the file does not
  // depend on which states of the note a device happened to write.
  b.tight_ = l.tight_ || (like.body.empty() && l.bare_);
  b.lone_ = l.lone_;
  b.close_crlf_ = l.close_crlf_;
  if (b.crlf_ == l.crlf_ || slots_.empty()) {
    b.crlf_ = l.crlf_;
    return b;
  }
  b.crlf_ = l.crlf_;
  Block read;
  if (!read.ReadLines(WithLineEnds(b.Inner(), l.crlf_))) return b;
  b.text_ = std::move(read.text_);
  b.slots_ = std::move(read.slots_);
  b.made_.clear();
  return b;
}

namespace {

constexpr std::string_view kLone = "lone", kOpen = "open", kTight = "tight", kBare = "bare",
                           kCrlf = "crlf", kCloseCrlf = "close-crlf";

}  // namespace

std::string Block::Layout() const {
  std::string out(bare_ ? kBare : tight_ ? kTight : lone_ ? kLone : kOpen);
  if (crlf_) out.append(" ").append(kCrlf);
  if (close_crlf_) out.append(" ").append(kCloseCrlf);
  return out;
}

std::string LayoutStandIn(std::string_view layout) {
  std::string_view after = kLone;
  bool crlf = false, close_crlf = false;
  for (size_t start = 0; start < layout.size();) {
    size_t end = std::min(layout.find(' ', start), layout.size());
    std::string_view word = layout.substr(start, end - start);
    if (word == kLone || word == kOpen || word == kTight || word == kBare) after = word;
    crlf = crlf || word == kCrlf;
    close_crlf = close_crlf || word == kCloseCrlf;
    start = end + 1;
  }
  std::string out(kFence);
  out += crlf ? "\r\n" : "\n";
  out += kFence;
  if (after == kBare) return out;
  const std::string_view eol = close_crlf ? "\r\n" : "\n";
  out += eol;
  if (after == kTight) out += "-";  // a body, to tell the closing line's spacing: none
  if (after == kLone) out += eol;
  return out;
}

std::string Block::Inner() const {
  std::string out;
  for (size_t i = 0; i < slots_.size(); i++) {
    if (i > 0) out += SlotEnd(slots_[i - 1]);
    WriteSlot(slots_[i], out);
  }
  return out;
}

std::vector<Entry> Block::Entries() const {
  std::vector<Entry> out;
  for (const Slot& slot : slots_) AppendSlotEntries(slot, out);
  return out;
}

size_t Block::ElementBound() const {
  size_t n = 0;
  for (const Slot& slot : slots_) {
    if (slot.made != Slot::kRead) {
      n += 1 + made_[slot.made].value.items.size();
      continue;
    }
    std::string_view text = SlotText(slot);
    n += 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (slot.keyed) {
      std::string_view first = text.substr(0, text.find('\n'));
      n += 1 + static_cast<size_t>(std::count(first.begin(), first.end(), ','));
    }
  }
  return n;
}

void Block::VisitKeyed(const std::function<bool(const Entry&)>& visit) const {
  std::vector<Entry> one;
  for (const Slot& slot : slots_) {
    if (KeyOf(slot).empty()) continue;
    one.clear();
    AppendSlotEntries(slot, one);
    if (!visit(one.front())) return;
  }
}

std::optional<std::string> Block::Get(std::string_view key) const {
  std::optional<Entry> e = Lookup(key);
  if (!e) return std::nullopt;
  return std::move(e->value.text);
}

std::optional<Entry> Block::Lookup(std::string_view key) const {
  for (const Slot& slot : slots_) {
    if (KeyOf(slot) != key) continue;
    std::vector<Entry> entries;
    AppendSlotEntries(slot, entries);
    return std::move(entries.front());
  }
  return std::nullopt;
}

Block Block::WithEntries(std::vector<Entry> entries) const {
  Block b = *this;
  b.text_.reset();
  b.slots_.clear();
  for (size_t i = 0; i < entries.size(); i++) {
    b.slots_.push_back(Slot{0, 0, static_cast<uint32_t>(i), false});
  }
  b.made_ = std::move(entries);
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
    for (Slot& slot : b.slots_) {
      if (b.KeyOf(slot) != entry.key) continue;
      if (slot.made == Slot::kRead) {
        slot.made = static_cast<uint32_t>(b.made_.size());
        b.made_.push_back(std::move(entry));
      } else {
        b.made_[slot.made] = std::move(entry);
      }
      return b;
    }
  }
  b.slots_.push_back(Slot{0, 0, static_cast<uint32_t>(b.made_.size()), false});
  b.made_.push_back(std::move(entry));
  return b;
}

Block Block::Without(std::string_view key) const {
  Block b = *this;
  std::erase_if(b.slots_, [&](const Slot& slot) { return b.KeyOf(slot) == key; });
  return b;
}

}  // namespace tavry::frontmatter
