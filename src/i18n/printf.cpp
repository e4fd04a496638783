/*
 * Expands message formats and sums up which verb each argument takes. Sprintf and Signature both
 * walk the text from one percent sign to the next through ReadVerb, sharing with it the index of
 * the next unindexed argument, so the two agree on which argument a directive reads. A directive
 * that cannot be carried out becomes a marker in the output.
 */
#include "i18n/printf.h"

#include <fmt/format.h>

#include "base/quote.h"

namespace tavry::i18n {
namespace {

constexpr size_t kBadIndex = static_cast<size_t>(-1);

// One directive of a format.
struct Verb {
  size_t arg;  // 0-based
  char verb;
  size_t end;  // the offset just past the verb
};

// Reads one directive at `format[i]` == '%', `next` being the argument an unindexed verb takes.
// Answers false for "%%".
bool ReadVerb(std::string_view format, size_t i, size_t& next, Verb& out) {
  size_t j = i + 1;
  if (j < format.size() && format[j] == '%') {
    out = {0, '%', j + 1};
    return false;
  }
  size_t arg = next;
  if (j < format.size() && format[j] == '[') {
    size_t close = format.find(']', j);
    size_t n = 0;
    // At most three digits pass, which keeps n far from overflow; "%[99999999999999999999]s" is
    // rejected by its length before a digit is read.
    bool digits = close != std::string_view::npos && close > j + 1 && close - j <= 4;
    for (size_t k = j + 1; digits && k < close; ++k) {
      if (format[k] < '0' || format[k] > '9') digits = false;
      n = n * 10 + static_cast<size_t>(format[k] - '0');
    }
    if (!digits || n < 1) {
      // A bad index takes no argument and ends where the verb after it ends.
      size_t end = close == std::string_view::npos ? format.size() : close + 2;
      out = {kBadIndex, '[', std::min(end, format.size())};
      return true;
    }
    arg = n - 1;
    j = close + 1;
  }
  char verb = j < format.size() ? format[j] : '\0';
  out = {arg, verb, j < format.size() ? j + 1 : j};
  // An index moves the count along: after "%[2]s" arg is 1 and next is 2, so a following "%s"
  // prints the third argument.
  next = arg + 1;
  return true;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // As unsigned char, byte 0xab prints as "ab" and not as a negative number.
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

std::string Apply(char verb, const Arg& arg) {
  const auto& v = arg.value();
  const std::string* text = std::get_if<std::string>(&v);
  const int64_t* number = std::get_if<int64_t>(&v);
  switch (verb) {
    case 's':
    case 'v':
      return text != nullptr ? *text : std::to_string(*number);
    case 'd':
      return number != nullptr ? std::to_string(*number) : "%!d(string=" + *text + ")";
    case 'q':
      return text != nullptr ? base::Quote(*text) : fmt::format("'{}'", *number);
    case 'x':
      return text != nullptr ? Hex(*text) : fmt::format("{:x}", *number);
    default:
      return std::string("%!") + verb + "(BAD)";
  }
}

}  // namespace

std::string Sprintf(std::string_view format, const std::vector<Arg>& args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    Verb verb;
    if (!ReadVerb(format, pct, next, verb)) {
      out += '%';
    } else if (verb.arg == kBadIndex) {
      out += "%!(BADINDEX)";
    } else if (verb.verb == '\0') {
      out += "%!(NOVERB)";
    } else if (verb.arg >= args.size()) {
      // Checked before Apply looks at the verb, so an unknown verb with no argument left prints
      // MISSING, not BAD.
      out += std::string("%!") + verb.verb + "(MISSING)";
    } else {
      out += Apply(verb.verb, args[verb.arg]);
    }
    i = verb.end;
  }
  return out;
}

std::string Signature(std::string_view format) {
  std::string sig;
  size_t next = 0;
  for (size_t pct = format.find('%'); pct != std::string_view::npos;) {
    Verb verb;
    if (ReadVerb(format, pct, next, verb) && verb.verb != '\0') {
      // An index past any real message's argument count is a typo, not a reason to grow.
      if (verb.arg >= 16) return "!";
      // "%[2]s" alone grows sig to "-s", the dash marking the first argument as unused.
      if (sig.size() <= verb.arg) sig.resize(verb.arg + 1, '-');
      char& slot = sig[verb.arg];
      // A second, different verb for one argument, as in "%[1]s %[1]d", turns its 's' into '?'.
      slot = slot == '-' || slot == verb.verb ? verb.verb : '?';
    }
    pct = format.find('%', verb.end);
  }
  return sig;
}

}  // namespace tavry::i18n
