#include "vsync/fsys/sim_fs_test_util.h"

#include <cerrno>
#include <set>

#include "base/mutex.h"
#include "base/os_error.h"
#include "base/path.h"

namespace tavry::vsync {

struct SimFs::Node {
  bool dir = false;
  std::string live, synced;  // file bytes as seen, and as they would survive
  std::map<std::string, std::shared_ptr<Node>> entries, durable;  // folder entries likewise
  int64_t mod = 0;
};

namespace {

using base::OsError;
using base::Result;
using Node = SimFs::Node;

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < path.size()) {
    size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    if (next > at) out.push_back(path.substr(at, next - at));
    at = next + 1;
  }
  return out;
}

}  // namespace

class SimFile final : public File {
 public:
  SimFile(SimFs* fs, std::shared_ptr<Node> node, std::string path, bool writable)
      : fs_(fs), node_(std::move(node)), path_(std::move(path)), writable_(writable) {}

  Result<size_t> ReadAt(std::span<uint8_t> out, int64_t offset) override {
    base::MutexLock lock(fs_->mu_);
    if (offset < 0) return OsError("read", path_, EINVAL);
    if (uint64_t(offset) >= node_->live.size()) return size_t{0};
    size_t n = std::min(out.size(), node_->live.size() - size_t(offset));
    std::copy_n(node_->live.begin() + offset, n, out.begin());
    return n;
  }
  Result<void> Write(base::ByteSpan data) override {
    base::MutexLock lock(fs_->mu_);
    if (!writable_) return OsError("write", path_, EBADF);
    TAVRY_RETURN_IF_ERROR(fs_->StepLocked("write", path_));
    node_->live.append(reinterpret_cast<const char*>(data.data()), data.size());
    node_->mod = ++fs_->clock_;
    return base::Ok();
  }
  Result<int64_t> Size() override {
    base::MutexLock lock(fs_->mu_);
    return int64_t(node_->live.size());
  }
  Result<void> Sync() override {
    base::MutexLock lock(fs_->mu_);
    TAVRY_RETURN_IF_ERROR(fs_->StepLocked("sync", path_));
    node_->synced = node_->live;
    return base::Ok();
  }
  Result<void> Close() override { return base::Ok(); }

 private:
  SimFs* fs_;
  std::shared_ptr<Node> node_;
  std::string path_;
  bool writable_;
};

SimFs::SimFs() : root_(std::make_shared<Node>()) { root_->dir = true; }

void SimFs::CrashAtStep(int64_t step) {
  base::MutexLock lock(mu_);
  steps_ = 0;
  crash_at_ = step;
  crashed_ = false;
  fail_at_ = 0;
}

void SimFs::FailStep(int64_t step) {
  base::MutexLock lock(mu_);
  steps_ = 0;
  crash_at_ = 0;
  crashed_ = false;
  fail_at_ = step;
}

int64_t SimFs::Steps() const {
  base::MutexLock lock(mu_);
  return steps_;
}

void SimFs::Crash(bool keep_torn) {
  base::MutexLock lock(mu_);
  std::set<Node*> seen;
  std::vector<std::shared_ptr<Node>> stack{root_};
  while (!stack.empty()) {
    auto node = stack.back();
    stack.pop_back();
    if (!seen.insert(node.get()).second) continue;
    if (node->dir) {
      node->entries = node->durable;
      for (auto& [name, child] : node->entries) stack.push_back(child);
      continue;
    }
    // Appends since the last sync may survive in part; a file cut since then (and whatever was
    // written after the cut) comes back as it was synced.
    std::string& live = node->live;
    bool appended = live.size() > node->synced.size() && live.starts_with(node->synced);
    size_t torn = appended && keep_torn ? (live.size() - node->synced.size()) / 2 : 0;
    live = appended ? node->synced + live.substr(node->synced.size(), torn) : node->synced;
    node->synced = live;
  }
  steps_ = 0;
  crash_at_ = 0;
  crashed_ = false;
}

Result<void> SimFs::StepLocked(std::string_view op, const std::string& path) {
  ++steps_;
  if (crash_at_ > 0 && steps_ >= crash_at_) crashed_ = true;
  if (crashed_ || (fail_at_ > 0 && steps_ == fail_at_))
    return base::Error::WrapText(std::string(op) + " " + path + ": simulated crash",
                                 ErrSimulatedCrash);
  return base::Ok();
}

Result<std::shared_ptr<Node>> SimFs::FindLocked(const std::string& path, std::string_view op) {
  std::shared_ptr<Node> at = root_;
  for (const std::string& part : Split(path)) {
    if (!at->dir) return OsError(op, path, ENOTDIR);
    auto it = at->entries.find(part);
    if (it == at->entries.end()) return OsError(op, path, ENOENT);
    at = it->second;
  }
  return at;
}

Result<SimFs::Parent> SimFs::ParentLocked(const std::string& path, std::string_view op) {
  TAVRY_ASSIGN_OR_RETURN(auto dir, FindLocked(base::DirPath(path), op));
  if (!dir->dir) return OsError(op, path, ENOTDIR);
  return Parent{dir, base::BasePath(path)};
}

Result<std::unique_ptr<File>> SimFs::Open(const std::string& path, OpenMode mode, mode_t) {
  base::MutexLock lock(mu_);
  if (mode == OpenMode::kRead) {
    TAVRY_ASSIGN_OR_RETURN(auto node, FindLocked(path, "open"));
    if (node->dir) return OsError("open", path, EISDIR);
    return std::unique_ptr<File>(new SimFile(this, node, path, false));
  }
  TAVRY_ASSIGN_OR_RETURN(Parent parent, ParentLocked(path, "open"));
  TAVRY_RETURN_IF_ERROR(StepLocked("open", path));
  auto& slot = parent.dir->entries[parent.name];
  if (!slot) {
    slot = std::make_shared<Node>();
    parent.dir->mod = ++clock_;
  }
  if (slot->dir) return OsError("open", path, EISDIR);
  if (mode == OpenMode::kTruncate) {
    slot->live.clear();
    slot->mod = ++clock_;
  }
  return std::unique_ptr<File>(new SimFile(this, slot, path, true));
}

Result<FileInfo> SimFs::Stat(const std::string& path) {
  base::MutexLock lock(mu_);
  TAVRY_ASSIGN_OR_RETURN(auto node, FindLocked(path, "lstat"));
  return FileInfo{int64_t(node->live.size()), node->mod, node->dir};
}

Result<std::string> SimFs::ReadFile(const std::string& path) {
  base::MutexLock lock(mu_);
  TAVRY_ASSIGN_OR_RETURN(auto node, FindLocked(path, "open"));
  if (node->dir) return OsError("read", path, EISDIR);
  return node->live;
}

Result<void> SimFs::ReplaceFile(const std::string& path, std::string_view data, mode_t perm) {
  TAVRY_RETURN_IF_ERROR(WriteAndRename(path, data, perm, true));
  return SyncDir(base::DirPath(path));
}

Result<void> SimFs::ReplaceFileUnsynced(const std::string& path, std::string_view data,
                                        mode_t perm) {
  return WriteAndRename(path, data, perm, false);
}

Result<void> SimFs::WriteAndRename(const std::string& path, std::string_view data, mode_t perm,
                                   bool sync_file) {
  std::string dir = base::DirPath(path);
  TAVRY_RETURN_IF_ERROR(MakeDirs(dir, 0755));
  std::string tmp;
  {
    base::MutexLock lock(mu_);
    tmp = dir + "/." + base::BasePath(path) + ".tmp" + std::to_string(++temp_counter_);
  }
  TAVRY_ASSIGN_OR_RETURN(auto f, Open(tmp, OpenMode::kTruncate, perm));
  auto filled = f->Write(base::Bytes(data));
  if (filled.ok() && sync_file) filled = f->Sync();
  if (filled.ok()) filled = Rename(tmp, path);
  if (!filled.ok()) (void)Remove(tmp);
  return filled;
}

Result<void> SimFs::Truncate(const std::string& path, int64_t size) {
  base::MutexLock lock(mu_);
  TAVRY_ASSIGN_OR_RETURN(auto node, FindLocked(path, "truncate"));
  if (node->dir || size < 0) return OsError("truncate", path, EINVAL);
  TAVRY_RETURN_IF_ERROR(StepLocked("truncate", path));
  node->live.resize(size_t(size));
  node->mod = ++clock_;
  return base::Ok();
}

Result<void> SimFs::Rename(const std::string& from, const std::string& to) {
  base::MutexLock lock(mu_);
  TAVRY_ASSIGN_OR_RETURN(Parent src, ParentLocked(from, "rename"));
  TAVRY_ASSIGN_OR_RETURN(Parent dst, ParentLocked(to, "rename"));
  auto it = src.dir->entries.find(src.name);
  if (it == src.dir->entries.end()) return base::OsError2("rename", from, to, ENOENT);
  auto target = dst.dir->entries.find(dst.name);
  if (target != dst.dir->entries.end() && target->second->dir && !target->second->entries.empty()) {
    return base::OsError2("rename", from, to, ENOTEMPTY);
  }
  TAVRY_RETURN_IF_ERROR(StepLocked("rename", from));
  auto node = it->second;
  src.dir->entries.erase(it);
  dst.dir->entries[dst.name] = node;
  src.dir->mod = dst.dir->mod = ++clock_;
  return base::Ok();
}

Result<void> SimFs::Remove(const std::string& path) {
  base::MutexLock lock(mu_);
  TAVRY_ASSIGN_OR_RETURN(Parent parent, ParentLocked(path, "remove"));
  auto it = parent.dir->entries.find(parent.name);
  if (it == parent.dir->entries.end()) return OsError("remove", path, ENOENT);
  if (it->second->dir && !it->second->entries.empty()) return OsError("remove", path, ENOTEMPTY);
  TAVRY_RETURN_IF_ERROR(StepLocked("remove", path));
  parent.dir->entries.erase(it);
  parent.dir->mod = ++clock_;
  return base::Ok();
}

Result<void> SimFs::RemoveAll(const std::string& path) {
  base::MutexLock lock(mu_);
  auto parent = ParentLocked(path, "remove");
  if (!parent.ok())
    return base::Is(parent.error(), base::ErrNotExist) ? base::Ok() : parent.error();
  auto it = parent->dir->entries.find(parent->name);
  if (it == parent->dir->entries.end()) return base::Ok();
  TAVRY_RETURN_IF_ERROR(StepLocked("remove", path));
  parent->dir->entries.erase(it);
  parent->dir->mod = ++clock_;
  return base::Ok();
}

Result<void> SimFs::MakeDirs(const std::string& path, mode_t) {
  base::MutexLock lock(mu_);
  std::shared_ptr<Node> at = root_;
  std::string so_far;
  for (const std::string& part : Split(path)) {
    so_far += "/" + part;
    auto& slot = at->entries[part];
    if (!slot) {
      at->entries.erase(part);
      TAVRY_RETURN_IF_ERROR(StepLocked("mkdir", so_far));
      auto made = std::make_shared<Node>();
      made->dir = true;
      made->mod = ++clock_;
      at->entries[part] = made;
      at->mod = clock_;
    } else if (!slot->dir) {
      return OsError("mkdir", so_far, ENOTDIR);
    }
    at = at->entries[part];
  }
  return base::Ok();
}

Result<std::vector<DirEntry>> SimFs::ReadDir(const std::string& path) {
  base::MutexLock lock(mu_);
  TAVRY_ASSIGN_OR_RETURN(auto node, FindLocked(path, "open"));
  if (!node->dir) return OsError("readdirent", path, ENOTDIR);
  std::vector<DirEntry> out;
  for (const auto& [name, child] : node->entries) out.push_back({name, child->dir});
  return out;
}

Result<void> SimFs::SyncDir(const std::string& path) {
  base::MutexLock lock(mu_);
  TAVRY_ASSIGN_OR_RETURN(auto node, FindLocked(path, "open"));
  if (!node->dir) return OsError("sync", path, ENOTDIR);
  TAVRY_RETURN_IF_ERROR(StepLocked("sync", path));
  node->durable = node->entries;
  return base::Ok();
}

}  // namespace tavry::vsync
