// Relay messages on a byte stream: a 4-byte big-endian body length, then the body, one record
// encoded by a fresh encoder (so every body carries its own type description).
//
// Thread safety: stateless; a connection carries one exchange at a time.
#ifndef TAVRY_CLOUDPROTO_MESSAGE_H_
#define TAVRY_CLOUDPROTO_MESSAGE_H_

#include <cstdint>
#include <string>
#include <utility>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"
#include "gob/bind.h"
#include "gob/type.h"

namespace tavry::cloudproto {

// Both sides' cap on a body, which a body of exactly this size meets.
inline constexpr uint32_t kMaxBody = 8388608;

inline const base::Error ErrFrameTooLarge = base::Error::New("cloudproto: frame too large");

// Encodes and writes one message: the length in one write, the body in a second. A body over
// kMaxBody fails with ErrFrameTooLarge wrapped as "<it>: <description> is N bytes, cap 8388608"
// and nothing is written; an encoding error also writes nothing; a write error is returned as is.
base::Result<void> WriteMsg(base::Conn& conn, const gob::Type& type, const gob::Value& value);

// Reads one message of at most `limit` body bytes and decodes it as `type`. A length over
// `limit` fails with ErrFrameTooLarge before the body is read (the stream is then out of step and
// the caller closes it); a short read returns the connection's error.
base::Result<gob::Value> ReadMsgLimit(base::Conn& conn, uint32_t limit, const gob::Type& type);

// How a message is named in the too-large error: a bucket request by its kind and counts, a
// bucket reply by its counts, anything else as "a cloudproto.<Name>".
std::string Describe(const gob::Type& type, const gob::Value& value);

// The same for a bound record.
template <gob::GobRecord R>
base::Result<void> WriteMsg(base::Conn& conn, const R& message) {
  return WriteMsg(conn, R::Gob().type(), R::Gob().ToValue(message));
}

// On failure `into` is left as it was.
template <gob::GobRecord R>
base::Result<void> ReadMsgLimit(base::Conn& conn, uint32_t limit, R& into) {
  TAVRY_ASSIGN_OR_RETURN(gob::Value value, ReadMsgLimit(conn, limit, R::Gob().type()));
  into = R::Gob().FromValue(std::move(value));
  return base::Ok();
}

// One exchange: writes `req`, then reads one Resp of at most kMaxBody body bytes.
template <gob::GobRecord Resp, gob::GobRecord Req>
base::Result<Resp> Ask(base::Conn& conn, const Req& req) {
  TAVRY_RETURN_IF_ERROR(WriteMsg(conn, req));
  Resp resp;
  TAVRY_RETURN_IF_ERROR(ReadMsgLimit(conn, kMaxBody, resp));
  return resp;
}

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_MESSAGE_H_
