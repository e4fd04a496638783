// The serving side of the streams other devices of the vault open to this device on the
// multiplexed link: one task per stream, which reads its first byte and serves a keyring fetch
// with the vault's current keyring, closes an older build's fetch in the clear unanswered, and
// hands anything else to the device-session server. And the asking side of a keyring fetch.
//
//   DeviceStreamServer server([&] { return vault.Keyring(); }, sessions);
//   link.Register(rendezvous, self, server.Handler());
//
// Thread safety: Handler's function may be called from any thread; the destructor closes the
// streams still served and waits for their tasks, so it must not run on one of them.
#ifndef TAVRY_VSYNC_PAIRING_DEVICE_STREAM_SERVER_H_
#define TAVRY_VSYNC_PAIRING_DEVICE_STREAM_SERVER_H_

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "base/conn.h"
#include "base/mutex.h"
#include "base/result.h"
#include "cloudmux/session.h"
#include "cloudproto/device_streams.h"
#include "cloudproto/ids.h"
#include "vsync/keys/keyring.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/pairing/keyring_fetch.h"

namespace tavry::vsync {

class DeviceStreamServer {
 public:
  // `keyring` gives the vault's current ring (null: the fetch gets no answer); `refused` names
  // the devices it lists that get no keyring all the same (null: none). `session` takes over a
  // session stream; without one such a stream is closed. A stream whose first byte does not come
  // within `first_byte_wait` is closed.
  using SessionServer = std::function<void(std::shared_ptr<base::NetConn>)>;
  DeviceStreamServer(
      std::function<KeyringPtr()> keyring, SessionServer session,
      std::chrono::steady_clock::duration first_byte_wait = cloudproto::kDeviceStreamWait,
      KeyringRefusal refused = nullptr);
  ~DeviceStreamServer();
  DeviceStreamServer(const DeviceStreamServer&) = delete;
  DeviceStreamServer& operator=(const DeviceStreamServer&) = delete;

  // The handler to register this device's name with: each stream gets a task of its own.
  cloudmux::StreamHandler Handler();

 private:
  struct Task {
    std::shared_ptr<base::NetConn> stream;
    std::jthread thread;
    bool done = false;
  };
  void Serve(std::shared_ptr<base::NetConn> stream);
  void ServeKeyringStream(base::NetConn& stream);
  // Joins the tasks that have ended.
  void Reap() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::function<KeyringPtr()> keyring_;
  const KeyringRefusal refused_;
  const SessionServer session_;
  const std::chrono::steady_clock::duration first_byte_wait_;
  base::Mutex mu_;
  bool closing_ ABSL_GUARDED_BY(mu_) = false;
  std::list<Task> tasks_ ABSL_GUARDED_BY(mu_);
};

// Opens a keyring-fetch stream to `peer` on `link` (registering this device's name with `serve`)
// and fetches its keyring file: OpenDeviceStream's errors, then FetchKeyring's. The stream is
// closed afterwards.
base::Result<KeyringFile> FetchKeyringFrom(cloudmux::Session& link,
                                           const cloudproto::Rendezvous& rendezvous,
                                           const Keyring& keyring, const DeviceID& peer,
                                           cloudmux::StreamHandler serve);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PAIRING_DEVICE_STREAM_SERVER_H_
