// What an open vault gives the node links for the names it registers: who answers the streams
// other devices open to it, and where the node's pokes and other devices' published frames go.
//
// Thread safety: every method may be called from any thread, also after the holder's names are
// gone (a callback already on its way); the holder then does nothing.
#ifndef TAVRY_NODELINKS_LINK_HOLDER_H_
#define TAVRY_NODELINKS_LINK_HOLDER_H_

#include <functional>
#include <memory>
#include <string>

#include "base/conn.h"
#include "cloudmux/name.h"
#include "vsync/keys/keyring.h"

namespace tavry::nodelinks {

class LinkHolder {
 public:
  virtual ~LinkHolder() = default;

  // The vault's keyring as it stands, for a keyring fetch from another device; null: unanswered.
  virtual vsync::KeyringPtr CurrentKeyring() = 0;
  // A device that keyring lists but the vault's membership revoked: its fetch gets no keyring.
  virtual bool RefusesKeyringTo(const vsync::DeviceID& device) = 0;
  // Takes over a stream another device opened for a device session (its first byte read).
  virtual void ServeConn(std::shared_ptr<base::NetConn> stream) = 0;
  // Changes another device published to this rendezvous (`payload` as it came).
  virtual void CarriedNews(const std::string& payload, const cloudmux::DeviceID& sender) = 0;
  // The node poked this vault: another device has something for it.
  virtual void SchedulePokeSync() = 0;
  // Runs `task` as one of the vault's counted background tasks; nothing once it is closing.
  virtual void Background(std::function<void()> task) = 0;
};

}  // namespace tavry::nodelinks

#endif  // TAVRY_NODELINKS_LINK_HOLDER_H_
