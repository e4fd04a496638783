// Text made safe to stand in HTML or XML markup, both between tags and inside a quoted attribute:
// '&', '<', '>', '"' and '\'' become character references; every other byte, UTF-8 included, is
// kept as it is.
//
//   HtmlEscape("a < \"b\"")   // "a &lt; &#34;b&#34;"
#ifndef TAVRY_BASE_HTML_ESCAPE_H_
#define TAVRY_BASE_HTML_ESCAPE_H_

#include <string>
#include <string_view>

namespace tavry::base {

std::string HtmlEscape(std::string_view text);

}  // namespace tavry::base

#endif  // TAVRY_BASE_HTML_ESCAPE_H_
