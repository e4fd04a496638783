/*
 * The text is copied with each CRLF turned into LF, split into line views and walked once with a
 * single index: to the fatal line, through the message to a trace header, then through the trace
 * to a blank line. The views point into that copy, so it must stay alive and unchanged until both
 * results are built.
 */
#include "telemetry/crash_text.h"

#include <vector>

#include "base/trim_space.h"

namespace tavry::telemetry {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool IsFatalLine(std::string_view l) {
  return StartsWith(l, "panic: ") || StartsWith(l, "fatal error: ") ||
         (StartsWith(l, "runtime: ") && l.find("fatal") != std::string_view::npos);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    size_t nl = text.find('\n');
    // Without a newline nl is npos and substr takes the rest, so "a\n" gives "a" and an empty last
    // line.
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

bool IsTraceHeader(std::string_view line) {
  // The prefix test must come first: it proves the line non-empty, as back() requires.
  return StartsWith(line, kTraceHeaderStart) && line.back() == ':';
}

ParsedCrash ParseCrash(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    joined += text[i];
  }
  std::vector<std::string_view> lines = Lines(joined);
  size_t i = 0;
  while (i < lines.size() && !IsFatalLine(lines[i])) ++i;
  ParsedCrash out;
  if (i == lines.size()) return out;
  std::string message(lines[i]);
  for (++i; i < lines.size() && !IsTraceHeader(lines[i]); ++i) {
    if (base::TrimSpace(lines[i]).empty() || StartsWith(lines[i], "[signal")) continue;
    message += '\n';
    message += lines[i];
  }
  std::string stack;
  // Without a header i is already lines.size(), so the stack stays empty.
  for (size_t j = i; j < lines.size() && !base::TrimSpace(lines[j]).empty(); ++j) {
    if (j > i) stack += '\n';
    stack += lines[j];
  }
  out.message = std::string(base::TrimSpace(message));
  out.stack = std::move(stack);
  out.found = true;
  return out;
}

}  // namespace tavry::telemetry
