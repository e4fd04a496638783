// Link targets: path segments, fragments, and rewriting a target after a rename.
#include <optional>

#include "base/trim_space.h"
#include "wikilink/internal/fragment.h"
#include "wikilink/link.h"

namespace tavry::wikilink {
namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr std::string_view kChevron = "\u203A";  // "›"

struct InnerParts {
  std::string_view target;
  std::string_view alias;  // from AliasAt on, its "\|" or "|" included; "" when there is none
};

InnerParts SplitInner(std::string_view inner) {
  size_t bar = AliasAt(inner);
  if (bar == kNone) return {inner, ""};
  return {inner.substr(0, bar), inner.substr(bar)};
}

std::string_view TrimRightBlanks(std::string_view s) {
  size_t end = s.find_last_not_of(" \t");
  return end == kNone ? "" : s.substr(0, end + 1);
}

std::string_view TrimRightSpaces(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return end == kNone ? "" : s.substr(0, end + 1);
}

std::vector<std::string> SplitTarget(std::string_view target) {
  std::string_view sep = "/";
  if (target.find(kChevron) != kNone) {
    sep = kChevron;
  } else if (target.find('>') != kNone) {
    sep = ">";
  }
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    size_t end = target.find(sep, start);
    std::string_view piece = base::TrimSpace(target.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (end == kNone) break;
    start = end + sep.size();
  }
  return out;
}

// A known fragment cut off the end of a target: the base before its "#" and the tail from the
// "#" on (trailing blanks dropped). nullopt when the target does not end with "#" and the
// fragment, blanks aside.
struct Cut {
  std::string_view base;
  std::string_view tail;
};

std::optional<Cut> CutFragment(std::string_view target, std::string_view fragment) {
  if (fragment.empty()) return std::nullopt;
  std::string_view trimmed = TrimRightBlanks(target);
  if (!trimmed.ends_with(fragment)) return std::nullopt;
  std::string_view before = TrimRightBlanks(trimmed.substr(0, trimmed.size() - fragment.size()));
  if (!before.ends_with('#')) return std::nullopt;
  size_t hash = before.size() - 1;
  return Cut{target.substr(0, hash), trimmed.substr(hash)};
}

// The target (and the tail after it) with the known fragment cut off when it matches.
Cut TargetAndTail(std::string_view target, std::string_view fragment) {
  std::optional<Cut> cut = CutFragment(target, fragment);
  return cut ? *cut : Cut{target, ""};
}

}  // namespace

size_t AliasAt(std::string_view inner) {
  size_t bar = inner.find('|');
  if (bar != kNone && bar > 0 && inner[bar - 1] == '\\') return bar - 1;
  return bar;
}

bool IsFragmentSlug(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> Segments(std::string_view inner) {
  return SplitTarget(SplitInner(inner).target);
}

namespace internal {

std::string_view StrictFragment(std::string_view segment) {
  size_t hash = segment.rfind('#');
  if (hash == kNone || hash == 0 || hash + 1 == segment.size() || segment[hash - 1] == ' ' ||
      !IsFragmentSlug(segment.substr(hash + 1))) {
    return "";
  }
  return segment.substr(hash + 1);
}

}  // namespace internal

std::pair<std::string, std::string> BaseAndFragment(std::string_view segment) {
  std::string_view fragment = internal::StrictFragment(segment);
  if (fragment.empty()) return {std::string(segment), ""};
  return {std::string(segment.substr(0, segment.size() - fragment.size() - 1)),
          std::string(fragment)};
}

std::vector<Split> Splits(const std::vector<std::string>& segments) {
  std::vector<Split> out;
  if (segments.empty()) return out;
  std::string_view last = segments.back();
  for (size_t i = last.find('#'); i != kNone; i = last.find('#', i + 1)) {
    std::string_view fragment = base::TrimSpace(last.substr(i + 1));
    if (fragment.empty()) continue;
    if (i > 0 && last[i - 1] != ' ' && last[i - 1] != '\t') {
      Split s{segments, std::string(fragment)};
      s.base.back() = std::string(last.substr(0, i));
      out.push_back(std::move(s));
    } else if (i == 0 && segments.size() == 1) {
      out.push_back(Split{{}, std::string(fragment)});
    }
  }
  return out;
}

std::string ReplaceName(std::string_view inner, std::string_view name, std::string_view fragment) {
  InnerParts parts = SplitInner(inner);
  Cut cut = TargetAndTail(parts.target, fragment);
  std::string out;
  if (size_t at = cut.base.rfind(kChevron); at != kNone) {
    out = std::string(TrimRightSpaces(cut.base.substr(0, at))) + " \u203A ";
  } else if (size_t gt = cut.base.rfind('>'); gt != kNone) {
    out = std::string(TrimRightSpaces(cut.base.substr(0, gt))) + " \u203A ";
  } else if (size_t slash = cut.base.rfind('/'); slash != kNone) {
    out = std::string(TrimRightSpaces(cut.base.substr(0, slash))) + "/";
  }
  out += name;
  out += cut.tail;
  out += parts.alias;
  return out;
}

std::string ReplaceTarget(std::string_view inner, const std::vector<std::string>& segments,
                          std::string_view fragment) {
  InnerParts parts = SplitInner(inner);
  Cut cut = TargetAndTail(parts.target, fragment);
  bool chevrons = cut.base.find(kChevron) != kNone || cut.base.find('>') != kNone;
  std::string_view sep = chevrons ? " \u203A " : "/";
  std::string out;
  for (size_t i = 0; i < segments.size(); i++) {
    if (i > 0) out += sep;
    out += segments[i];
  }
  out += cut.tail;
  out += parts.alias;
  return out;
}

std::pair<std::string, bool> ReplaceFragment(std::string_view inner, std::string_view old_fragment,
                                             std::string_view new_fragment) {
  InnerParts parts = SplitInner(inner);
  std::optional<Cut> cut = CutFragment(parts.target, old_fragment);
  if (!cut || new_fragment.empty()) return {std::string(inner), false};
  std::string out(cut->base);
  out += '#';
  out += new_fragment;
  out += parts.alias;
  return {out, true};
}

}  // namespace tavry::wikilink
