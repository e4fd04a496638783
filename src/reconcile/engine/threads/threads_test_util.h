// An engine with one note open in an editor, for the tests of comment threads and suggestions:
// people writing as this device's editor or as other devices whose changes are stored here, and an
// author index that names who signed those.
#ifndef TAVRY_RECONCILE_ENGINE_THREADS_THREADS_TEST_UTIL_H_
#define TAVRY_RECONCILE_ENGINE_THREADS_THREADS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "notedoc/note.h"
#include "reconcile/engine/engine_test_util.h"
#include "reconcile/engine/threads/signers.h"
#include "reconcile/engine/threads/thread_reads.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::reconcile::testing {

// Someone the note's threads name: the id they comment under, and how their copy of the vault
// was shared with them.
struct Person {
  const char* name;
  vsync::UserID16 user;
  bool read_only = false;
  bool may_comment = false;
  std::string id() const { return UserHex(user); }
};

// The owner signs this device's changes (the engine test's signer is user 1).
inline const Person kOwner{"A (owner)", vsync::UserID16{1}};
inline const Person kCommenter{"B (commenter)", vsync::UserID16{2}, true, true};
inline const Person kReader{"C (reader)", vsync::UserID16{3}, true, false};
inline const Person kForger{"M (forger)", vsync::UserID16{9}};

class ThreadsTest : public EngineTest {
 protected:
  void SetUp() override {
    note_ = Made("Plan.md", "# Plan\n\nalpha beta gamma\n\ndelta epsilon\n");
    auto opened = engine_->live().OpenDoc("Plan.md");
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    handle_ = opened->handle;
    engine_->threads().SetAuthorLookupForTesting(
        [this](const vsync::NoteID& n,
               const vsync::Hash32& h) -> std::optional<vsync::Attribution> {
          if (auto it = signed_by_.find(h); it != signed_by_.end()) return it->second;
          return store_->ingest().AuthorOf(vsync::ChunkKey{n, h});
        });
  }

  // The engine as the person's copy of the vault runs it.
  void As(const Person& p) {
    engine_->SetReadOnly(p.read_only);
    engine_->SetMayComment(p.may_comment);
  }
  std::string Version() { return EncodeVersion(store_->HeadsOf(note_).value()); }
  vsync::Heads Heads() { return store_->HeadsOf(note_).value(); }
  std::string NoteBody() { return Body(note_); }
  crdt::Doc Stored() { return store_->Load(note_).value(); }
  std::vector<notedoc::Thread> Threads() { return ReadThreads(Stored()); }
  notedoc::Thread ThreadOf(const std::string& id) {
    for (notedoc::Thread& t : Threads()) {
      if (t.id == id) return t;
    }
    ADD_FAILURE() << "no thread " << id;
    return {};
  }
  // What another device of `p` wrote, stored here as arrived changes that `p` signed.
  void AsPeer(const Person& p, const std::function<void(crdt::Doc&)>& write) {
    crdt::Doc fork = Stored().Fork();
    const std::vector<crdt::ChangeHash> before = fork.Heads();
    write(fork);
    ASSERT_TRUE(store_->CommitSince(fork, vsync::ToHashes(before), note_).ok());
    for (const crdt::ChangeHash& h : fork.ChangeHashesSince(before)) {
      vsync::Attribution who;
      who.user = p.user;
      signed_by_[h.bytes] = who;
    }
  }
  // A change of the body typed in the editor, from the current version.
  void Type(const std::string& body) {
    ASSERT_TRUE(engine_->live().PushEdit(handle_, Version(), body).ok());
  }

  vsync::NoteID note_{};
  std::string handle_;
  std::map<vsync::Hash32, vsync::Attribution> signed_by_;
};

}  // namespace tavry::reconcile::testing

#endif  // TAVRY_RECONCILE_ENGINE_THREADS_THREADS_TEST_UTIL_H_
