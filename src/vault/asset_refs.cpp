/*
 * Finds link targets in note text and converts them between relative paths under "assets" and
 * asset references. Two patterns report each target as an offset and size into the text; a target
 * is then resolved or parsed, and RewriteTargets splices in what its callback returns, leaving all
 * other bytes alone. PathsToRefs runs a pass for targets with blanks before the pattern pass,
 * while RefsToPaths needs only the latter. The disk is not touched here: callers supply the
 * lookups between paths and identifiers.
 */
#include <re2/re2.h>

#include <algorithm>
#include <unordered_set>

#include "base/hex_digit.h"
#include "base/path.h"
#include "base/trim_space.h"
#include "notefile/notefile.h"
#include "vault/assets.h"
#include "vault/internal/asset_patterns.h"

namespace tavry::vault {
namespace {

// Expects a cleaned path, because only the start is compared. The slash keeps a sibling such as
// "assets2/x.png" out.
bool UnderAssets(const std::string& p) { return p == "assets" || p.starts_with("assets/"); }

std::string ExtOf(std::string_view path) { return std::string(notefile::Ext(path)); }

}  // namespace

std::optional<std::string> ParseAssetRef(std::string_view text) {
  static const RE2 kRef(std::string("^")
                            .append(RE2::QuoteMeta(std::string(kAssetRefPrefix)))
                            .append(R"(([0-9a-f]{64})(\.[A-Za-z0-9]{1,8})?$)"));
  std::string id;
  // Only the first group is asked for, so an extension must fit the pattern but is then dropped.
  if (!RE2::FullMatch(re2::StringPiece(text.data(), text.size()), kRef, &id)) return std::nullopt;
  return id;
}

std::string NormalizeRefExt(std::string_view ext) {
  if (!ext.empty() && ext[0] == '.') ext.remove_prefix(1);
  // The same limit of 8 as in the pattern of ParseAssetRef, so an extension that passes here can
  // be parsed back.
  if (ext.empty() || ext.size() > 8) return "";
  for (char c : ext) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return "";
  }
  return std::string(".").append(ext);
}

// `id` is not checked: it must be 64 lowercase hex digits or ParseAssetRef will not read the
// result. An unfit extension is left out, and the reference stays valid without it.
std::string FormatAssetRef(std::string_view id, std::string_view ext) {
  return std::string(kAssetRefPrefix) + std::string(id) + NormalizeRefExt(ext);
}

std::string EscapeAssetTarget(std::string_view target) {
  // A blank or ")" would end a Markdown target early and a quote would end an href. "%" is in the
  // set so that PathUnescape gives back a name that holds a literal "%20".
  static constexpr std::string_view kEscaped = "\t\n\r ()%<>\"";
  if (target.find_first_of(kEscaped) == std::string_view::npos) return std::string(target);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : target) {
    if (kEscaped.find(c) == std::string_view::npos) {
      out += c;
      continue;
    }
    out += '%';
    // High half first: a space is 0x20 and becomes "%20", "(" is 0x28 and becomes "%28".
    out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
    out += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

std::string RelativeAssetPath(std::string_view note, std::string_view asset) {
  size_t slash = note.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? "" : note.substr(0, slash);
  if (folder.empty() || folder == "." || folder == "/") return std::string(asset);
  std::string out;
  // One level more than there are slashes: for "a/b/n.md" the folder "a/b" has one slash, so "../"
  // is added twice.
  for (size_t i = 0, levels = std::count(folder.begin(), folder.end(), '/') + 1; i < levels; i++)
    out += "../";
  return out + std::string(asset);
}

std::string ResolveAssetRef(std::string_view note, std::string_view target) {
  std::string_view t = base::TrimSpace(target);
  if (t.empty() || t.find("://") != std::string_view::npos || t.starts_with("data:")) return "";
  // A name with a stray "%", such as "100%.png", does not decode and is taken literally.
  std::string decoded = internal::PathUnescape(t).value_or(std::string(t));
  std::string joined = base::JoinPath(base::DirPath(note), decoded);
  if (UnderAssets(joined)) return joined;
  // Second reading, from the vault's top: in "Projects/plan.md" the target "assets/x.png" first
  // joins to "Projects/assets/x.png", which is not under "assets", and then matches as written.
  std::string alone = base::CleanPath(decoded);
  if (UnderAssets(alone)) return alone;
  return "";
}

namespace internal {

// One malformed escape fails the whole string, so a caller never gets a half-decoded name. "+" is
// not turned into a space.
std::optional<std::string> PathUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // -1 stands for a digit past the end as well as for a character that is not hex, so "%4" at
    // the end fails like "%zz".
    int hi = i + 1 < s.size() ? base::HexDigitValue(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? base::HexDigitValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

const RE2& MarkdownTarget() {
  // The capture ends at the first blank or ")", which leaves a title out: "](a.png 'title')" gives
  // "a.png". An empty target does not match.
  static const RE2 re(R"(\]\(([^)\s]+))");
  return re;
}

const RE2& SvgTarget() {
  // "xlink:href" is found through its "href": an optional prefix in front of the literal would
  // cost the search its fast scan for "href", several times slower over a long note.
  static const RE2 re(R"re(href="([^"]*)")re");
  return re;
}

std::vector<TargetMatch> Matches(std::string_view text, const RE2& re) {
  std::vector<TargetMatch> out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece group;
  while (RE2::FindAndConsume(&input, re, &group)) {
    // `group` points into `text`, so the pointer difference is the offset. `text` must therefore
    // outlive the loop, and an empty href gives size 0.
    out.push_back(TargetMatch{static_cast<size_t>(group.data() - text.data()), group.size()});
  }
  return out;
}

std::vector<TargetMatch> AllTargets(std::string_view text, TargetPatterns patterns) {
  // All Markdown targets come before the SVG ones, so the list as a whole is not in text order.
  std::vector<TargetMatch> out = Matches(text, MarkdownTarget());
  if (patterns == TargetPatterns::kMarkdownAndSvg) {
    std::vector<TargetMatch> svg = Matches(text, SvgTarget());
    out.insert(out.end(), svg.begin(), svg.end());
  }
  return out;
}

std::string RewriteTargets(std::string_view text,
                           const std::function<std::optional<std::string>(std::string_view)>& f) {
  std::vector<TargetMatch> all = AllTargets(text, TargetPatterns::kMarkdownAndSvg);
  // The splice below only moves forward, so it needs the two patterns' matches merged by position.
  std::stable_sort(all.begin(), all.end(),
                   [](const TargetMatch& a, const TargetMatch& b) { return a.start < b.start; });
  std::string out;
  size_t copied = 0;
  bool replaced = false;
  for (const TargetMatch& m : all) {
    // The patterns can overlap: in '](href="a")' the Markdown target starts at 2 and the href's at
    // 8. Once the first is replaced, `copied` is 10 and the second is skipped; had `f` declined
    // the first, the second would still be tried.
    if (m.start < copied) continue;
    auto replacement = f(text.substr(m.start, m.size));
    if (!replacement) continue;
    out.append(text.substr(copied, m.start - copied));
    out += *replacement;
    copied = m.start + m.size;
    replaced = true;
  }
  if (!replaced) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace internal

namespace {

// Targets with blanks, which the Markdown pattern cannot capture: at each ")" on the line after a
// "](", the text between them, tried up to the last fitting ")" ('my file (1).png').
std::string LegacyPathsToRefs(std::string_view text, std::string_view note, const IdOfPath& id_of) {
  if (text.find("](") == std::string_view::npos) return std::string(text);
  std::string out;
  size_t copied = 0;
  size_t open = text.find("](");
  while (open != std::string_view::npos) {
    size_t start = open + 2;
    size_t line_end = text.find('\n', start);
    if (line_end == std::string_view::npos) line_end = text.size();
    size_t next = start;
    for (size_t close = text.find(')', start); close != std::string_view::npos && close < line_end;
         close = text.find(')', close + 1)) {
      std::string_view candidate = text.substr(start, close - start);
      // Without a blank the pattern pass can capture the target itself, so it is left to that
      // pass.
      if (candidate.find_first_of(" \t") == std::string_view::npos) break;
      std::string asset = ResolveAssetRef(note, candidate);
      std::optional<std::string> id = asset.empty() ? std::nullopt : id_of(asset);
      // For 'my file (1).png' the first ")" gives 'my file (1', which normally has no identifier,
      // so the next ")" is tried.
      if (!id) continue;
      out.append(text.substr(copied, start - copied));
      out += FormatAssetRef(*id, ExtOf(asset));
      copied = close;
      next = close;
      break;
    }
    // After a replacement the search goes on from its ")"; otherwise from just behind this "](",
    // so a later link on the same line is still found.
    open = text.find("](", next);
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string PathsToRefs(std::string_view text, std::string_view note, const IdOfPath& id_of) {
  // Must run first: the pattern would cut "assets/a b.png" to "assets/a" and could replace that
  // part alone.
  std::string legacy = LegacyPathsToRefs(text, note, id_of);
  return internal::RewriteTargets(legacy,
                                  [&](std::string_view target) -> std::optional<std::string> {
                                    // References, including those the first pass just made, are
                                    // left alone. In a note that itself lies under "assets" they
                                    // would otherwise resolve as file names there.
                                    if (ParseAssetRef(target)) return std::nullopt;
                                    std::string asset = ResolveAssetRef(note, target);
                                    if (asset.empty()) return std::nullopt;
                                    auto id = id_of(asset);
                                    if (!id) return std::nullopt;
                                    return FormatAssetRef(*id, ExtOf(asset));
                                  });
}

std::string RefsToPaths(std::string_view text, std::string_view note, const PathOfId& path_of) {
  return internal::RewriteTargets(text, [&](std::string_view target) -> std::optional<std::string> {
    auto id = ParseAssetRef(target);
    if (!id) return std::nullopt;
    auto path = path_of(*id);
    if (!path) return std::nullopt;
    // Escaping comes last, on the finished path, so that the pattern captures it whole when the
    // file is read back.
    return EscapeAssetTarget(RelativeAssetPath(note, *path));
  });
}

namespace {

// Appends `item` unless it was appended before; a set beside the list keeps a note with tens of
// thousands of links from comparing each with every other.
void AddOnce(std::vector<std::string>& out, std::unordered_set<std::string>& seen,
             std::string item) {
  // `insert` copies the item, so it is still intact for the move into the list.
  if (seen.insert(item).second) out.push_back(std::move(item));
}

}  // namespace

std::vector<std::string> TargetsIn(std::string_view text, TargetPatterns patterns) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& m : internal::AllTargets(text, patterns)) {
    AddOnce(out, seen, std::string(text.substr(m.start, m.size)));
  }
  return out;
}

std::vector<std::string> PathsIn(std::string_view text, std::string_view note,
                                 TargetPatterns patterns) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& m : internal::AllTargets(text, patterns)) {
    // Duplicates are judged after resolving: in "notes/n.md", "assets/a.png" and "../assets/a.png"
    // count as one path.
    std::string asset = ResolveAssetRef(note, text.substr(m.start, m.size));
    if (!asset.empty()) AddOnce(out, seen, std::move(asset));
  }
  return out;
}

}  // namespace tavry::vault
