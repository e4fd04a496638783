// store.state: whether the previous run closed the store cleanly, and the trust of this run.
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::vsync {

// Both outcomes share this one writer; the root folder is ensured first because the state file
// lives directly in it.
base::Result<void> FSBlobStore::WriteState(bool clean, const std::string& epoch) {
  base::JsonWriter w;
  w.BeginObject();
  w.Field("version", 1).Field("clean", clean).Field("epoch", epoch);
  w.EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string json, w.Finish());
  TAVRY_RETURN_IF_ERROR(EnsureDir(root_));
  return fs_.ReplaceFile(root_ + "/store.state", json, 0644);
}

// Returns whether the previous run's mark can be believed. A missing, unparseable or differently
// versioned file counts as unclean: {"version":1,"clean":true} gives true, the same with version 2
// gives false.
bool FSBlobStore::OpenStore() {
  std::array<uint8_t, 16> id;
  base::RandomBytes(id);  // the system's source cannot fail here (see base/crypto.h)
  std::string epoch = base::Hex(id);
  {
    base::MutexLock lock(epoch_mu_);
    epoch_ = epoch;
  }
  bool clean = false;
  auto text = fs_.ReadFile(root_ + "/store.state");
  if (text.ok()) {
    had_marker_ = true;
    // With exceptions off, bad JSON yields a discarded value that is not an object, so damage
    // reads as unclean instead of throwing.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    clean = doc.is_object() && doc.value("version", nlohmann::json()) == 1 &&
            doc.value("clean", nlohmann::json()) == true;
  }
  // The old mark must be read before this overwrites it. From here on, a run that ends without
  // MarkClean leaves "clean": false behind.
  auto written = WriteState(false, epoch);
  if (!written.ok()) {
    base::Logf(
        "vsync: the store could not record that it is open ({}); its index will be checked note by "
        "note",
        written.error().Text());
    ok_ = false;
    return false;
  }
  ok_ = clean;
  suspect_ = false;
  auth_failures_ = 0;
  return clean;
}

// Counting the end of a write as well as its start exposes a mark taken in between: WillWrite
// moves 4 to 5, a mark reads 5, this makes it 6, and MarkCleanIfUnchanged(5) returns false.
FSBlobStore::WriteScope::~WriteScope() {
  base::MutexLock lock(store_.mark_mu_);
  ++store_.writes_;
}

// Call before changing the store and hold the result until the change is done. Only the first
// write after a clean mark rewrites the state file; later ones just count.
FSBlobStore::WriteScope FSBlobStore::WillWrite() {
  base::MutexLock lock(mark_mu_);
  ++writes_;
  if (!marked_clean_) return WriteScope(*this);
  std::string epoch;
  {
    base::MutexLock e(epoch_mu_);
    epoch = epoch_;
  }
  auto written = WriteState(false, epoch);
  if (!written.ok()) {
    base::Logf(
        "vsync: the store could not record that it is being written to ({}); its index will not be "
        "marked clean again this run",
        written.error().Text());
    suspect_ = true;
  }
  marked_clean_ = false;
  return WriteScope(*this);
}

int64_t FSBlobStore::WriteMark() {
  base::MutexLock lock(mark_mu_);
  return writes_;
}

// Requires mark_mu_, and takes epoch_mu_ inside it, the same order as WillWrite. Ok does not prove
// that a mark was written: a suspect store or a running check makes this a no-op.
base::Result<void> FSBlobStore::MarkCleanLocked() {
  if (suspect_ || checking_) return base::Ok();
  std::string epoch;
  {
    base::MutexLock e(epoch_mu_);
    epoch = epoch_;
  }
  TAVRY_RETURN_IF_ERROR(WriteState(true, epoch));
  marked_clean_ = true;
  return base::Ok();
}

base::Result<void> FSBlobStore::MarkClean() {
  base::MutexLock lock(mark_mu_);
  return MarkCleanLocked();
}

base::Result<bool> FSBlobStore::MarkCleanIfUnchanged(int64_t mark) {
  base::MutexLock lock(mark_mu_);
  if (writes_ != mark) return false;
  TAVRY_RETURN_IF_ERROR(MarkCleanLocked());
  // Not simply true, since MarkCleanLocked also succeeds when it declines to mark.
  return marked_clean_;
}

void FSBlobStore::MarkDistrusted(const std::string& reason, bool loud) {
  // A quiet call short-circuits and leaves suspect_ alone, so marking clean stays possible later;
  // a loud one blocks it until OpenStore runs again.
  bool newly_suspect = loud && !suspect_.exchange(true);
  bool was_ok = ok_.exchange(false);
  if (was_ok || newly_suspect) {
    base::Logf(
        "vsync: the store's written index is no longer trusted ({}); every note will be checked "
        "against its files",
        reason);
    (void)WriteState(false, "");
  }
  // Runs on repeated calls too, even when nothing was logged, so index data cached since the last
  // call is dropped as well.
  base::MutexLock lock(packs_mu_);
  for (auto& [note, idx] : packs_) {
    idx.meta = {};
    idx.meta_known = idx.loose_known = idx.stamp_known = false;
    idx.loose_read.reset();
  }
}

std::function<void()> FSBlobStore::DistrustWhileChecking(const std::string& reason) {
  // Set before the distrust so that MarkClean calls starting from here on write nothing. The
  // caller must run the returned function while the store still exists, or marking stays blocked.
  checking_ = true;
  MarkDistrusted(reason, false);
  return [this] { checking_ = false; };
}

void FSBlobStore::NoteAuthFailure() {
  // MarkDistrusted clears ok_, so further failures in an already distrusted store return here
  // uncounted.
  if (!ok_) return;
  ++auth_failures_;
  MarkDistrusted("chunks are failing to authenticate", true);
}

}  // namespace tavry::vsync
