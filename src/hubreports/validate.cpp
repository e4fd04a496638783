/*
 * Decides whether a report may be taken, and names the first rule it breaks. Each Validate runs
 * its checks in a fixed order and returns at the first failure: a usage report goes from week to
 * build to features, a problem report from build to the size of the list to each problem in turn.
 * The build check is shared and can be called by itself. All failures are made in one place, so
 * they have the same base error and the same text layout.
 */
#include <algorithm>

#include "base/trim_space.h"
#include "base/utf8.h"
#include "hubreports/reports.h"

namespace tavry::hubreports {
namespace {

// Wrapping ErrNotReport is what lets callers recognise the failure with Is, whatever rule was
// broken. The text is set explicitly, so Broken("week") reads as the base's text, a line break and
// "week"; the tests split it at exactly that point.
base::Error Broken(std::string what) {
  return base::Error::WrapText(ErrNotReport.Text() + "\n" + what, ErrNotReport,
                               base::Error::New(what));
}

// Compares with the ASCII range directly, so the result depends neither on the locale nor on
// whether char is signed.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes of characters outside ASCII match none of these ranges, so "1.4é" is refused without
// decoding it.
bool VersionByte(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '+' ||
         c == '_' || c == '-';
}

// "YYYY-Www" with a week from 01 to 53.
bool IsWeek(std::string_view w) {
  // The length goes first: it makes the substr and the fixed positions below valid. Four digits,
  // "-W" and two digits make 8, so "2025-W5" and "2025-W05x" both stop here.
  if (w.size() != 8 || w.substr(4, 2) != "-W") return false;
  if (!std::all_of(w.begin(), w.begin() + 4, IsDigit) || !IsDigit(w[6]) || !IsDigit(w[7])) {
    return false;
  }
  // For "2026-W51" this is 5 * 10 + 1 = 51. Two digits can give 00 to 99, which is why the range
  // still has to be checked.
  int week = (w[6] - '0') * 10 + (w[7] - '0');
  return week >= 1 && week <= 53;
}

// The size is deduced, so the same search serves the 18 features and the 6 platforms. Names must
// match exactly, including case.
template <size_t N>
bool OneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

base::Result<void> ValidProblem(const Problem& p) {
  if (p.kind != "crash" && p.kind != "error") return Broken("kind");
  if (p.source != "go" && p.source != "frontend") return Broken("source");
  // Trimming only answers whether the message is blank; the limit applies to the message as given,
  // white space included. Both limits count bytes, not characters. An empty stack is fine. Because
  // size is checked before encoding, a text that is both too long and badly encoded is reported as
  // "message or stack".
  if (base::TrimSpace(p.message).empty() || p.message.size() > kMaxMessageBytes ||
      p.stack.size() > kMaxStackBytes) {
    return Broken("message or stack");
  }
  if (!base::ValidUTF8(p.message) || !base::ValidUTF8(p.stack)) return Broken("encoding");
  // A problem is listed because it happened, so 0 is refused; 1 and 1,000,000 are both allowed.
  if (p.count < 1 || p.count > kMaxCount) return Broken("count");
  return {};
}

}  // namespace

bool IsFeature(std::string_view name) { return OneOf(kFeatures, name); }
bool IsPlatform(std::string_view name) { return OneOf(kPlatforms, name); }

base::Result<void> ValidBuild(std::string_view version, std::string_view platform) {
  // The test for empty is needed by itself: all_of is true for an empty range, so "" would
  // otherwise pass as a version.
  if (version.empty() || version.size() > kMaxVersionBytes ||
      !std::all_of(version.begin(), version.end(), VersionByte)) {
    return Broken("version");
  }
  if (!IsPlatform(platform)) return Broken("platform");
  return {};
}

base::Result<void> UsageReport::Validate() const {
  if (!IsWeek(week)) return Broken("week");
  // Returns the build's failure unchanged, already in the common form, so it must not be wrapped a
  // second time.
  TAVRY_RETURN_IF_ERROR(ValidBuild(version, platform));
  // Each name is searched for among those before it. For {"notes", "search", "notes"} the first
  // two pass; at i = 2 the search over the first two finds "notes" at position 0 instead of
  // reaching the end of that range, and the result is "feature notes". Unknown names give the same
  // kind of failure.
  for (size_t i = 0; i < features.size(); ++i) {
    const std::string& f = features[i];
    // Eighteen names at most pass, so the search for a repeat stays short.
    if (!IsFeature(f) ||
        std::find(features.begin(), features.begin() + i, f) != features.begin() + i) {
      return Broken("feature " + f);
    }
  }
  return {};
}

base::Result<void> ProblemReport::Validate() const {
  TAVRY_RETURN_IF_ERROR(ValidBuild(version, platform));
  // Checked before the loop, so a list of 51 is refused without looking at its contents. An empty
  // list must be caught here, because the loop would simply have nothing to object to.
  if (problems.empty() || problems.size() > kMaxProblems) return Broken("problems");
  // The first bad problem ends the loop. Its failure names the rule, such as "kind", but not the
  // position in the list.
  for (const Problem& p : problems) TAVRY_RETURN_IF_ERROR(ValidProblem(p));
  return {};
}

}  // namespace tavry::hubreports
