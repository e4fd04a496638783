#include "cli/yaml_server.h"

#include <yaml.h>

#include <cstdio>
#include <optional>

#include "base/utf8.h"

namespace tavry::cli {
namespace {

// The text libyaml's events point into: marks count code points, not bytes.
struct Mark {
  size_t index = 0;   // in code points
  size_t column = 0;  // in code points
};

// The events of a text, one at a time.
class Events {
 public:
  explicit Events(std::string_view text) {
    yaml_parser_initialize(&parser_);
    // Forced, so that marks count the code points of these very bytes; UTF-16 is not read.
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Events() {
    if (held_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  // The next event, valid until the next call. Asking past the stream's end is an error, so no
  // walk goes on for ever.
  base::Result<const yaml_event_t*> Next() {
    if (ended_) {
      return base::Error::New(
          "the YAML could not be read (it ends early); add the tavry server "
          "yourself");
    }
    if (held_) yaml_event_delete(&event_);
    held_ = false;
    if (yaml_parser_parse(&parser_, &event_) == 0) return Problem();
    held_ = true;
    ended_ = event_.type == YAML_STREAM_END_EVENT || event_.type == YAML_NO_EVENT;
    return &event_;
  }
  bool ended() const { return ended_; }

 private:
  base::Error Problem() const {
    std::string text = "the YAML could not be read (yaml: line " +
                       std::to_string(parser_.problem_mark.line + 1) + ": ";
    if (parser_.context != nullptr) text += std::string(parser_.context) + ": ";
    text += parser_.problem != nullptr ? parser_.problem : "unreadable";
    return base::Error::New(text + "); add the tavry server yourself");
  }

  yaml_parser_t parser_;
  yaml_event_t event_;
  bool held_ = false;
  bool ended_ = false;
};

Mark StartOf(const yaml_event_t& e) { return {e.start_mark.index, e.start_mark.column}; }
Mark EndOf(const yaml_event_t& e) { return {e.end_mark.index, e.end_mark.column}; }

bool IsBlockMapping(const yaml_event_t& e) {
  return e.type == YAML_MAPPING_START_EVENT &&
         e.data.mapping_start.style != YAML_FLOW_MAPPING_STYLE;
}

bool IsFlowEnd(const yaml_event_t& e) {
  return e.type == YAML_SCALAR_EVENT || e.type == YAML_ALIAS_EVENT ||
         (e.type == YAML_MAPPING_END_EVENT && e.end_mark.index > e.start_mark.index) ||
         (e.type == YAML_SEQUENCE_END_EVENT && e.end_mark.index > e.start_mark.index);
}

std::string_view ScalarOf(const yaml_event_t& e) {
  if (e.type != YAML_SCALAR_EVENT) return {};
  return {reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length};
}

// An empty plain scalar without tag or anchor: what an empty document holds.
bool IsNull(const yaml_event_t& e) {
  return e.type == YAML_SCALAR_EVENT && e.data.scalar.length == 0 &&
         e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && e.data.scalar.tag == nullptr &&
         e.data.scalar.anchor == nullptr;
}

// The blanks that stand right before byte `at`: a key's indentation (a byte order mark before
// the first key is no part of it).
size_t BlanksBefore(std::string_view text, size_t at) {
  size_t n = 0;
  while (n < at && text[at - n - 1] == ' ') ++n;
  return n;
}

// A walk over one block mapping's entries: the indentation of its keys and where its content
// ends. Block collections end at the next token, which may lie past comments that belong to what
// follows, so only the ends of scalars, aliases and flow collections count.
struct Walk {
  // `start`: the mapping's start event, which ends where its first key (or "?") begins.
  Walk(Events& events, std::string_view text, const yaml_event_t& start)
      : events(events),
        last(StartOf(start)),
        column(BlanksBefore(text, base::ByteOfRune(text, start.end_mark.index))) {}

  Events& events;
  Mark last;
  size_t column;

  // Consumes the node whose first event is `first` (already read).
  base::Result<void> Skip(const yaml_event_t& first) {
    size_t depth = 0;
    const yaml_event_t* e = &first;
    for (;;) {
      if (IsFlowEnd(*e)) last = EndOf(*e);
      if (e->type == YAML_MAPPING_START_EVENT || e->type == YAML_SEQUENCE_START_EVENT) ++depth;
      if (e->type == YAML_MAPPING_END_EVENT || e->type == YAML_SEQUENCE_END_EVENT) --depth;
      if (depth == 0) return {};
      TAVRY_ASSIGN_OR_RETURN(e, events.Next());
    }
  }

  // The next key of the mapping, or null at its end.
  base::Result<const yaml_event_t*> Key() {
    TAVRY_ASSIGN_OR_RETURN(const yaml_event_t* e, events.Next());
    if (e->type == YAML_MAPPING_END_EVENT) return static_cast<const yaml_event_t*>(nullptr);
    return e;
  }
};

// The end of the line break at or after byte `at` (any YAML reads as one: CR LF, LF, CR, NEL, LS,
// PS), or npos. `first` is set to where the break begins.
size_t NextBreak(std::string_view text, size_t at, size_t* first = nullptr) {
  static constexpr std::string_view kStarts("\r\n\xC2\xE2", 4);
  for (size_t i = text.find_first_of(kStarts, at); i != std::string_view::npos;
       i = text.find_first_of(kStarts, i + 1)) {
    if (first != nullptr) *first = i;
    std::string_view rest = text.substr(i);
    if (rest.starts_with("\r\n")) return i + 2;
    if (rest[0] == '\r' || rest[0] == '\n') return i + 1;
    if (rest.starts_with("\xC2\x85")) return i + 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return i + 3;
  }
  return std::string_view::npos;
}

bool EndsWithBreak(std::string_view text) {
  for (std::string_view b : {"\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    if (text.ends_with(b)) return true;
  }
  return false;
}

// The text's own line break, from its first line; LF for a text of one line.
std::string LineEnd(std::string_view text) {
  size_t first = 0;
  size_t end = NextBreak(text, 0, &first);
  return end == std::string_view::npos ? "\n" : std::string(text.substr(first, end - first));
}

// Puts `lines` in at the start of the line after `mark` (or at `mark` when it begins a line).
std::string InsertAfter(std::string_view text, Mark mark, std::string_view lines,
                        const std::string& nl) {
  size_t at = base::ByteOfRune(text, mark.index);
  std::string out;
  if (mark.column != 0 || at == text.size()) {
    size_t line_end = NextBreak(text, at);
    if (line_end == std::string_view::npos) {
      out.reserve(text.size() + nl.size() + lines.size());
      out.append(text);
      if (!text.empty() && !EndsWithBreak(text)) out += nl;
      out.append(lines);
      return out;
    }
    at = line_end;
  }
  out.reserve(text.size() + lines.size());
  out.append(text.substr(0, at));
  out.append(lines);
  out.append(text.substr(at));
  return out;
}

std::string Entry(std::string_view name, std::string_view command,
                  const std::vector<std::string>& args, const std::string& indent,
                  const std::string& nl) {
  std::string out = indent + std::string(name) + ":" + nl;
  out += indent + "  command: " + YAMLQuoted(command) + nl;
  out += indent + "  args: [";
  for (size_t i = 0; i < args.size(); ++i) out += (i > 0 ? ", " : "") + YAMLQuoted(args[i]);
  return out + "]" + nl;
}

base::Error YourselfError(std::string_view what) {
  return base::Error::New(std::string(what) + "; add the tavry server yourself");
}

// Where the entry goes, with what indentation, and whether the section's key goes first.
struct Placement {
  Mark at;
  size_t indent = 0;
  bool with_section = false;
};

// Checks the servers' mapping (its start already read) for `name`; the entry goes after its
// last content, indented as its keys.
base::Result<Placement> InServers(Walk& servers, std::string_view name) {
  for (;;) {
    TAVRY_ASSIGN_OR_RETURN(const yaml_event_t* key, servers.Key());
    if (key == nullptr) return Placement{servers.last, servers.column, false};
    if (ScalarOf(*key) == name && key->type == YAML_SCALAR_EVENT) {
      return base::Error::New("a " + std::string(name) +
                              " server is there already; take it out and run setup again");
    }
    TAVRY_RETURN_IF_ERROR(servers.Skip(*key));
    TAVRY_ASSIGN_OR_RETURN(const yaml_event_t* value, servers.events.Next());
    TAVRY_RETURN_IF_ERROR(servers.Skip(*value));
  }
}

// Walks the top mapping (its start already read) to its end: into the section when it has one,
// else the section goes after the mapping's last content.
base::Result<Placement> InTop(Walk& top, std::string_view text, std::string_view section,
                              std::string_view name) {
  std::optional<Placement> found;
  for (;;) {
    TAVRY_ASSIGN_OR_RETURN(const yaml_event_t* key, top.Key());
    if (key == nullptr) break;
    const bool is_section = !found && ScalarOf(*key) == section;
    TAVRY_RETURN_IF_ERROR(top.Skip(*key));
    TAVRY_ASSIGN_OR_RETURN(const yaml_event_t* value, top.events.Next());
    if (!is_section) {
      TAVRY_RETURN_IF_ERROR(top.Skip(*value));
      continue;
    }
    if (!IsBlockMapping(*value)) return YourselfError(std::string(section) + " is not a mapping");
    Walk servers(top.events, text, *value);
    TAVRY_ASSIGN_OR_RETURN(found, InServers(servers, name));
  }
  if (found) return *found;
  return Placement{top.last, top.column, true};
}

// Where the entry goes in the first document; a stream without one gets it at its end.
base::Result<Placement> Place(Events& events, std::string_view text, std::string_view section,
                              std::string_view name) {
  const Placement at_end{{base::RuneCount(text), 1}, 0, true};
  TAVRY_ASSIGN_OR_RETURN(const yaml_event_t* e, events.Next());  // the stream's start
  TAVRY_ASSIGN_OR_RETURN(e, events.Next());
  if (e->type == YAML_STREAM_END_EVENT) return at_end;
  TAVRY_ASSIGN_OR_RETURN(e, events.Next());  // the top node
  if (IsNull(*e)) return Placement{StartOf(*e), 0, true};
  if (!IsBlockMapping(*e)) return YourselfError("the YAML is not a mapping");
  Walk top(events, text, *e);
  return InTop(top, text, section, name);
}

// Reads the rest of the stream: a text broken anywhere, past the first document too, is not
// edited.
base::Result<void> ReadToEnd(Events& events) {
  while (!events.ended()) TAVRY_RETURN_IF_ERROR(events.Next());
  return {};
}

}  // namespace

base::Result<std::string> SetYAMLServer(std::string_view text, std::string_view section,
                                        std::string_view name, std::string_view command,
                                        const std::vector<std::string>& args) {
  Events events(text);
  TAVRY_ASSIGN_OR_RETURN(Placement p, Place(events, text, section, name));
  TAVRY_RETURN_IF_ERROR(ReadToEnd(events));
  const std::string nl = LineEnd(text), indent(p.indent, ' ');
  std::string lines = p.with_section ? indent + std::string(section) + ":" + nl +
                                           Entry(name, command, args, indent + "  ", nl)
                                     : Entry(name, command, args, indent, nl);
  return InsertAfter(text, p.at, lines, nl);
}

std::string YAMLQuoted(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    base::DecodedRune r = base::DecodeRune(text, at);
    at += r.width;
    char32_t c = r.rune;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      out += buf;
    } else if ((c >= 0x80 && c <= 0x9F) || c == 0xFEFF) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      base::AppendRune(out, c);
    }
  }
  return out + "\"";
}

}  // namespace tavry::cli
