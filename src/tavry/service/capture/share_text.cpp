/*
 * Turns the pieces of a share into Markdown and reduces shared text files to the text worth
 * keeping. PartLine renders one SharePart, and ShareBody joins those results either as paragraphs
 * or as one time-stamped list item. Titles and names pass through AltText before they go between
 * square brackets, and an embed's target is worked out for the note it goes into. A shared file
 * goes through SharedNoteText first, then through SharedNoteTitle when it is to be a note of its
 * own. No state is kept between calls.
 */
#include "tavry/service/capture/share_text.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/trim_space.h"
#include "tavry/service/capture/capture_text.h"
#include "webcapture/page_address.h"

namespace tavry {
namespace {

// Strips line feeds alone, so the indentation of a first line survives. The result is a view into
// the caller's text.
std::string_view TrimLineFeeds(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

std::string LowerExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(name.substr(dot + 1));
  // std::tolower is undefined for negative values other than EOF, so each byte goes in as an
  // unsigned char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool OneOf(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The text after a front matter block, or the whole text when it begins with none.
std::string_view AfterFrontMatter(std::string_view s) {
  if (!s.starts_with("---\n")) return s;
  // The closing line is looked for after at least one further line.
  const size_t first_end = s.find('\n', 4);
  if (first_end != std::string_view::npos) {
    // Starts at the line feed that ends the first inner line, since that one may also open the
    // match: in "---\ntags: [a]\n---\n\nbody\n" both are at 13, and the text from 18 on is kept.
    const size_t close = s.find("\n---\n", first_end);
    if (close != std::string_view::npos) return s.substr(close + 5);
  }
  // A closing line at the very end has no line feed after it, so the search above misses it; the
  // file is then front matter alone.
  if (s.ends_with("\n---")) return {};
  return s;
}

}  // namespace

SharePart SharePart::Text(std::string text, std::string title) {
  SharePart p;
  p.text = std::move(text);
  p.title = std::move(title);
  return p;
}

SharePart SharePart::Address(std::string url, std::string title) {
  SharePart p;
  p.url = std::move(url);
  p.title = std::move(title);
  return p;
}

SharePart SharePart::Embed(std::string target, std::string name) {
  SharePart p;
  p.embed = std::move(target);
  p.name = std::move(name);
  return p;
}

SharePart SharePart::Note(std::string path) {
  SharePart p;
  p.note = std::move(path);
  return p;
}

std::string PartLine(const SharePart& p, std::string_view note) {
  if (!p.url.empty()) return MarkdownLink(p.title, p.url);
  // The title counts only when the text is itself a web address; beside plain words it is dropped.
  if (!p.text.empty()) return IsWebLink(p.text) ? MarkdownLink(p.title, p.text) : p.text;
  if (!p.embed.empty()) return "![" + AltText(p.name) + "](" + EmbedTarget(note, p.embed) + ")";
  if (!p.note.empty()) return "[[" + WikilinkTo(p.note) + "]]";
  return "";
}

std::string ShareBody::Markdown(std::string_view note) const {
  std::string out;
  for (const SharePart& p : parts) {
    std::string line = PartLine(p, note);
    // Skipped before the separator is added, so an empty part leaves no extra blank line.
    if (line.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += line;
  }
  return out;
}

std::string ShareBody::Bullet(const std::tm& local_now, std::string_view note) const {
  std::string out = fmt::format("- {:02}:{:02}", local_now.tm_hour, local_now.tm_min);
  // Spans all parts: only the very first line follows the time, and a second part starts on an
  // indented line of its own.
  bool first = true;
  for (const SharePart& p : parts) {
    const std::string text = PartLine(p, note);
    size_t at = 0;
    while (true) {
      const size_t end = text.find('\n', at);
      const std::string_view line =
          std::string_view(text).substr(at, end == std::string::npos ? end : end - at);
      if (first) {
        out += " ";
      } else {
        // The two blanks keep the line inside the list item.
        out += line.empty() ? "\n" : "\n  ";
      }
      out += line;
      first = false;
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return out;
}

bool IsWebLink(std::string_view text) {
  // Checked first, so that words with an address among them stay text.
  if (text.empty() || text.find_first_of(" \t\n") != std::string_view::npos) return false;
  auto a = webcapture::ParseAddress(text);
  return a && (a->scheme == "http" || a->scheme == "https") && !a->host.empty();
}

std::string EmbedKind(std::string_view name) {
  const std::string ext = LowerExtension(name);
  if (OneOf(ext, {"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "avif", "heic", "jxl"}))
    return "image";
  if (OneOf(ext, {"mp3", "m4a", "aac", "wav", "ogg", "oga", "flac", "opus"})) return "audio";
  if (OneOf(ext, {"mp4", "m4v", "mov", "webm", "mkv", "avi", "ogv", "3gp"})) return "video";
  return "file";
}

std::string MarkdownLink(std::string_view title, std::string_view address) {
  if (title.empty() || title == address) return std::string(address);
  std::string target(address);
  // A blank would end a bare Markdown target and an unmatched parenthesis could cut it short,
  // hence the angle brackets. Parentheses may stay inside them: "a b(1)<2>" becomes
  // "<a%20b(1)%3C2%3E>".
  if (address.find_first_of(" ()<>") != std::string_view::npos) {
    target = "<";
    for (char c : address) {
      if (c == '<') {
        target += "%3C";
      } else if (c == '>') {
        target += "%3E";
      } else if (c == ' ') {
        target += "%20";
      } else {
        target += c;
      }
    }
    target += ">";
  }
  return "[" + AltText(title) + "](" + target + ")";
}

std::string AltText(std::string_view s) {
  std::string out(s);
  // A square bracket could end the label early, and a backslash would escape the character after
  // it.
  for (char& c : out) {
    if (c == '[') c = '(';
    if (c == ']') c = ')';
    if (c == '\n') c = ' ';
    if (c == '\\') c = '/';
  }
  return out;
}

std::string WikilinkTo(std::string_view path) {
  if (path.ends_with(".md")) path.remove_suffix(3);
  std::string out;
  for (char c : path) {
    if (c == '/') {
      out += " \u203a ";
    } else {
      out += c;
    }
  }
  return out;
}

std::string SharedNoteText(std::string_view text) {
  // The order matters: AfterFrontMatter looks for "---\n" at the very start, which a byte order
  // mark or a CR would hide. A CR without LF is kept.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  // Copied before `lf` goes, since both helpers return views into it.
  return std::string(TrimLineFeeds(AfterFrontMatter(lf)));
}

TitledText SharedNoteTitle(std::string_view text, std::string_view file_name) {
  if (text.starts_with("# ")) {
    const size_t end = text.find('\n');
    // `end` is at least 2 after "# ", so the subtraction cannot wrap. For "# Trip  \n\nday one\n"
    // it is 8, which leaves "Trip  " to be trimmed.
    const std::string_view first = text.substr(2, end == std::string_view::npos ? end : end - 2);
    const std::string_view rest =
        end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return {std::string(base::TrimSpace(first)), std::string(TrimLineFeeds(rest))};
  }
  // Only the last extension goes: "Plan.notes.md" gives "Plan.notes". Without a dot, npos keeps
  // the whole name.
  const size_t dot = file_name.rfind('.');
  return {std::string(file_name.substr(0, dot)), std::string(text)};
}

}  // namespace tavry
