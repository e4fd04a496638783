// The link-target patterns of attachments, shared by the conversions and the sweep.
#ifndef TAVRY_VAULT_INTERNAL_ASSET_PATTERNS_H_
#define TAVRY_VAULT_INTERNAL_ASSET_PATTERNS_H_

#include <re2/re2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/assets.h"

namespace tavry::vault::internal {

// Percent-decoding of a URL path segment ("+" stays); nullopt for a malformed escape.
std::optional<std::string> PathUnescape(std::string_view s);

// `\]\(([^)\s]+)`: the target of a Markdown link or embed.
const RE2& MarkdownTarget();
// `href="([^"]*)"`: an SVG reference, plain or "xlink:href".
const RE2& SvgTarget();

// Where a pattern's first group stands in the text.
struct TargetMatch {
  size_t start;
  size_t size;
};

std::vector<TargetMatch> Matches(std::string_view text, const RE2& re);
// Markdown matches, then SVG ones, each in text order.
std::vector<TargetMatch> AllTargets(std::string_view text, TargetPatterns patterns);
// The text with each target that `f` rewrites replaced (the brackets and quotes kept); targets of
// both patterns in the order they start, one that begins inside an earlier replacement skipped.
std::string RewriteTargets(std::string_view text,
                           const std::function<std::optional<std::string>(std::string_view)>& f);

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_ASSET_PATTERNS_H_
