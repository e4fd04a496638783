/*
 * Turns loosely typed JSON tool arguments into integers, texts and edit lists, and note references
 * into vault paths. The readers go through Arg, which folds a missing name, a null and a
 * non-object argument set into one null pointer, so each reader has a single "not given" case. Num
 * hands strings to ScanInt, which finds where the number ends and leaves the value and underscore
 * rules to ParseDigits. Resolve passes lookup errors through Absent, so forbidden and missing
 * notes give the same error.
 */
#include "agentdoor/args.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/trim_space.h"

namespace tavry::agentdoor {
namespace {

// The pointer points into `args` and is valid only as long as `args` lives unchanged.
const Args* Arg(const Args& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

int DigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
  // Larger than any base used here, so a test of `DigitValue(ch) < base` also rejects characters
  // that are no digits.
  return 99;
}

bool IsScanSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// Digits and underscores of `base` from `pos` on; an underscore must stand between digits, or
// right after a base prefix (`after_prefix`).
std::optional<uint64_t> ParseDigits(std::string_view digits, int base, bool after_prefix) {
  // `prev_digit` tells whether an underscore may come next. It starts true after a prefix, so
  // "0x_7" reads as 7, while "1__2" and "1_" give nothing.
  uint64_t value = 0;
  bool prev_digit = after_prefix;
  bool any = false;
  for (char ch : digits) {
    if (ch == '_') {
      if (!prev_digit) return std::nullopt;
      prev_digit = false;
      continue;
    }
    uint64_t d = static_cast<uint64_t>(DigitValue(ch));
    // Tested before multiplying, since unsigned arithmetic would wrap silently: value * base + d
    // fits exactly when value is at most (max - d) / base, rounded down.
    if (value > (std::numeric_limits<uint64_t>::max() - d) / static_cast<uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + d;
    prev_digit = true;
    any = true;
  }
  if (!prev_digit || (!any && !after_prefix)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int64_t> ScanInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsScanSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  bool prefixed = false;  // "0b", "0o", "0x": digits must follow
  bool zero = false;      // a leading 0 counts as a digit
  // A leading 0 without a letter means octal: "017" is 15. In "089" the scan stops at the 8, no
  // digits follow, and the zero itself is the answer.
  if (i < s.size() && s[i] == '0') {
    zero = true;
    ++i;
    char p = i < s.size() ? s[i] : '\0';
    if (p == 'b' || p == 'B') base = 2, prefixed = true;
    if (p == 'o' || p == 'O') base = 8, prefixed = true;
    if (p == 'x' || p == 'X') base = 16, prefixed = true;
    if (prefixed) {
      ++i;
    } else {
      base = 8;
    }
  }
  size_t start = i;
  while (i < s.size() && (s[i] == '_' || DigitValue(s[i]) < base)) ++i;
  std::string_view digits = s.substr(start, i - start);
  std::optional<uint64_t> magnitude;
  if (prefixed) {
    // A bare "0x" is no number, unlike a bare "0".
    if (digits.empty()) return std::nullopt;
    magnitude = ParseDigits(digits, base, true);
  } else if (zero) {
    magnitude = digits.empty() ? std::optional<uint64_t>(0) : ParseDigits(digits, base, true);
  } else {
    if (digits.empty()) return std::nullopt;
    magnitude = ParseDigits(digits, base, false);
  }
  if (!magnitude) return std::nullopt;
  // The magnitude is read unsigned because the negative side reaches one further, to 2^63. That
  // value gets its own case, as it does not fit int64_t before negation.
  constexpr uint64_t kMaxPositive = uint64_t{std::numeric_limits<int64_t>::max()};
  if (negative) {
    if (*magnitude > kMaxPositive + 1) return std::nullopt;
    return *magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                          : -static_cast<int64_t>(*magnitude);
  }
  if (*magnitude > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(*magnitude);
}

int64_t Num(const Args& args, std::string_view name, int64_t def) {
  const Args* v = Arg(args, name);
  if (v == nullptr) return def;
  // The JSON library counts unsigned numbers as integers too, so they are excluded here and
  // range-checked below instead of being converted blindly.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    return u <= uint64_t{std::numeric_limits<int64_t>::max()} ? static_cast<int64_t>(u) : def;
  }
  if (v->is_number_float()) {
    double d = std::trunc(v->get<double>());
    // 2^63 itself is out of range; anything at or past it, NaN and the infinities give `def`.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return def;
    return static_cast<int64_t>(d);
  }
  if (v->is_string()) return ScanInt(v->get_ref<const std::string&>()).value_or(def);
  return def;
}

base::Result<std::vector<app::Edit>> Edits(const Args& args, std::string_view name) {
  std::vector<app::Edit> out;
  const Args* v = Arg(args, name);
  if (v == nullptr) return out;
  // One item that is not an object rejects the whole list, so no partial set of edits is returned.
  // An object lacking "old" or "new" passes, with "" for that text.
  base::Error wrong = base::Error::New(std::string(name) + " must be a list of {old, new}");
  if (!v->is_array()) return wrong;
  for (const Args& item : *v) {
    if (!item.is_object()) return wrong;
    out.push_back({RawText(item, "old"), RawText(item, "new")});
  }
  return out;
}

std::string RawText(const Args& args, std::string_view name) {
  const Args* v = Arg(args, name);
  if (v == nullptr || !v->is_string()) return "";
  return v->get<std::string>();
}

std::string TrimmedText(const Args& args, std::string_view name) {
  return std::string(base::TrimSpace(RawText(args, name)));
}

std::string FolderArg(const Args& args) {
  std::string folder = TrimmedText(args, "folder");
  // Only the outer slashes go: "//a/b/" becomes "a/b". A folder of slashes alone, or an empty one,
  // gives "".
  const size_t first = folder.find_first_not_of('/');
  if (first == std::string::npos) return "";
  return folder.substr(first, folder.find_last_not_of('/') + 1 - first);
}

base::Error Absent(const base::Error& err) {
  if (base::Is(err, app::ErrNotPermitted) || base::Is(err, app::ErrNoSuchNote)) return ErrNotFound;
  return err;
}

base::Result<std::string> Resolve(const Call& call, std::string_view reference) {
  // Trimming only serves the blank test; ResolveNote gets the reference as it was given.
  if (base::TrimSpace(reference).empty()) return ErrSayWhichNote;
  auto path = call.app.ResolveNote(reference, call.caller);
  if (!path.ok()) return Absent(path.error());
  return path;
}

}  // namespace tavry::agentdoor
