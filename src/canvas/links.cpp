/*
 * Finds the links held by board elements and builds the edits that rewrite them. LinkRefs collects
 * references with code-point spans, ToLink turns one into a parsed wiki link, and RewriteOpsFor
 * takes references back and returns operations without changing the elements. The spans count
 * positions in the text as it stood when the references were made, so both calls need the same
 * texts. IsExternal keeps URLs in the link property out of the references.
 */
#include "canvas/links.h"

#include <algorithm>
#include <map>

#include "base/trim_space.h"
#include "base/utf8.h"

namespace tavry::canvas {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every "%" starts a two-digit hexadecimal escape.
bool EscapesWellFormed(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Both digits must lie inside the text: for "a%4" i is 1 and i + 2 equals the size, 3, so the
    // escape is cut short.
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

// A host with an optional port, as URL authorities allow it.
bool HostWellFormed(std::string_view host) {
  std::string_view port;
  // An address in brackets has colons of its own, so its port is looked for after the closing
  // bracket; elsewhere the last colon starts the port. An empty port passes, as in "h:".
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    port = rest.empty() ? rest : rest.substr(1);
  } else {
    size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    for (char c : host) {
      if (c == ' ' || c == '{' || c == '}' || c == '|' || c == '\\' || c == '^' || c == '`' ||
          c == '"' || c == '<' || c == '>') {
        return false;
      }
    }
  }
  return std::all_of(port.begin(), port.end(), IsAsciiDigit);
}

bool HasTextLabel(const Element& e) {
  if (e.kind == "text") return true;
  return (e.kind == "rect" || e.kind == "ellipse") &&
         (!e.Get("tx").empty() || !e.Get("wrap").empty());
}

// The code points of `s`, each as its bytes (an invalid byte stands alone).
std::vector<std::string_view> Characters(std::string_view s) {
  // The views point into the bytes of `s`, which must outlive them.
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    size_t w = base::DecodeRune(s, i).width;
    out.push_back(s.substr(i, w));
    i += w;
  }
  return out;
}

}  // namespace

bool IsExternal(std::string_view link) {
  std::string_view t = base::TrimSpace(link);
  if (t.empty() || t.starts_with("//")) return false;
  if (!IsAsciiLetter(t[0])) return false;
  // The first character was tested above, so the scan for the scheme's end starts at 1.
  // "Plan#Goals" stops at "#" instead of a colon and is not external.
  size_t colon = 1;
  while (colon < t.size() && (IsAsciiLetter(t[colon]) || IsAsciiDigit(t[colon]) ||
                              t[colon] == '+' || t[colon] == '-' || t[colon] == '.')) {
    ++colon;
  }
  if (colon >= t.size() || t[colon] != ':') return false;
  for (unsigned char c : t) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  std::string_view rest = t.substr(colon + 1);
  size_t hash = rest.find('#');
  if (!EscapesWellFormed(rest.substr(0, hash))) return false;
  if (hash != std::string_view::npos && !EscapesWellFormed(rest.substr(hash + 1))) return false;
  if (!rest.starts_with("//")) return true;
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  return HostWellFormed(authority);
}

wikilink::Link LinkRef::ToLink() const {
  wikilink::Link link;
  if (tag) {
    // A tag is not written in brackets, so the link is filled in by hand instead of parsed.
    link.inner = link.name = inner;
    link.segments = {"", inner};
    link.tag = true;
    return link;
  }
  std::vector<wikilink::Link> found = wikilink::Parse("[[" + inner + "]]");
  if (!found.empty()) return found.front();
  link.inner = inner;
  return link;
}

std::vector<LinkRef> LinkRefs(const std::vector<Element>& elements) {
  std::vector<LinkRef> out;
  for (const Element& e : Live(elements)) {
    std::string_view link = e.Get("link");
    if (!link.empty() && !IsExternal(link)) out.push_back(LinkRef{e.id, std::string(link)});
    if (!HasTextLabel(e)) continue;
    for (const wikilink::Link& l : wikilink::Parse(e.Get("tx"))) {
      out.push_back(LinkRef{e.id, l.inner, true, l.inner_start.value, l.inner_end.value, l.tag});
    }
  }
  return out;
}

std::vector<Op> RewriteOpsFor(const std::vector<Element>& elements,
                              const std::vector<LinkRef>& refs,
                              const std::function<std::string(const LinkRef&)>& rewrite) {
  std::map<std::string_view, const Element*> by_id;
  // Both maps view ids owned by the arguments. With a repeated id the last element wins.
  for (const Element& e : elements) by_id.insert_or_assign(e.id, &e);
  std::map<std::string_view, std::vector<const LinkRef*>> by_element;
  for (const LinkRef& r : refs) by_element[r.element].push_back(&r);

  std::vector<Op> ops;
  for (auto& [id, group] : by_element) {
    auto found = by_id.find(id);
    if (found == by_id.end()) continue;
    const Element& e = *found->second;
    Props props;
    std::vector<const LinkRef*> in_text;
    for (const LinkRef* r : group) {
      if (r->in_text) {
        in_text.push_back(r);
      } else {
        props.insert_or_assign("link", rewrite(*r));
      }
    }
    // Spans are replaced from the back so that the earlier ones keep their positions. In "see
    // [[Plan#Goals|the plan]] #next", replacing 6 to 25 by the six characters of "Plan 2" first
    // would move the tag from 28 to 15.
    std::stable_sort(in_text.begin(), in_text.end(),
                     [](const LinkRef* a, const LinkRef* b) { return a->start > b->start; });
    std::vector<std::string_view> chars = Characters(e.Get("tx"));
    std::vector<std::string> replacements;  // keeps the rewritten texts that `chars` views
    // One slot per reference rules out a reallocation, which could move the bytes of short strings
    // and leave the views in `chars` dangling.
    replacements.reserve(in_text.size());
    bool replaced = false;
    for (const LinkRef* r : in_text) {
      if (r->start < 0 || r->start > r->end || r->end > static_cast<int64_t>(chars.size()))
        continue;
      replacements.push_back(rewrite(*r));
      std::vector<std::string_view> with = Characters(replacements.back());
      chars.erase(chars.begin() + r->start, chars.begin() + r->end);
      chars.insert(chars.begin() + r->start, with.begin(), with.end());
      replaced = true;
    }
    if (replaced) {
      std::string tx;
      for (std::string_view c : chars) tx += c;
      props.insert_or_assign("tx", std::move(tx));
      // Emptied in the same operation, so a value set for the old text does not stay beside the
      // new one.
      props.insert_or_assign("wrap", "");
    }
    // An element whose references were passed over gets no operation. A rewrite that returns the
    // same text still counts as a change.
    if (props.empty()) continue;
    Op op;
    op.op = "set";
    op.id = std::string(id);
    op.props = std::move(props);
    ops.push_back(std::move(op));
  }
  return ops;
}

}  // namespace tavry::canvas
