// How a text that a node sent (the body of a refused handshake, a reply's `Err`) appears in an
// error or a log line: quoted, and cut so that a node cannot fill the log.
#ifndef TAVRY_WSCONN_NODE_TEXT_H_
#define TAVRY_WSCONN_NODE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tavry::wsconn {

inline constexpr size_t kMaxShownNodeText = 1024;

// base::Quote of the first kMaxShownNodeText bytes of `text` (fewer where that would cut a
// UTF-8 sequence), with "..." after the closing quote when something was cut.
std::string QuoteNodeText(std::string_view text);

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_NODE_TEXT_H_
