/*
 * Parses and builds stamped texts and defines the order that settles conflicts between them.
 * `LaterChain` compares through `StampOf`, `KeepLater` applies it one candidate at a time, and
 * `StampedStr` runs that over the concurrent values of a key. Malformed input falls back to stamp
 * 0.
 */
#include "notedoc/manifest/stamped.h"

#include <charconv>
#include <limits>

namespace tavry::notedoc {

int64_t StampOf(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return 0;
  const std::string_view digits = text.substr(0, at);
  // `from_chars` would accept a minus sign, so "-5@x" has to be stopped here. Overflow is caught
  // below through `ec`.
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return 0;
  return v;
}

bool LaterChain(std::string_view a, std::string_view b) {
  if (b.empty()) return true;
  const int64_t sa = StampOf(a);
  const int64_t sb = StampOf(b);
  if (sa != sb) return sa > sb;
  // Identical texts give false, so `KeepLater` leaves the kept one alone.
  return a > b;
}

void KeepLater(std::string& kept, std::string_view candidate) {
  if (!candidate.empty() && LaterChain(candidate, kept)) kept.assign(candidate);
}

std::string StampedStr(const Reader& r, ObjId obj, std::string_view key) {
  std::string kept;
  for (const crdt::ScalarValue& v : Vals(r, obj, key)) KeepLater(kept, v.Str());
  return kept;
}

std::pair<int64_t, std::string> SplitStamped(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return {0, {}};
  return {StampOf(text), std::string(text.substr(at + 1))};
}

std::string Stamp(int64_t at, std::string_view value) {
  std::string out = std::to_string(at);
  out += '@';
  out += value;
  return out;
}

int64_t NextStamp(int64_t at, std::string_view kept) {
  const int64_t stamp = StampOf(kept);
  // An equal stamp is raised as well, since a tie would fall to byte order: 100 over "100@x" gives
  // 101.
  if (stamp < at) return at;
  return stamp == std::numeric_limits<int64_t>::max() ? stamp : stamp + 1;
}

std::string JoinedIDs(const std::vector<std::string>& chain) {
  std::string out;
  for (const std::string& id : chain) {
    // Compares addresses, not text, so a repeated id still gets its separator.
    if (&id != &chain.front()) out += '/';
    out += id;
  }
  return out;
}

std::string JoinChain(int64_t at, const std::vector<std::string>& chain) {
  return Stamp(at, JoinedIDs(chain));
}

std::pair<int64_t, std::vector<std::string>> SplitChain(std::string_view text) {
  auto [stamp, rest] = SplitStamped(text);
  std::vector<std::string> ids;
  // Without this return the loop would yield one empty id for "7@".
  if (rest.empty()) return {stamp, ids};
  std::string_view left = rest;
  for (;;) {
    const size_t slash = left.find('/');
    ids.emplace_back(left.substr(0, slash));
    if (slash == std::string_view::npos) break;
    left.remove_prefix(slash + 1);
  }
  return {stamp, ids};
}

}  // namespace tavry::notedoc
