#include "canvas/binary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavry::canvas {
namespace {

constexpr char kVersion = 1;
constexpr int kMaxUvarintBytes = 10;
// The least an element takes: empty id, kind position, empty z, del and property count.
constexpr size_t kMinElementBytes = 5;

void PutUvarint(std::string& out, uint64_t v) {
  char buf[kMaxUvarintBytes];
  size_t n = 0;
  while (v >= 0x80) {
    buf[n++] = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  buf[n++] = static_cast<char>(v);
  out.append(buf, n);
}

void PutStr(std::string& out, std::string_view s) {
  PutUvarint(out, s.size());
  out += s;
}

// The string table: the element kinds and property keys, sorted and distinct, with each one's
// position. Boards repeat a handful of kinds and keys thousands of times, so they are gathered
// through a hash map and only the distinct ones are sorted.
class StringTable {
 public:
  explicit StringTable(const std::vector<Element>& elements) {
    for (const Element& e : elements) {
      positions_.emplace(e.kind, 0);
      for (const auto& [key, value] : e.props) positions_.emplace(key, 0);
    }
    strings_.reserve(positions_.size());
    for (const auto& [s, position] : positions_) strings_.push_back(s);
    std::sort(strings_.begin(), strings_.end());
    for (size_t i = 0; i < strings_.size(); ++i) positions_[strings_[i]] = i;
  }

  const std::vector<std::string_view>& strings() const { return strings_; }
  uint64_t Position(std::string_view s) const { return positions_.find(s)->second; }

 private:
  std::unordered_map<std::string_view, uint64_t> positions_;
  std::vector<std::string_view> strings_;
};

// The reading cursor: the unread bytes and the first error. After an error every read gives 0 or
// "", so a reader may run on to its next check without testing each value.
class BinReader {
 public:
  explicit BinReader(std::string_view data) : rest_(data) {}

  uint64_t Uvarint() {
    uint64_t v = 0;
    for (int i = 0; i < kMaxUvarintBytes && i < static_cast<int>(rest_.size()); ++i) {
      const auto b = static_cast<uint8_t>(rest_[i]);
      if (i == kMaxUvarintBytes - 1 && b > 1) break;  // beyond 64 bits
      v |= uint64_t{b & 0x7fu} << (7 * i);
      if (b < 0x80) {
        rest_.remove_prefix(i + 1);
        return v;
      }
    }
    Fail(ErrBinaryTruncated);
    return 0;
  }

  int64_t Varint() {
    const uint64_t u = Uvarint();
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
  }

  // A count of items that take at least one byte each, so never more than the bytes left.
  uint64_t Count() {
    const uint64_t n = Uvarint();
    if (n > rest_.size()) {
      Fail(ErrBinaryTruncated);
      return 0;
    }
    return n;
  }

  std::string Str() {
    const uint64_t n = Count();
    std::string s(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return s;
  }

  // A string table position; "" (and the truncation error) when out of range.
  std::string_view Entry(const std::vector<std::string>& table) {
    const uint64_t i = Uvarint();
    if (ok() && i < table.size()) return table[i];
    Fail(ErrBinaryTruncated);
    return "";
  }

  bool ok() const { return !err_.has_value(); }
  const base::Error& error() const { return *err_; }
  size_t left() const { return rest_.size(); }

  void Fail(const base::Error& err) {
    if (!err_) err_ = err;
    rest_ = {};
  }

 private:
  std::string_view rest_;
  std::optional<base::Error> err_;
};

void ReadPairs(BinReader& r, Props& out) {
  const uint64_t n = r.Count();
  for (uint64_t i = 0; i < n && r.ok(); ++i) {
    std::string name = r.Str();
    std::string value = r.Str();
    if (r.ok()) out.insert_or_assign(out.end(), std::move(name), std::move(value));
  }
}

void ReadElement(BinReader& r, const std::vector<std::string>& table, Element& e) {
  e.id = r.Str();
  e.kind = r.Entry(table);
  e.z = r.Str();
  e.del = r.Varint();
  const uint64_t k = r.Count();
  for (uint64_t i = 0; i < k && r.ok(); ++i) {
    const std::string_view key = r.Entry(table);
    std::string value = r.Str();
    if (r.ok()) e.props.insert_or_assign(e.props.end(), std::string(key), std::move(value));
  }
}

}  // namespace

void AppendBinary(std::string& out, const std::vector<Element>& elements, const Doc& doc) {
  out += kVersion;
  PutStr(out, doc.title);
  PutStr(out, doc.kind);
  PutStr(out, doc.source);
  PutUvarint(out, doc.extra.size());
  for (const auto& [name, value] : doc.extra) {
    PutStr(out, name);
    PutStr(out, value);
  }
  PutStr(out, doc.defs);
  const StringTable table(elements);
  PutUvarint(out, table.strings().size());
  for (std::string_view s : table.strings()) PutStr(out, s);
  PutUvarint(out, elements.size());
  for (const Element& e : elements) {
    PutStr(out, e.id);
    PutUvarint(out, table.Position(e.kind));
    PutStr(out, e.z);
    PutUvarint(out, (static_cast<uint64_t>(e.del) << 1) ^ static_cast<uint64_t>(e.del >> 63));
    PutUvarint(out, e.props.size());
    for (const auto& [key, value] : e.props) {
      PutUvarint(out, table.Position(key));
      PutStr(out, value);
    }
  }
}

base::Result<Board> ParseBinary(std::string_view bytes) {
  if (bytes.empty()) return ErrBinaryTruncated;
  if (bytes[0] != kVersion) {
    return base::Error::WrapText(
        fmt::format("{}: version {}", ErrUnknownEncoding.Text(), static_cast<uint8_t>(bytes[0])),
        ErrUnknownEncoding);
  }
  BinReader r(bytes.substr(1));
  Board board;
  board.doc.title = r.Str();
  board.doc.kind = r.Str();
  board.doc.source = r.Str();
  ReadPairs(r, board.doc.extra);
  board.doc.defs = r.Str();
  std::vector<std::string> table;
  const uint64_t m = r.Count();
  for (uint64_t i = 0; i < m && r.ok(); ++i) table.push_back(r.Str());
  const uint64_t e = r.Count();
  // Room only for as many elements as the bytes left can hold.
  board.elements.reserve(std::min<uint64_t>(e, r.left() / kMinElementBytes));
  for (uint64_t i = 0; i < e && r.ok(); ++i) ReadElement(r, table, board.elements.emplace_back());
  if (!r.ok()) return r.error();
  if (r.left() > 0) {
    return base::Error::WrapText(
        fmt::format("{}: {} trailing bytes", ErrUnknownEncoding.Text(), r.left()),
        ErrUnknownEncoding);
  }
  return board;
}

}  // namespace tavry::canvas
