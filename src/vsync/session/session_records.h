// The records of a device session in their wire form (the typed-record codec, one encoder and one
// decoder per direction for the session's whole life). Fields that no build of this program sets
// are left out: a decoder skips the fields it does not know.
#ifndef TAVRY_VSYNC_SESSION_SESSION_RECORDS_H_
#define TAVRY_VSYNC_SESSION_SESSION_RECORDS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gob/bind.h"

namespace tavry::vsync::wire {

struct NoteID : std::array<uint8_t, 16> {
  static constexpr std::string_view kGoName = "NoteID";
  static constexpr std::string_view kGoSpelling = "vsync.NoteID";
};

struct DeviceID : std::array<uint8_t, 16> {
  static constexpr std::string_view kGoName = "DeviceID";
  static constexpr std::string_view kGoSpelling = "vsync.DeviceID";
};

// A request; also the opening request.
struct Request {
  std::string kind;  // "session", "ping", "assist", "assist-stop", "chunks"
  int64_t proto = 0;
  DeviceID device{};
  gob::Bytes payload;
  uint64_t ask = 0;
  gob::Bytes proof;  // the dialling device's proof, on the home scope's opening request

  static const gob::Record<Request>& Gob();
  friend bool operator==(const Request&, const Request&) = default;
};

// An answer; also the opening answer.
struct Response {
  bool done = false;
  std::string err;
  int64_t proto = 0;
  DeviceID device{};
  gob::Bytes payload;
  gob::Bytes proof;  // the answering device's proof, on the home scope's opening answer

  static const gob::Record<Response>& Gob();
  friend bool operator==(const Response&, const Response&) = default;
};

// Every message after the opening exchange.
struct Message {
  uint64_t id = 0;
  std::string kind;  // "req", "resp", "news", "eph", "person", "personal"
  std::optional<Request> req;
  std::optional<Response> resp;
  std::vector<NoteID> notes;
  gob::Bytes payload;
  gob::Bytes person;
  gob::Bytes personal;

  static const gob::Record<Message>& Gob();
  friend bool operator==(const Message&, const Message&) = default;
};

}  // namespace tavry::vsync::wire

#endif  // TAVRY_VSYNC_SESSION_SESSION_RECORDS_H_
