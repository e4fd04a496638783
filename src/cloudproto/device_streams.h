// Streams between two devices over the multiplexed link: the first byte says what the stream is
// for (StreamCode), the opening device writes it and the serving device reads it.
//
//   // serving: the handler registered for this device's name
//   session.Register(rendezvous, self, [&](std::shared_ptr<cloudmux::Stream> s) {
//     tasks.Start([&, s] { ServeDeviceStream(s, servers); });
//   });
//   // opening
//   TAVRY_ASSIGN_OR_RETURN(auto s, OpenDeviceStream(session, rendezvous, self, peer,
//                                                   StreamCode::kSession, handler));
//
// Thread safety: ServeDeviceStream runs on the task of its one stream; OpenDeviceStream may be
// called from any thread.
#ifndef TAVRY_CLOUDPROTO_DEVICE_STREAMS_H_
#define TAVRY_CLOUDPROTO_DEVICE_STREAMS_H_

#include <chrono>
#include <functional>
#include <memory>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"
#include "cloudmux/session.h"
#include "cloudproto/ids.h"
#include "cloudproto/service_codes.h"

namespace tavry::cloudproto {

inline constexpr std::chrono::seconds kDeviceStreamOpenWait{10};
// The serving side's wait for the first byte, and either side's deadline on a keyring fetch.
inline constexpr std::chrono::seconds kDeviceStreamWait{30};

inline const base::Error ErrNoDeviceConnection =
    base::Error::New("the node holds no connection from that device");

struct DeviceStreamServers {
  // Serves the vault's current keyring on the stream, whose deadline is set kDeviceStreamWait
  // ahead; the stream is closed afterwards.
  std::function<void(base::NetConn& stream)> keyring;
  // Takes over a device-session stream (its first byte read) and owns it from then on.
  std::function<void(std::shared_ptr<base::NetConn> stream)> session;
};

// Reads the first byte within `first_byte_wait` (closing the stream when none comes) and hands
// the stream on: 'R' to `servers.keyring`, 'K' (an older build asking for the keyring in the
// clear) closed unanswered with a line at the debug level, any other byte to `servers.session`.
void ServeDeviceStream(std::shared_ptr<base::NetConn> stream, const DeviceStreamServers& servers,
                       std::chrono::steady_clock::duration first_byte_wait = kDeviceStreamWait);

// Registers this device's name (rendezvous, self) on `link` with `serve` as its handler, opens a
// stream to (rendezvous, peer) waiting kDeviceStreamOpenWait for it, and writes `code` (for a
// keyring fetch after setting the stream's deadline kDeviceStreamWait ahead). No stream:
// ErrNoDeviceConnection; a failed registration or write: that error, the stream closed.
base::Result<std::shared_ptr<cloudmux::Stream>> OpenDeviceStream(
    cloudmux::Session& link, const Rendezvous& rendezvous, const DeviceID& self,
    const DeviceID& peer, StreamCode code, cloudmux::StreamHandler serve);

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_DEVICE_STREAMS_H_
