// The sentences that tell the user what a change to who has a note or folder does: what a role
// lets somebody do, where, and what happens to the folder's keys afterwards.
//
//   fmt::format("{} {} {}.", name, CanPhrase("writer"), PlaceWord(folder));
//   // "Ann can read and edit this folder."
#ifndef TAVRY_SHARING_ACCESS_SENTENCES_H_
#define TAVRY_SHARING_ACCESS_SENTENCES_H_

#include <string>
#include <string_view>

namespace tavry::sharing {

inline constexpr char kNarrowingCloses[] =
    "This folder is then for fewer people than the one above it: it gets keys of its own and its "
    "notes move into them. Anybody kept out keeps what they have already read and sees nothing "
    "written afterwards.";
inline constexpr char kWideningCloses[] =
    "This folder is then readable by people the folder above is not: it gets keys of its own so "
    "they can read it and nothing else.";
inline constexpr char kPendingCloses[] =
    "Apply a change to this folder's keys that its rules already call for: ";
inline constexpr char kKeysMatch[] = "This folder's keys now match its rules.";

// "can read, edit and manage" for admin and above, "can read and comment" for "commenter", "can
// read" for "reader", "can read and edit" for any other role.
std::string_view CanPhrase(std::string_view role);

// "this folder" or "this note".
std::string_view PlaceWord(bool folder);

// "%s (1 person)" or "%s (%d people)".
std::string GroupLabel(const std::string& name, size_t people);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_ACCESS_SENTENCES_H_
