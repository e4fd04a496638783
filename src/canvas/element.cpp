/*
 * Stores element properties as text in one canonical form, reads them back as numbers, makes ids
 * and puts elements in order. Set passes values through NormalizeProp before they reach the map,
 * and Get with the number readers built on it takes them out again. Code that writes to props
 * directly skips that step. Ids are either random or derived from a hash of the content.
 */
#include "canvas/element.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "base/sha256.h"
#include "base/trim_space.h"
#include "canvas/internal/number.h"
#include "canvas/live_order.h"
#include "fmt/format.h"

namespace tavry::canvas {
namespace {

// Base 32 of exactly five bytes, which is eight characters with no padding.
std::string Base32Of5(const uint8_t* b) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  uint64_t bits = 0;
  // The first byte ends up highest, and the characters are then filled from the last one back. The
  // bytes 0, 0, 0, 0, 1 give "aaaaaaab".
  for (int i = 0; i < 5; ++i) bits = (bits << 8) | b[i];
  std::string out(8, ' ');
  for (int i = 7; i >= 0; --i) {
    out[i] = kAlphabet[bits & 31];
    bits >>= 5;
  }
  return out;
}

// These values must not be rewritten as numbers: a text of "10.0" would otherwise turn into "10".
bool KeptVerbatim(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"d",   "tx",   "wrap", "raw",
                                               "src", "fill", "link", "stroke"};
  if (key.starts_with("x:")) return true;
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

// Leaves out untouched when the text is not a number.
bool ReadTrimmed(std::string_view text, double& out) {
  auto r = internal::ParseNumber(base::TrimSpace(text));
  if (!r) return false;
  out = *r;
  return true;
}

}  // namespace

// The view points into props, so it must not be used after that property is changed or removed.
std::string_view Element::Get(std::string_view key) const {
  auto it = props.find(key);
  return it == props.end() ? std::string_view() : std::string_view(it->second);
}

double Element::Num(std::string_view key) const { return ReadNumber(Get(key)); }
std::pair<double, double> Element::Pos() const { return ParsePair(Get("p")); }
std::pair<double, double> Element::Pos2() const { return ParsePair(Get("p2")); }
std::pair<double, double> Element::Size() const { return ParsePair(Get("s")); }

void Element::Set(std::string_view key, std::string_view value) {
  // The value is copied before the map changes, so it may be a view that Get returned for this
  // same property.
  std::string v = NormalizeProp(key, value);
  if (v.empty()) {
    auto it = props.find(key);
    if (it != props.end()) props.erase(it);
    return;
  }
  props.insert_or_assign(std::string(key), std::move(v));
}

double ReadNumber(std::string_view text) { return internal::ParseNumber(text).value_or(0); }

std::string Num(double x) { return internal::RoundedNum(x, 2); }

std::string PackPos(double x, double y) {
  std::string out = Num(x);
  out.push_back(',');
  out += Num(y);
  return out;
}

std::pair<double, double> ParsePair(std::string_view text) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return {0, 0};
  double x = 0, y = 0;
  // Each half fails on its own: "a,3" gives (0, 3).
  if (!ReadTrimmed(text.substr(0, comma), x)) x = 0;
  if (!ReadTrimmed(text.substr(comma + 1), y)) y = 0;
  return {x, y};
}

std::string NormalizeProp(std::string_view key, std::string_view value) {
  if (KeptVerbatim(key)) return std::string(value);
  double x = 0, y = 0;
  if (ReadTrimmed(value, x)) return Num(x);
  size_t comma = value.find(',');
  // Both halves must read, or the whole text is kept; "10,auto" is not turned into a pair with a
  // 0.
  if (comma != std::string_view::npos && comma > 0 && ReadTrimmed(value.substr(0, comma), x) &&
      ReadTrimmed(value.substr(comma + 1), y)) {
    return PackPos(x, y);
  }
  return std::string(value);
}

std::string NewID() {
  static std::atomic<uint32_t> fallback{0};
  std::array<uint8_t, 5> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // Nine characters, so it cannot equal a random id of eight. The atomic counter gives threads
    // different numbers but starts again with each process.
    return fmt::format("x{:08x}", fallback.fetch_add(1) + 1);
  }
  return Base32Of5(b.data());
}

std::string RawID(std::string_view xml) {
  base::Sha256 h;
  h.Update(xml);
  base::Sha256Digest d = h.Final();
  std::string id = "r";
  id += Base32Of5(d.data());
  return id;
}

std::string ContentID(std::string_view source, size_t rank) {
  base::Sha256 h;
  h.Update(source);
  // The rank tells shapes with identical source apart: the first hashes its text followed by "#0"
  // when ranks start at 0.
  const std::string suffix = "#" + std::to_string(rank);
  h.Update(suffix);
  base::Sha256Digest d = h.Final();
  std::string id = "c";
  id += Base32Of5(d.data());
  return id;
}

void SortElements(std::vector<Element>& elements) {
  std::stable_sort(elements.begin(), elements.end(), [](const Element& a, const Element& b) {
    // Keys compare as text, not as numbers, so "10" sorts before "9". The id settles equal keys,
    // which makes the order independent of the input when ids differ.
    if (a.z != b.z) return a.z < b.z;
    return a.id < b.id;
  });
}

std::vector<Element> Live(const std::vector<Element>& elements) {
  // Ordered by pointer, then copied once in order.
  std::vector<const Element*> live = LiveOrder(elements);
  std::vector<Element> out;
  out.reserve(live.size());
  for (const Element* e : live) out.push_back(*e);
  return out;
}

}  // namespace tavry::canvas
