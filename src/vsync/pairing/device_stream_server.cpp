/*
 * Runs one thread per accepted stream and keeps the threads in a list, so that shutdown can close
 * the streams and join them. The handler adds a task under mu_; the task serves its stream and
 * marks itself done under the same mutex, and the next stream to arrive clears finished tasks
 * away.
 */
#include "vsync/pairing/device_stream_server.h"

#include <utility>

#include "base/mutex.h"
#include "cloudproto/device_streams.h"
#include "vsync/pairing/keyring_fetch.h"

namespace tavry::vsync {

DeviceStreamServer::DeviceStreamServer(std::function<KeyringPtr()> keyring, SessionServer session,
                                       std::chrono::steady_clock::duration first_byte_wait,
                                       KeyringRefusal refused)
    : keyring_(std::move(keyring)),
      refused_(std::move(refused)),
      session_(std::move(session)),
      first_byte_wait_(first_byte_wait) {}

DeviceStreamServer::~DeviceStreamServer() {
  std::list<Task> tasks;
  {
    base::MutexLock lock(mu_);
    closing_ = true;
    // The task's function takes no stop token, so closing its stream is what tells it to end; this
    // must precede the join.
    for (Task& task : tasks_) (void)task.stream->Close();
    // Swapping leaves the list nodes in place, so the references the threads hold stay valid.
    // Joining under mu_ would deadlock, since a thread takes mu_ to set done.
    tasks.swap(tasks_);
  }
  tasks.clear();  // joins
}

cloudmux::StreamHandler DeviceStreamServer::Handler() {
  return [this](std::shared_ptr<cloudmux::Stream> stream) {
    std::shared_ptr<base::NetConn> conn = std::move(stream);
    base::MutexLock lock(mu_);
    if (closing_) {
      (void)conn->Close();
      return;
    }
    Reap();
    Task& task = tasks_.emplace_back();
    task.stream = conn;
    // mu_ is held until the thread is stored, so done is not set on a task that has no thread to
    // join yet.
    task.thread = std::jthread([this, conn, &task] {
      Serve(conn);
      base::MutexLock done_lock(mu_);
      task.done = true;
    });
  };
}

void DeviceStreamServer::Reap() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    // Erasing joins under mu_. A task seen as done has already given mu_ up, so the join does not
    // wait on this lock.
    it = it->done ? tasks_.erase(it) : std::next(it);
  }
}

void DeviceStreamServer::Serve(std::shared_ptr<base::NetConn> stream) {
  cloudproto::DeviceStreamServers servers;
  servers.keyring = [this](base::NetConn& s) { ServeKeyringStream(s); };
  servers.session = [this](std::shared_ptr<base::NetConn> s) {
    if (session_) {
      session_(std::move(s));
    } else {
      (void)s->Close();
    }
  };
  cloudproto::ServeDeviceStream(std::move(stream), servers, first_byte_wait_);
}

void DeviceStreamServer::ServeKeyringStream(base::NetConn& stream) {
  KeyringPtr ring = keyring_ ? keyring_() : nullptr;
  if (ring) (void)ServeKeyring(stream, *ring, refused_);
}

base::Result<KeyringFile> FetchKeyringFrom(cloudmux::Session& link,
                                           const cloudproto::Rendezvous& rendezvous,
                                           const Keyring& keyring, const DeviceID& peer,
                                           cloudmux::StreamHandler serve) {
  TAVRY_ASSIGN_OR_RETURN(
      std::shared_ptr<cloudmux::Stream> stream,
      cloudproto::OpenDeviceStream(link, rendezvous, cloudproto::DeviceID{keyring.device_id()},
                                   cloudproto::DeviceID{peer}, cloudproto::StreamCode::kKeyring,
                                   std::move(serve)));
  // The result is held rather than returned at once on error, so that a failed fetch closes the
  // stream too.
  base::Result<KeyringFile> file = FetchKeyring(*stream, keyring, peer);
  (void)stream->Close();
  return file;
}

}  // namespace tavry::vsync
