// What the agent operations of App take and give: note facts, the graph around a note, the record
// of every agent write and its typed errors.
//
//   auto written = app.EditNote("Plan", version, {{"old", "new"}}, agent);
//   if (!written.ok() && base::Is(written.error(), ErrStale)) {
//     const StaleError* stale = base::As<StaleError>(written.error());  // current version, body
//   }
//
// Thread safety: plain values.
#ifndef TAVRY_APP_AGENT_H_
#define TAVRY_APP_AGENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/sanitize.h"
#include "base/error.h"

namespace tavry::app {

// A note an agent may not read is reported exactly as a missing one.
inline const base::Error ErrNoSuchNote = base::Error::New("app: no such note");
inline const base::Error ErrNoHistoryLayer =
    base::Error::New("this vault has no history layer to write through");
inline const base::Error ErrTemplatesFolder =
    base::Error::New("the templates folder is not written by agents");
inline const base::Error ErrStale =
    base::Error::New("the note changed since that version; read it again");
inline const base::Error ErrExists = base::Error::New("a note of that name exists");
inline const base::Error ErrNeedsTitle = base::Error::New("a note needs a title");
inline const base::Error ErrNoReplacements = base::Error::New("no replacements given");
inline const base::Error ErrNotInNote = base::Error::New("the text to replace is not in the note");
inline const base::Error ErrInNoteTwice =
    base::Error::New("the text to replace is in the note more than once; give more of it");
inline const base::Error ErrCommentNeedsText = base::Error::New("a comment needs text");
inline const base::Error ErrNothingToAppend = base::Error::New("nothing to append");
// Appending or writing Markdown into a whiteboard's SVG would break the file.
inline const base::Error ErrWhiteboardBody =
    base::Error::New("a whiteboard has no text to write into; change it on its canvas");

// The version was not the note's current one: what it is now, so the agent can retry.
class StaleError final : public base::ErrorNode {
 public:
  StaleError(std::string version, std::string body)
      : ErrorNode(ErrStale.Text(), ErrStale.SharedNode()),
        version_(std::move(version)),
        body_(std::move(body)) {}
  const std::string& version() const { return version_; }
  const std::string& body() const { return body_; }
  static base::Error Make(std::string version, std::string body) {
    return base::Error::FromNode(std::make_shared<StaleError>(std::move(version), std::move(body)));
  }

 private:
  std::string version_;
  std::string body_;
};

// The name is held: by the note at `path` (both empty when the caller may not read it).
class ExistsError final : public base::ErrorNode {
 public:
  ExistsError(std::string path, std::string id)
      : ErrorNode(ErrExists.Text() + ": " + path, ErrExists.SharedNode()),
        path_(std::move(path)),
        id_(std::move(id)) {}
  const std::string& path() const { return path_; }
  const std::string& id() const { return id_; }
  static base::Error Make(std::string path, std::string id) {
    return base::Error::FromNode(std::make_shared<ExistsError>(std::move(path), std::move(id)));
  }

 private:
  std::string path_;
  std::string id_;
};

// The facts of one note.
struct NoteInfo {
  std::string id;  // 32 hex digits; "" when the index holds none
  std::string path;
  std::string title;     // the recorded title, else the one made from the path
  int64_t modified = 0;  // Unix ms of the last change; 0 without history
  std::string author;    // the member who signed the last change, when known
  friend bool operator==(const NoteInfo&, const NoteInfo&) = default;
};

// What NoteGraph is asked.
struct GraphAsk {
  std::string mode;  // "neighbors" (or ""), "path", "cocited", "possible"
  std::string to;    // the other note, for "path"
  int64_t depth = 1;
  int64_t limit = 0;  // 1 to 50, else 50
};

// One connection of the asked note.
struct GraphEdge {
  std::string kind;   // "link", "backlink", "property", "property_of", "tag", "related", ...
  std::string label;  // the property key
  std::string from;   // the start, when it is not the asked note
  std::string path;
  std::string id;  // 32 hex digits
  std::string title;
  std::string reason;
  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

// The edges NoteGraph answers, and whether the limit left some out.
struct GraphEdges {
  std::vector<GraphEdge> edges;
  bool cut = false;
};

// One exact replacement.
struct Edit {
  std::string old_text;
  std::string new_text;
};

// What every agent write returns.
struct Written {
  std::string path;  // after the write
  std::string id;
  std::string before;   // the version the write started from
  std::string version;  // the version after it
  std::string thread;
  bool created = false;
  std::string from;  // the path before a move or retitle
  Sanitized sanitized;
  std::string kind;  // "comment", "suggestion" or "trash"
  bool unchanged = false;
};

// A note's body at its version.
struct Versioned {
  std::string body;
  std::string version;
};

// The title made from a path: its last element without the extension; "." for "", "/" for
// slashes only.
std::string TitleFromPath(std::string_view path);

}  // namespace tavry::app

#endif  // TAVRY_APP_AGENT_H_
