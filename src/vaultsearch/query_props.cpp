// Property filter tokens: prop:KEY, KEY OP VALUE, KEY::VALUE and their negations.
#include <array>

#include "base/trim_space.h"
#include "vaultsearch/internal/text.h"
#include "vaultsearch/query.h"

namespace tavry::vaultsearch {
namespace {

// Two-character operators first, so that "<=" is never read as "<".
constexpr std::array<std::string_view, 6> kPropOps = {"<=", ">=", "!=", "=", "<", ">"};

std::optional<std::string_view> LeadingOp(std::string_view s) {
  for (std::string_view op : kPropOps) {
    if (s.starts_with(op)) return op;
  }
  return std::nullopt;
}

// Last gate for the three token forms: a comparison whose value is blank after trimming is
// refused, and ParseQuery then treats the token as search words.
std::optional<PropFilter> Finish(PropFilter f) {
  f.val = std::string(base::TrimSpace(f.val));
  if (f.op != "has" && f.val.empty()) return std::nullopt;
  return f;
}

}  // namespace

bool PropKey(std::string_view text) {
  if (text.empty() || base::TrimSpace(text).size() != text.size()) return false;
  // With the hyphen barred at both ends, a second minus in `--draft` cannot become part of a key.
  if (text.front() == '-' || text.back() == '-') return false;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up are let through, so keys may hold umlauts and other non-ASCII letters. A
    // colon is not allowed, which keeps `x:y=1` from being a filter.
    bool ok = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ' ';
    if (!ok) return false;
  }
  return true;
}

std::optional<PropSplit> SplitPropOp(std::string_view text) {
  // The first operator character ends the key, and later ones belong to the value: `a=b=c`
  // compares "a" with "b=c".
  size_t at = text.find_first_of("=<>!");
  if (at == std::string_view::npos || at == 0 || !PropKey(text.substr(0, at))) return std::nullopt;
  std::optional<std::string_view> op = LeadingOp(text.substr(at));
  // A "!" without "=" is no operator, so `a!b` stays a search word.
  if (!op) return std::nullopt;
  return PropSplit{std::string(text.substr(0, at)), std::string(*op),
                   std::string(text.substr(at + op->size()))};
}

std::optional<PropFilter> ParsePropToken(std::string_view text, bool opened) {
  PropFilter f;
  // A minus inside the opening quote is text, not a negation; one before the quote, as in
  // `-"x::y"`, does negate.
  if (!opened && text.starts_with("-")) {
    f.neg = true;
    text.remove_prefix(1);
  }
  // The size test leaves a bare `prop:` to become a search word. The prefix matches in any case,
  // but the key keeps the case it was typed in.
  if (!opened && text.size() > 5 && internal::Lower(text.substr(0, 5)) == "prop:") {
    std::string_view rest = text.substr(5);
    if (std::optional<PropSplit> s = SplitPropOp(rest)) {
      f.key = std::move(s->key);
      f.op = std::move(s->op);
      f.val = std::move(s->value);
    } else if (PropKey(rest)) {
      f.key = std::string(rest);
      f.op = "has";
    } else {
      return std::nullopt;
    }
    return Finish(std::move(f));
  }
  size_t pair = text.find("::");
  if (pair == std::string_view::npos) {
    // A token that opens with a quote can be a filter only through "::", so `"a=b"` is searched
    // for as text.
    if (opened) return std::nullopt;
    std::optional<PropSplit> s = SplitPropOp(text);
    // This short form is stricter than `prop:`, which accepts a key with a blank in it. An empty
    // value, as in `status=`, also makes the token a search word.
    if (!s || s->value.empty() || s->key.find(' ') != std::string::npos) return std::nullopt;
    f.key = std::move(s->key);
    f.op = std::move(s->op);
    f.val = std::move(s->value);
    return Finish(std::move(f));
  }
  std::string_view key = text.substr(0, pair);
  std::string_view value = text.substr(pair + 2);
  if (!PropKey(key)) return std::nullopt;
  f.key = std::string(key);
  // `status::` tests for presence, `deadline::>=2024-05` gives ">=" with "2024-05", and a value
  // without a leading operator means "=".
  if (value.empty()) {
    f.op = "has";
  } else if (std::optional<std::string_view> op = LeadingOp(value)) {
    f.op = std::string(*op);
    f.val = std::string(value.substr(op->size()));
  } else {
    f.op.assign(1, '=');  // not `= "="`: g++ 12 warns falsely there (-Wrestrict) when inlined
    f.val = std::string(value);
  }
  return Finish(std::move(f));
}

}  // namespace tavry::vaultsearch
