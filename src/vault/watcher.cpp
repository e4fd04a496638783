#include "vault/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/walk_names.h"
#include "notefile/notefile.h"

namespace tavry::vault {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE |
                                IN_MOVED_FROM | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW;

uint32_t KindsOf(uint32_t mask) {
  uint32_t kinds = 0;
  if (mask & (IN_CREATE | IN_MOVED_TO)) kinds |= Watcher::kCreate;
  if (mask & IN_CREATE) kinds |= Watcher::kOpened;
  if (mask & IN_CLOSE_WRITE) kinds |= Watcher::kWrite;
  if (mask & IN_DELETE) kinds |= Watcher::kRemove;
  if (mask & IN_MOVED_FROM) kinds |= Watcher::kRename;
  if (mask & IN_ATTRIB) kinds |= Watcher::kChmod;
  return kinds;
}

bool InStateArea(const std::string& path) { return path.find("/.tavry") != std::string::npos; }

bool NamesNote(const std::string& path) { return notefile::IsNote(base::BasePath(path)); }

bool StatIsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::unique_ptr<Watcher> Watcher::StartWithOwn(std::shared_ptr<Vault> v, NoteHook on_note,
                                               TreeHook on_tree, OwnHook own) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  int stop = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop < 0) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<Watcher> w(
      new Watcher(std::move(v), fd, stop, std::move(on_note), std::move(on_tree), std::move(own)));
  w->AddDirsUnder(w->root_);
  w->loop_ = std::thread([raw = w.get()] { raw->Loop(); });
  return w;
}

Watcher::Watcher(std::shared_ptr<Vault> v, int inotify_fd, int stop_fd, NoteHook on_note,
                 TreeHook on_tree, OwnHook own)
    : root_(v->Root()),
      v_(std::move(v)),
      fd_(inotify_fd),
      stop_fd_(stop_fd),
      on_note_(std::move(on_note)),
      on_tree_(std::move(on_tree)),
      own_(std::move(own)) {}

Watcher::~Watcher() {
  Close();
  if (loop_.joinable()) {
    if (loop_.get_id() == std::this_thread::get_id()) {
      // Dropped from inside a hook: the loop sees the stop signal once the hook returns.
      loop_.detach();
      return;
    }
    loop_.join();
  }
  close(fd_);
  close(stop_fd_);
}

void Watcher::Close() {
  std::call_once(once_, [this] {
    uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
  });
}

void Watcher::AddDirsUnder(const std::string& dir) {
  std::string assets = base::JoinPath(root_, "assets");
  if (dir == assets) return;
  auto watch = [&](const std::string& path) {
    int wd = inotify_add_watch(fd_, path.c_str(),
                               kWatchMask);  // a folder past the watch limit stays unwatched
    std::lock_guard<std::mutex> lock(dirs_mu_);
    if (wd >= 0) watches_[wd] = path;
    dirs_.insert(path);
  };
  watch(dir);
  // Typed from the listing: a vault of many notes is walked without a status read per note.
  base::WalkNames(dir, [&](const std::string& rel, bool is_dir) {
    if (!is_dir) return false;
    std::string path = base::JoinPath(dir, rel);
    if (path == assets || base::BasePath(rel).starts_with('.')) return false;
    watch(path);
    return true;
  });
}

void Watcher::NoteDir(const std::string& path) {
  std::lock_guard<std::mutex> lock(dirs_mu_);
  dirs_.insert(path);
}

bool Watcher::IsDir(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(dirs_mu_);
    if (dirs_.contains(path)) return true;
  }
  if (!StatIsDir(path)) return false;
  NoteDir(path);
  return true;
}

bool Watcher::Relevant(const Event& e) {
  return !InStateArea(e.path) && (e.kinds & (kCreate | kRemove | kRename)) != 0 &&
         !base::BasePath(e.path).starts_with('.') && (NamesNote(e.path) || IsDir(e.path));
}

bool Watcher::TouchesNotes(const Event& e) {
  return !InStateArea(e.path) && (e.kinds & (kCreate | kWrite | kRemove | kRename)) != 0 &&
         !base::BasePath(e.path).starts_with('.') && (NamesNote(e.path) || IsDir(e.path));
}

bool Watcher::IsOwn(const Event& e) const {
  if (!own_ || (e.kinds & kRemove) || !NamesNote(e.path)) return false;
  std::string rel = NoteRelOf(e.path);
  return !rel.empty() && own_(rel);
}

bool Watcher::ContentOnly(const Event& e, const std::string& rel) const {
  if (!NamesNote(e.path) || (e.kinds & kRemove)) return false;
  if (e.kinds & (kCreate | kRename)) return v_->links().Indexed(rel);
  return (e.kinds & kWrite) != 0;
}

std::string Watcher::NoteRelOf(const std::string& path) const {
  auto rel = v_->Rel(path);
  return rel.ok() ? *rel : "";
}

// A note file made by opening it, with no other name: whoever made it may not have written it
// yet, or only in part. Read now, it would be taken in short, and the id written into it would
// replace the file under its writer, whose later writes would then reach no name: its close
// reports it once whole. A second name of a file (a hard link) is whole when it is made; a name
// gone again by now is reported by its removal.
bool Watcher::StillBeingWritten(const Event& e) {
  if (e.kinds != (kCreate | kOpened)) return false;
  struct stat st;
  if (lstat(e.path.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

void Watcher::Handle(const Event& e) {
  if ((e.kinds & kCreate) && StatIsDir(e.path)) AddDirsUnder(e.path);
  if (IsOwn(e)) return;
  if (TouchesNotes(e) && !StillBeingWritten(e)) {
    std::string rel = NoteRelOf(e.path);
    if (rel.empty() || !ContentOnly(e, rel) || !v_->links().ReindexNoteFromDisk(rel).ok())
      v_->links().InvalidateLinks();
    if (on_note_ && !rel.empty()) on_note_(rel, (e.kinds & (kRemove | kRename)) != 0);
  }
  if (Relevant(e)) quiet_at_ = std::chrono::steady_clock::now() + kQuiet;
}

void Watcher::Overflowed() {
  // Events were lost: nothing tells which notes changed, so the whole index goes and every folder
  // is watched again (folders made meanwhile included).
  base::Logf("[vault] change notifications overflowed in {}; rescanning", root_);
  v_->links().InvalidateLinks();
  AddDirsUnder(root_);
  quiet_at_ = std::chrono::steady_clock::now() + kQuiet;
}

bool Watcher::Drain() {
  alignas(inotify_event) char buf[64 * 1024];
  while (true) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (off > n) break;
      if (ev->mask & IN_Q_OVERFLOW) {
        Overflowed();
        continue;
      }
      std::string dir;
      {
        std::lock_guard<std::mutex> lock(dirs_mu_);
        auto it = watches_.find(ev->wd);
        if (it == watches_.end()) continue;
        if (ev->mask & IN_IGNORED) {
          watches_.erase(it);
          continue;
        }
        dir = it->second;
      }
      if (ev->len == 0) continue;  // about the watched folder itself; its parent reports it
      std::string path = base::JoinPath(dir, std::string(ev->name, strnlen(ev->name, ev->len)));
      if (ev->mask & IN_ISDIR) NoteDir(path);
      uint32_t kinds = KindsOf(ev->mask);
      if (kinds != 0) Handle({std::move(path), kinds});
    }
  }
}

void Watcher::Loop() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  while (true) {
    timespec wait{};
    timespec* timeout = nullptr;
    if (quiet_at_) {
      auto left = std::max(*quiet_at_ - std::chrono::steady_clock::now(),
                           std::chrono::steady_clock::duration::zero());
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(ns / 1000000000);
      wait.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &wait;
    }
    int ready = ppoll(fds, 2, timeout, nullptr);
    if (ready < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (fds[0].revents && !Drain()) return;
    if (quiet_at_ && std::chrono::steady_clock::now() >= *quiet_at_) {
      quiet_at_.reset();
      if (on_tree_) on_tree_();
    }
  }
}

}  // namespace tavry::vault
