// The texts of desktop notifications and of the tray's inbox rows: a vault's notices turned into
// banners in the interface language, many mentions or edits of watched notes gathered into one.
//
//   std::vector<Banner> b = NoticeBanners("Notes", inbox->Notices(), /*hide_titles=*/false);
//   b[0].body;   // "Ana mentioned you in Plans"
//
// Texts are plain: names and titles are as people typed them, so a consumer that reads markup
// must escape them.
//
// Pure functions of their arguments and the current interface language; any thread.
#ifndef TAVRY_TAVRY_NOTICES_NOTICE_BANNERS_H_
#define TAVRY_TAVRY_NOTICES_NOTICE_BANNERS_H_

#include <string>
#include <vector>

#include "tavry/notices/notice_inbox.h"

namespace tavry {

struct Banner {
  std::string id;     // the notice key, "mention:more" or "watched:many"
  std::string kind;   // the notice kind
  std::string title;  // the vault's display name
  std::string body;
  std::string note;  // the note id in hex, or empty
};

// Alerts, shares, joins and comment kinds in notice order, then the mentions (the first three
// and one for the rest when there are five or more), then one banner for the watched notes.
// Kinds it does not know give no banner.
std::vector<Banner> NoticeBanners(const std::string& vault, const std::vector<Notice>& notices,
                                  bool hide_titles);
// The banner of a "reply", "comment" or "suggestion" notice (any other kind reads as a comment).
Banner CommentBanner(const std::string& vault, bool hide_titles, const Notice& n);

// "Someone", the one name, "A and B", or "A and N others".
std::string People(const std::vector<std::string>& names);
// The first name, or "Someone".
std::string FirstName(const std::vector<std::string>& names);

}  // namespace tavry

#endif  // TAVRY_TAVRY_NOTICES_NOTICE_BANNERS_H_
