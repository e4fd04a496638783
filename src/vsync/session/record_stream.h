// Typed records over a byte stream in both directions: each direction is one stream of the
// typed-record codec for the connection's whole life, so a type is described once.
//
//   RecordWriter out(channel);
//   TAVRY_RETURN_IF_ERROR(out.Write(request));
//   RecordReader in(channel);
//   TAVRY_ASSIGN_OR_RETURN(wire::Response answer, in.Read<wire::Response>());
//
// Thread safety: one reader and one writer at a time.
#ifndef TAVRY_VSYNC_SESSION_RECORD_STREAM_H_
#define TAVRY_VSYNC_SESSION_RECORD_STREAM_H_

#include <cstddef>
#include <string>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"
#include "gob/bind.h"

namespace tavry::vsync {

// The largest message of a session (a description or a value) a reader takes.
inline constexpr size_t kMaxSessionMessage = size_t{8} << 20;

inline const base::Error ErrSessionMessageTooLarge =
    base::Error::New("vsync: a session message over 8 MiB");

class RecordReader {
 public:
  explicit RecordReader(base::Conn& conn) : conn_(conn) {}

  // The next record: base::ErrEndOfStream when the stream ends cleanly before it,
  // base::ErrUnexpectedEnd when it ends inside it, ErrSessionMessageTooLarge, the codec's errors
  // ("gob: ..."), or the connection's.
  template <gob::GobRecord R>
  base::Result<R> Read() {
    TAVRY_ASSIGN_OR_RETURN(gob::Value value, ReadValue(R::Gob().type()));
    return R::Gob().FromValue(std::move(value));
  }

 private:
  base::Result<gob::Value> ReadValue(const gob::Type& type);
  base::Result<size_t> ReadLength(bool first);

  base::Conn& conn_;
  gob::StreamDecoder decoder_;
  std::string message_;
};

class RecordWriter {
 public:
  explicit RecordWriter(base::Conn& conn) : conn_(conn) {}

  // Encodes the record and writes its bytes in one write of the connection.
  template <gob::GobRecord R>
  base::Result<void> Write(const R& record) {
    TAVRY_ASSIGN_OR_RETURN(std::string bytes,
                           encoder_.Encode(R::Gob().type(), R::Gob().ToValue(record)));
    return conn_.Write(bytes);
  }

 private:
  base::Conn& conn_;
  gob::StreamEncoder encoder_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SESSION_RECORD_STREAM_H_
