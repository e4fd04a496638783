// Notices edits made to a vault folder by other programs (an editor saving a note, files copied
// in, a folder moved in a file manager). For each change to a note file or folder it keeps the
// vault's link index current and reports the path; after a burst of changes to the tree, once 200
// ms have passed without another, it reports that the tree changed. Changes the owner recognises
// as its own writes are passed over.
//
//   auto w = Watcher::StartWithOwn(vault, [](const std::string& rel, bool removed) { ... },
//                                  [] { /* the tree changed */ }, [](const std::string& rel) {
//                                  return false; });
//
// Every folder of the vault is watched (inotify, one watch per folder) except hidden ones and the
// root-level "assets" folder. A file renamed into a folder counts as created, one renamed away as
// renamed (removed), a file closed after writing as written. When the kernel's event queue
// overflows, events were lost: the link index is dropped, the folders are watched again and the
// tree is reported changed.
//
// Thread safety: the hooks run one after another on the watcher's own thread, which is also the
// only one to touch the vault's index through the watcher. Close may be called from any thread,
// any number of times, and does not wait; the destructor closes and waits for the thread (unless
// called from a hook, in which case the thread finishes on its own).
#ifndef TAVRY_VAULT_WATCHER_H_
#define TAVRY_VAULT_WATCHER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "vault/vault.h"

namespace tavry::vault {

class Watcher {
 public:
  // `rel` is vault-relative; `removed` is true for a removal or a rename away. Folders count too.
  using NoteHook = std::function<void(const std::string& rel, bool removed)>;
  using TreeHook = std::function<void()>;
  // True when the note at `rel` holds the owner's own last write.
  using OwnHook = std::function<bool(const std::string& rel)>;

  // The kinds of one change, as bits. kOpened goes with kCreate for a name made by opening a new
  // file, whose writer may not have written yet; a name moved into place has kCreate alone.
  enum Kind : uint32_t {
    kCreate = 1,
    kWrite = 2,
    kRemove = 4,
    kRename = 8,
    kChmod = 16,
    kOpened = 32
  };

  // How long the tree must stay quiet before the tree hook runs.
  static constexpr std::chrono::milliseconds kQuiet{200};

  // Watches the vault's folders before returning, then handles changes on a thread of its own.
  // Any hook may be null. Null when the system offers no change notifications.
  static std::unique_ptr<Watcher> StartWithOwn(std::shared_ptr<Vault> v, NoteHook on_note,
                                               TreeHook on_tree, OwnHook own);

  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher();

  // Ends the watching; changes already queued may still reach the hooks.
  void Close();

 private:
  struct Event {
    std::string path;  // absolute
    uint32_t kinds;
  };

  Watcher(std::shared_ptr<Vault> v, int inotify_fd, int stop_fd, NoteHook on_note, TreeHook on_tree,
          OwnHook own);

  void AddDirsUnder(const std::string& dir);
  void NoteDir(const std::string& path);
  bool IsDir(const std::string& path);
  bool Relevant(const Event& e);
  bool TouchesNotes(const Event& e);
  bool ContentOnly(const Event& e, const std::string& rel) const;
  bool IsOwn(const Event& e) const;
  static bool StillBeingWritten(const Event& e);
  std::string NoteRelOf(const std::string& path) const;
  // Reads and handles what the kernel has queued; false when the watcher cannot go on.
  bool Drain();
  void Handle(const Event& e);
  void Overflowed();
  void Loop();

  const std::string root_;
  const std::shared_ptr<Vault> v_;
  const int fd_;       // inotify
  const int stop_fd_;  // eventfd, signalled by Close
  const NoteHook on_note_;
  const TreeHook on_tree_;
  const OwnHook own_;
  std::once_flag once_;

  std::mutex dirs_mu_;
  std::unordered_set<std::string> dirs_;          // every path seen as a folder; never shrinks
  std::unordered_map<int, std::string> watches_;  // watch descriptor to folder

  // The pending tree report; touched by the loop only.
  std::optional<std::chrono::steady_clock::time_point> quiet_at_;

  std::thread loop_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_WATCHER_H_
