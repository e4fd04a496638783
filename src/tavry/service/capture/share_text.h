// The Markdown that shared items become: a link for an address, the text itself, an embed for an
// attachment, a wiki link for a note the import made; written as the paragraphs of a new note or
// as one time-stamped list item for a note that collects them. Also the text of a shared Markdown
// or text file, and the title and body of the note made from it.
//
//   ShareBody body{{SharePart::Address("https://a.example", "Trip"), SharePart::Text("pack", "")}};
//   body.Markdown("Plan.md");         // "[Trip](https://a.example)\n\npack"
//   body.Bullet(now, "Daily/x.md");   // "- 14:05 [Trip](https://a.example)\n  pack"
//
// Thread safety: pure functions.
#ifndef TAVRY_TAVRY_SERVICE_CAPTURE_SHARE_TEXT_H_
#define TAVRY_TAVRY_SERVICE_CAPTURE_SHARE_TEXT_H_

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tavry {

// One piece of a share's content; each fills one group: `text` or `url` (with `title`), `embed`
// (with `name`), or `note`.
struct SharePart {
  std::string text, url, title;
  std::string embed, name;  // the stored attachment's target and its name
  std::string note;         // the vault path of a note the import made

  static SharePart Text(std::string text, std::string title);
  static SharePart Address(std::string url, std::string title);
  static SharePart Embed(std::string target, std::string name);
  static SharePart Note(std::string path);
};

struct ShareBody {
  std::vector<SharePart> parts;

  // The lines of the parts that are not empty, a blank line between them.
  std::string Markdown(std::string_view note) const;
  // "- HH:MM", a blank and the first line, then each further line indented by two blanks (an
  // empty one a line break alone).
  std::string Bullet(const std::tm& local_now, std::string_view note) const;
};

// The Markdown line of one part going into `note`.
std::string PartLine(const SharePart& part, std::string_view note);

// A non-empty text without blanks, tabs or line feeds that reads as an http or https address
// with a host.
bool IsWebLink(std::string_view text);
// "image", "audio", "video" or "file" by the name's extension.
std::string EmbedKind(std::string_view name);
// The address alone when the title is empty or the same; else "[title](address)", the address
// between angle brackets (with "<", ">" and blanks escaped) when it holds one of " ()<>".
std::string MarkdownLink(std::string_view title, std::string_view address);
// "[" and "]" as parentheses, line feeds as blanks, "\" as "/".
std::string AltText(std::string_view s);
// The vault path without ".md", each "/" as " › ".
std::string WikilinkTo(std::string_view path);

// The file's text: a byte order mark removed, CR LF as LF, front matter removed, line feeds
// trimmed from both ends.
std::string SharedNoteText(std::string_view text);
struct TitledText {
  std::string title, body;
};
// The heading of a first line "# ..." as the title and the rest as the body; else the file's
// name without its extension and the whole text.
TitledText SharedNoteTitle(std::string_view text, std::string_view file_name);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_CAPTURE_SHARE_TEXT_H_
