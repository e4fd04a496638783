// Comment threads written as this person, and the tests by which the claims in a note's threads
// are judged: one person under two ids, and who may decide a suggestion.
#include "reconcile/coordinator/notes/comment_threads.h"

#include <map>
#include <memory>
#include <optional>

#include "base/crypto.h"
#include "notedoc/comments.h"
#include "reconcile/coordinator/context.h"

namespace tavry::reconcile {

std::string CommentThreads::CommentAuthor(const vsync::NoteID& note) const {
  // The id this device signs the note's changes as is this person's member id in the scope that
  // owns the note: the one the author index will name for what is written now.
  if (cx_.ring.Load() == nullptr || cx_.signer == nullptr) return "";
  std::optional<vsync::UserID16> user = cx_.signer->UserFor(note);
  return user ? base::Hex(*user) : std::string();
}

vsync::NoteID CommentThreads::NoteOfHandle(const std::string& handle) const {
  return cx_.engine->live().NoteForHandle(handle).value_or(vsync::NoteID{});
}

SamePersonTest CommentThreads::SamePerson(const vsync::NoteID& note) const {
  // Built at the first question that needs it and kept by the test alone, so that one view or
  // one decision reads the note's people once and no later one reads a stale map.
  struct PersonMap {
    bool built = false;
    std::map<std::string, std::string> person_of;
  };
  auto map = std::make_shared<PersonMap>();
  std::shared_ptr<NotePeopleSource> people = cx_.seams.people;
  return [map, people, note](std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (a.empty() || b.empty() || people == nullptr) return false;
    if (!map->built) {
      map->built = true;
      for (const NotePerson& p : people->NotePeople(note)) {
        for (const std::string& id : p.ids) map->person_of[id] = p.id;
      }
    }
    auto pa = map->person_of.find(std::string(a));
    auto pb = map->person_of.find(std::string(b));
    return pa != map->person_of.end() && pb != map->person_of.end() && !pa->second.empty() &&
           pa->second == pb->second;
  };
}

bool CommentThreads::MayDecide(std::string_view state, const SamePersonTest& same,
                               const vsync::NoteID& note, const notedoc::Thread& thread,
                               const SignedState& signed_state) const {
  return reconcile::MayDecide(state, same, thread, signed_state, [&](const SignedState& s) {
    // Until change authority judges people, what this person signed is allowed and every other
    // signer held.
    if (const std::shared_ptr<vsync::Authorizer>& authz = cx_.seams.authorizer) {
      return authz->MayWrite(vsync::ChunkKey{note, s.hash}, s.by) == vsync::Verdict::kAllow;
    }
    return cx_.OwnUser(s.by.user);
  });
}

base::Result<std::string> CommentThreads::AddThread(const std::string& handle,
                                                    std::string_view version, int64_t start,
                                                    int64_t end, std::string_view text) {
  const std::string author = CommentAuthor(NoteOfHandle(handle));
  return cx_.engine->threads().AddThread(handle, version, start, end, author, text);
}

base::Result<std::string> CommentThreads::AddNoteThread(const std::string& handle,
                                                        std::string_view text) {
  const std::string author = CommentAuthor(NoteOfHandle(handle));
  return cx_.engine->threads().AddNoteThread(handle, author, text);
}

base::Result<std::string> CommentThreads::ReplyThread(const std::string& handle,
                                                      std::string_view thread,
                                                      std::string_view text) {
  const std::string author = CommentAuthor(NoteOfHandle(handle));
  return cx_.engine->threads().ReplyThread(handle, thread, author, text);
}

}  // namespace tavry::reconcile
