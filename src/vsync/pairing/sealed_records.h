// Typed records in sealed pairing frames: each record encoded by itself (with its own type
// description) and sealed under the session key of a pairing-style exchange.
//
//   TAVRY_RETURN_IF_ERROR(WriteSealedRecord(conn, key, hello));
//   TAVRY_ASSIGN_OR_RETURN(DevicePairGrant grant, ReadSealedRecord<DevicePairGrant>(conn, key));
//
// Thread safety: each call belongs to the one task that owns the connection.
#ifndef TAVRY_VSYNC_PAIRING_SEALED_RECORDS_H_
#define TAVRY_VSYNC_PAIRING_SEALED_RECORDS_H_

#include <string>
#include <string_view>

#include "base/conn.h"
#include "base/result.h"
#include "base/secret.h"
#include "gob/bind.h"
#include "vsync/pairing/frames.h"

namespace tavry::vsync {

// The encoding's and WriteSealedFrame's errors.
template <gob::GobRecord R>
base::Result<void> WriteSealedRecord(base::Conn& conn, const base::Key32& key, const R& record) {
  TAVRY_ASSIGN_OR_RETURN(std::string body, gob::EncodeRecord(record));
  return WriteSealedFrame(conn, key, base::Bytes(body));
}

// ReadSealedFrame's and the decoding's errors.
template <gob::GobRecord R>
base::Result<R> ReadSealedRecord(base::Conn& conn, const base::Key32& key) {
  TAVRY_ASSIGN_OR_RETURN(base::SecretBytes plain, ReadSealedFrame(conn, key));
  return gob::DecodeRecord<R>(
      std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PAIRING_SEALED_RECORDS_H_
