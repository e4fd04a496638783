#include "app/sanitize.h"

#include <absl/container/flat_hash_map.h>
#include <re2/re2.h>

#include <optional>
#include <vector>

#include "base/log.h"
#include "base/trim_space.h"
#include "base/utf8.h"

namespace tavry::app {
namespace {

bool HiddenRune(char32_t r) {
  return r == 0x061C || r == 0x200B || r == 0x200E || r == 0x200F || (r >= 0x202A && r <= 0x202E) ||
         r == 0x2060 || (r >= 0x2066 && r <= 0x2069) || r == 0xFEFF ||
         (r >= 0xE0000 && r <= 0xE007F);
}

// Drops the hidden characters and writes every invalid byte as U+FFFD.
std::string DropHidden(std::string_view text, Sanitized& counts) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t ascii = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    out.append(text.substr(ascii, i - ascii));
    if (i == text.size()) break;
    const base::DecodedRune d = base::DecodeRune(text, i);
    if (HiddenRune(d.rune)) {
      ++counts.hidden;
    } else if (d.rune == 0xFFFD) {
      base::AppendRune(out, 0xFFFD);
    } else {
      out.append(text.substr(i, d.width));
    }
    i += d.width;
  }
  return out;
}

bool HexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool HostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(".-_~!$&'()*+,;=%[]:").find(c) != std::string_view::npos;
}

// The host (with its port) of an http(s) address, as a URL parser reads it; nothing when the
// address has a malformed escape, host or port, or an empty host.
std::optional<std::string_view> HostOf(std::string_view address) {
  for (size_t i = 0; i < address.size(); ++i) {
    if (address[i] == '%' &&
        (i + 2 >= address.size() || !HexDigit(address[i + 1]) || !HexDigit(address[i + 2]))) {
      return std::nullopt;
    }
  }
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view authority = address.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    if (!HostChar(c)) return std::nullopt;
  }
  std::string_view port;
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    port = authority.substr(colon + 1);
  }
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return authority;
}

// A replacement for one match: its text, and how far past the match it reaches.
struct Made {
  std::string text;
  size_t end = 0;  // 0: the end of the match
};

// Every match of `re` in `text` replaced by what `replace` makes of its groups (given the end of
// the match), or left as it is when `replace` gives nothing.
template <typename Replace>
std::string ReplaceEach(const std::string& text, const RE2& re, Replace replace) {
  constexpr int kMaxGroups = 4;
  re2::StringPiece groups[kMaxGroups];
  const int n = std::min(re.NumberOfCapturingGroups() + 1, kMaxGroups);
  std::string out;
  bool replaced = false;
  size_t done = 0;
  size_t pos = 0;
  while (pos <= text.size() && re.Match(text, pos, text.size(), RE2::UNANCHORED, groups, n)) {
    const size_t start = static_cast<size_t>(groups[0].data() - text.data());
    size_t end = start + groups[0].size();
    if (std::optional<Made> made = replace(groups, end)) {
      if (!replaced) out.reserve(text.size() + 64);
      replaced = true;
      out.append(text, done, start - done);
      // A "!" just before the plain link would make it an image again.
      if (!out.empty() && out.back() == '!' && made->text.starts_with('[')) out += ' ';
      out += made->text;
      if (made->end > end) end = made->end;
      done = end;
    }
    pos = end > start ? end : start + 1;
  }
  if (!replaced) return text;
  out.append(text, done, std::string::npos);
  return out;
}

std::string_view View(const re2::StringPiece& piece) { return {piece.data(), piece.size()}; }

// "![", an alternative text and its "]", the text as Markdown reads it: backslash escapes (so
// "\]" closes nothing), line breaks within the paragraph, and one level of balanced brackets, as
// ![a [b] c](address) is an image too.
std::string ImageOpening() {
  const std::string c = R"re((?:\\[^\n]|\\?\n[ \t]*(?:\\[^\n]|[^\s\]\\])|[^\]\n\\]))re";
  return R"re(!\[((?:\[)re" + c + R"re(*\]|)re" + c + R"re()*)\])re";
}

const RE2& InlineImage() {
  static const RE2 re(ImageOpening() +
                      R"re(\(\s*<?((?i:https?)://[^)\s>]+)>?(?:\s*"[^"\n]*")?\s*\))re");
  return re;
}

const RE2& ReferenceDefinition() {
  static const RE2 re(
      R"re((?m)^[ \t]{0,3}\[((?:\\[^\n]|[^\]\n\\])+)\]:[ \t]*<?((?i:https?)://[^\s>]+))re");
  return re;
}

const RE2& ReferenceImage() {
  static const RE2 re(ImageOpening() + R"re((?:\[((?:\\[^\n]|[^\]\n\\])*)\])?)re");
  return re;
}

const RE2& StartTag() {
  static const RE2 re(R"re(<([A-Za-z][A-Za-z0-9:-]*)\b[^>]*>)re");
  return re;
}

const RE2& EndTag() {
  static const RE2 re(R"re((?i)\s*</(?:iframe|object|video|audio)>)re");
  return re;
}

const RE2& SourceAttribute() {
  static const RE2 re(R"re((?i)\b(?:src|data|poster)\s*=\s*['"]?(https?://[^'"\s>]+))re");
  return re;
}

const RE2& HrefAttribute() {
  static const RE2 re(R"re((?i)\bhref\s*=\s*['"]?(https?://[^'"\s>]+))re");
  return re;
}

const RE2& SrcsetAttribute() {
  static const RE2 re(R"re((?i)\bsrcset\s*=\s*("[^"]*"|'[^']*'|[^\s>]*))re");
  return re;
}

const RE2& RemoteAddress() {
  static const RE2 re(R"re((?i)(https?://[^\s,'"]+))re");
  return re;
}

const RE2& StyleURL() {
  static const RE2 re(R"re((?i)url\(\s*['"]?(https?://[^'"\s)]+)['"]?\s*\))re");
  return re;
}

// A reference label as Markdown matches it: case folded (ASCII) and white space collapsed.
std::string LabelKey(std::string_view label) {
  std::string key;
  bool space = false;
  for (char c : base::TrimSpace(label)) {
    if (c == ' ' || c == '\t' || c == '\n') {
      space = true;
      continue;
    }
    if (space) key += ' ';
    space = false;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

std::string InlineImages(const std::string& text, Sanitized& counts) {
  if (text.find("![") == std::string::npos) return text;
  return ReplaceEach(text, InlineImage(),
                     [&](const re2::StringPiece* g, size_t) -> std::optional<Made> {
                       ++counts.resources;
                       return Made{InertLink("image", View(g[1]), View(g[2]))};
                     });
}

// Images that name their address through a reference definition elsewhere in the text.
std::string ReferenceImages(const std::string& text, Sanitized& counts) {
  if (text.find("![") == std::string::npos || text.find("]:") == std::string::npos) return text;
  absl::flat_hash_map<std::string, std::string> remote;
  re2::StringPiece input(text);
  re2::StringPiece label, address;
  while (RE2::FindAndConsume(&input, ReferenceDefinition(), &label, &address)) {
    remote.try_emplace(LabelKey(View(label)), View(address));
  }
  if (remote.empty()) return text;
  return ReplaceEach(
      text, ReferenceImage(), [&](const re2::StringPiece* g, size_t end) -> std::optional<Made> {
        const bool full = g[2].data() != nullptr;
        // An inline image whose address is not remote was left by the pass before.
        if (!full && end < text.size() && text[end] == '(') return std::nullopt;
        auto it = remote.find(LabelKey(full && !g[2].empty() ? View(g[2]) : View(g[1])));
        if (it == remote.end()) return std::nullopt;
        ++counts.resources;
        return Made{InertLink("image", View(g[1]), it->second)};
      });
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool AnyOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (EqualFold(name, n)) return true;
  }
  return false;
}

// The remote address an element's start tag loads, "" for none.
std::string_view LoadedAddress(std::string_view name, std::string_view tag) {
  re2::StringPiece address;
  if (RE2::PartialMatch(tag, SourceAttribute(), &address)) return View(address);
  if (AnyOf(name, {"link", "image"}) && RE2::PartialMatch(tag, HrefAttribute(), &address)) {
    return View(address);
  }
  re2::StringPiece set;
  if (RE2::PartialMatch(tag, SrcsetAttribute(), &set) &&
      RE2::PartialMatch(set, RemoteAddress(), &address)) {
    return View(address);
  }
  return {};
}

// A start tag without its remote url() values, each named after the tag.
std::optional<std::string> WithoutStyleURLs(std::string_view tag, Sanitized& counts) {
  std::string links;
  std::string cut = ReplaceEach(std::string(tag), StyleURL(),
                                [&](const re2::StringPiece* g, size_t) -> std::optional<Made> {
                                  ++counts.resources;
                                  links += InertLink("image", "", View(g[1]));
                                  return Made{"none"};
                                });
  if (links.empty()) return std::nullopt;
  return cut + links;
}

// The end of one end tag of an element that holds fallback content, right after `from` (blanks
// between allowed); 0 when there is none.
size_t EndTagAfter(const std::string& text, size_t from) {
  re2::StringPiece found;
  if (!EndTag().Match(text, from, text.size(), RE2::ANCHOR_START, &found, 1)) return 0;
  return from + found.size();
}

bool MentionsURL(std::string_view tag) {
  for (size_t at = tag.find('('); at != std::string_view::npos; at = tag.find('(', at + 1)) {
    if (at >= 3 && EqualFold(tag.substr(at - 3, 3), "url")) return true;
  }
  return false;
}

std::string HTMLResources(const std::string& text, Sanitized& counts) {
  if (text.find('<') == std::string::npos) return text;
  return ReplaceEach(
      text, StartTag(), [&](const re2::StringPiece* g, size_t end) -> std::optional<Made> {
        const std::string_view name = View(g[1]);
        const std::string_view tag = View(g[0]);
        if (AnyOf(name, {"img", "iframe", "embed", "object", "video", "audio", "source", "link",
                         "image"})) {
          if (std::string_view address = LoadedAddress(name, tag); !address.empty()) {
            ++counts.resources;
            const bool image = AnyOf(name, {"img", "image"});
            return Made{InertLink(image ? "image" : "embed", "", address), EndTagAfter(text, end)};
          }
        }
        if (!MentionsURL(tag)) return std::nullopt;
        std::optional<std::string> cut = WithoutStyleURLs(tag, counts);
        if (!cut) return std::nullopt;
        return Made{*std::move(cut)};
      });
}

// The last resort when the passes do not settle: every "<" and "![" written so that no tag or
// image opens, which no later cleaning changes.
std::string WithoutMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      out += "&lt;";
      continue;
    }
    out += text[i];
    if (text[i] == '!' && i + 1 < text.size() && text[i + 1] == '[') out += '\\';
  }
  return out;
}

}  // namespace

std::string InertLink(std::string_view kind, std::string_view alt, std::string_view address) {
  std::optional<std::string_view> host = HostOf(address);
  std::string text(kind);
  text += " from ";
  text += host ? *host : address;
  if (std::string_view trimmed = base::TrimSpace(alt); !trimmed.empty()) {
    text += ": ";
    text += trimmed;
  }
  // The text is copied from the agent's, so it may hold a tag; written as "&lt;" it still reads
  // as "<" but opens none, and no pass can find an element, an image or a url() in it again.
  std::string link = "[";
  for (char c : text) {
    if (c == '[') {
      link += '(';
    } else if (c == ']') {
      link += ')';
    } else if (c == '<') {
      link += "&lt;";
    } else {
      link += c;
    }
  }
  link += "](";
  // Brackets in the address are written percent-encoded: an address runs to the next blank, so it
  // may hold "![label]" or "<iframe", which would make markup again on the next pass, and a ")"
  // would end the link early.
  for (char c : address) {
    if (std::string_view("[]()<>").find(c) == std::string_view::npos) {
      link += c;
    } else {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      link += '%';
      link += kHex[static_cast<unsigned char>(c) >> 4];
      link += kHex[c & 0xF];
    }
  }
  link += ")";
  return link;
}

std::pair<std::string, Sanitized> SanitizeAgentText(std::string_view text) {
  // What a pass writes back forms no markup of its own, but its plain link may close an image that
  // an earlier "![" opened, so passes repeat until one replaces nothing; cleaning clean text must
  // change nothing. Two passes settle every text; the limit only guards against a fault.
  constexpr int kMaxPasses = 16;
  Sanitized counts;
  std::string out = DropHidden(text, counts);
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const int64_t before = counts.resources;
    out = InlineImages(out, counts);
    out = ReferenceImages(out, counts);
    out = HTMLResources(out, counts);
    if (counts.resources == before) return {std::move(out), counts};
  }
  base::Logf("[agent] text still formed pictures or embeds after {} cleaning passes", kMaxPasses);
  return {WithoutMarkup(out), counts};
}

}  // namespace tavry::app
