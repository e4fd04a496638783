/*
 * Sorts incoming device streams by their first byte and opens outgoing ones that carry it.
 * Ownership follows the branch: a keyring stream is lent to its server and closed here, while a
 * session stream is moved to its server and left open.
 */
#include "cloudproto/device_streams.h"

#include "vlog/vlog.h"

namespace tavry::cloudproto {

using base::Result;

namespace {

base::Deadline In(std::chrono::steady_clock::duration d) {
  return std::chrono::steady_clock::now() + d;
}

}  // namespace

void ServeDeviceStream(std::shared_ptr<base::NetConn> stream, const DeviceStreamServers& servers,
                       std::chrono::steady_clock::duration first_byte_wait) {
  stream->SetReadDeadline(In(first_byte_wait));
  // Just one byte is taken, so the server finds whatever follows still unread on the stream.
  char code = 0;
  if (!base::ReadFull(*stream, std::span<char>(&code, 1)).ok()) {
    (void)stream->Close();
    return;
  }
  // Lifts the first-byte deadline, which would otherwise cut off a session that runs longer than
  // it.
  stream->SetReadDeadline(base::kNoDeadline);
  switch (static_cast<StreamCode>(code)) {
    case StreamCode::kKeyringInClear:
      vlog::Debugf(
          "[sync] a keyring fetch from an older build, not answered: it asked for the file in the "
          "clear");
      (void)stream->Close();
      return;
    case StreamCode::kKeyring:
      stream->SetDeadline(In(kDeviceStreamWait));
      servers.keyring(*stream);
      (void)stream->Close();
      return;
    default:
      servers.session(std::move(stream));
      return;
  }
}

Result<std::shared_ptr<cloudmux::Stream>> OpenDeviceStream(cloudmux::Session& link,
                                                           const Rendezvous& rendezvous,
                                                           const DeviceID& self,
                                                           const DeviceID& peer, StreamCode code,
                                                           cloudmux::StreamHandler serve) {
  // Registering comes first and is repeated on each call; it is not undone here when the open then
  // fails.
  TAVRY_RETURN_IF_ERROR(link.Register(rendezvous, self, std::move(serve)));
  auto stream = link.Open(rendezvous, peer, kDeviceStreamOpenWait);
  if (!stream.ok()) return ErrNoDeviceConnection;
  // Set before the code is written, so that this write falls under the deadline as well.
  if (code == StreamCode::kKeyring) (*stream)->SetDeadline(In(kDeviceStreamWait));
  const char byte = static_cast<char>(code);
  auto written = (*stream)->Write(std::string_view(&byte, 1));
  if (!written.ok()) {
    (void)(*stream)->Close();
    return written.error();
  }
  return stream;
}

}  // namespace tavry::cloudproto
