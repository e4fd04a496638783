/*
 * Words a vault's notices as banners in the interface language. NoticeBanners walks the notices
 * once, emitting most kinds on the spot and setting mentions and watched notes aside as pointers,
 * which it words and appends after the loop. Each wording asks Titled whether the note's title may
 * appear and People or FirstName how to name those involved. No state is kept between calls apart
 * from the current language that Tr reads.
 */
#include "tavry/notices/notice_banners.h"

#include <algorithm>

#include "i18n/i18n.h"

namespace tavry {
namespace {

using i18n::Tr;

// An empty title is treated like a hidden one, so no text ends in a blank where the title belongs.
bool Titled(bool hide_titles, const Notice& n) { return !hide_titles && !n.title.empty(); }

Banner Make(const std::string& vault, const Notice& n, std::string body, std::string note) {
  // Filled by position in Banner's field order: id, kind, title, body, note. All five are strings,
  // so a swapped pair would still compile. The banner's title is the vault's name; the notice's
  // own title can appear only in the body.
  return {n.key, n.kind, vault, std::move(body), std::move(note)};
}

Banner MentionBanner(const std::string& vault, bool hide_titles, const Notice& n) {
  std::string body = Titled(hide_titles, n) ? Tr("%s mentioned you in %s", {People(n.by), n.title})
                                            : Tr("%s mentioned you", {People(n.by)});
  return Make(vault, n, std::move(body), n.note);
}

Banner WatchedBanners(const std::string& vault, bool hide_titles,
                      const std::vector<const Notice*>& watched) {
  // Expects at least one notice. A single one keeps its own key and note, so its click can open
  // that note.
  if (watched.size() == 1) {
    const Notice& n = *watched.front();
    std::string body = Titled(hide_titles, n) ? Tr("%s edited %s", {People(n.by), n.title})
                                              : Tr("%s edited a note", {People(n.by)});
    return Make(vault, n, std::move(body), n.note);
  }
  std::vector<std::string> names;
  for (const Notice* n : watched) {
    for (const std::string& name : n->by) {
      // A linear search keeps the names in order of first appearance, which a sorted set would
      // lose: {Ana} and {Ana, Bo} give Ana, Bo.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  // The fixed id lets a later gathered banner of the vault take over this one's click target. The
  // note is empty because several notes are meant.
  return {"watched:many", "watched", vault,
          Tr("%s edited %d notes", {People(names), static_cast<int64_t>(watched.size())}), ""};
}

}  // namespace

std::string People(const std::vector<std::string>& names) {
  switch (names.size()) {
    case 0:
      return Tr("Someone");
    case 1:
      return names[0];
    case 2:
      return Tr("%s and %s", {names[0], names[1]});
    default:
      // Reached with three names or more, so the count is at least 2 and the plural wording fits:
      // Ana, Bo, Cy read as "Ana and 2 others".
      return Tr("%s and %d others", {names[0], static_cast<int64_t>(names.size() - 1)});
  }
}

std::string FirstName(const std::vector<std::string>& names) {
  return names.empty() ? Tr("Someone") : names[0];
}

Banner CommentBanner(const std::string& vault, bool hide_titles, const Notice& n) {
  const std::string who = People(n.by);
  const bool titled = Titled(hide_titles, n);
  std::string body;
  if (n.kind == "reply") {
    body = titled ? Tr("%s replied in %s", {who, n.title}) : Tr("%s replied to a comment", {who});
  } else if (n.kind == "suggestion") {
    body = titled ? Tr("%s suggested an edit to %s", {who, n.title})
                  : Tr("%s suggested an edit", {who});
  } else {
    body = titled ? Tr("%s commented on %s", {who, n.title}) : Tr("%s commented on a note", {who});
  }
  return Make(vault, n, std::move(body), n.note);
}

std::vector<Banner> NoticeBanners(const std::string& vault, const std::vector<Notice>& notices,
                                  bool hide_titles) {
  std::vector<Banner> out;
  std::vector<const Notice*> mentions, watched;
  for (const Notice& n : notices) {
    if (n.kind == "alert") {
      // An alert carries its whole message in the title, so it is shown even when titles are
      // hidden.
      out.push_back(Make(vault, n, n.title, ""));
    } else if (n.kind == "share") {
      out.push_back(Make(vault, n,
                         Titled(hide_titles, n) ? Tr("You can now read %s", {n.title})
                                                : Tr("A folder was shared with you"),
                         ""));
    } else if (n.kind == "joined") {
      out.push_back(Make(vault, n, Tr("%s accepted your invitation", {FirstName(n.by)}), ""));
    } else if (n.kind == "reply" || n.kind == "comment" || n.kind == "suggestion") {
      out.push_back(CommentBanner(vault, hide_titles, n));
    } else if (n.kind == "mention") {
      mentions.push_back(&n);
    } else if (n.kind == "watched") {
      watched.push_back(&n);
    }
  }
  // Four mentions are shown in full; five become three banners and "2 more". The rest is thus
  // never a single note, and mentions never take more than four banners.
  const size_t shown = mentions.size() <= 4 ? mentions.size() : 3;
  for (size_t i = 0; i < shown; ++i) out.push_back(MentionBanner(vault, hide_titles, *mentions[i]));
  if (shown < mentions.size()) {
    out.push_back(
        {"mention:more", "mention", vault,
         Tr("You were mentioned in %d more notes", {static_cast<int64_t>(mentions.size() - shown)}),
         ""});
  }
  if (!watched.empty()) out.push_back(WatchedBanners(vault, hide_titles, watched));
  return out;
}

}  // namespace tavry
