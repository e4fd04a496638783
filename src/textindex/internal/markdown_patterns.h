// The line patterns that plain text and snippets recognise in Markdown, compiled once.
#ifndef TAVRY_TEXTINDEX_INTERNAL_MARKDOWN_PATTERNS_H_
#define TAVRY_TEXTINDEX_INTERNAL_MARKDOWN_PATTERNS_H_

#include <re2/re2.h>

namespace tavry::textindex::internal {

// Constructing the struct compiles every pattern, so it is meant to be shared through Patterns().
struct MarkdownPatterns {
  RE2 fence{R"(^[ \t]*(?:```|~~~))"};
  // The blank after # is required, so "#hashtag" is not a title.
  RE2 title{R"(^[ \t]*#[ \t]+\S)"};
  // The outer repetition takes nested markers in one match, as in "> - quoted".
  RE2 block_markers{R"(^[ \t]*(?:#{1,6}[ \t]+|[-*+][ \t]+|\d+[.)][ \t]+|>[ \t]?)+)"};
  RE2 task_box{R"(^\[[ xX]\][ \t]+)"};
  RE2 html_comment{R"(<!--.*?-->)"};
  RE2 html_tag{R"(</?[A-Za-z][A-Za-z0-9-]*(?:\s[^<>]*)?/?>)"};
  RE2 image{R"(!\[([^\]]*)\]\([^)]*\))"};
  RE2 link{R"(\[([^\]]*)\]\([^)]*\))"};
  // Excluding brackets keeps a match from running across two links.
  RE2 wikilink{R"(\[\[([^\[\]]+?)\]\])"};
  RE2 emphasis{R"((?:\*\*|__|~~|\*|`))"};
  RE2 list_item{R"(^([ \t]*)([-*+]|\d+[.)])[ \t]+)"};
};

const MarkdownPatterns& Patterns();

}  // namespace tavry::textindex::internal

#endif  // TAVRY_TEXTINDEX_INTERNAL_MARKDOWN_PATTERNS_H_
