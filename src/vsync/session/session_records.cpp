/*
 * Binds the fields of the request, response and message structs to their wire names, in one table
 * per type that is built on the first call and then shared.
 */
#include "vsync/session/session_records.h"

namespace tavry::vsync::wire {

using gob::Bind;

// The quoted names are what the peer matches fields by, so renaming one breaks the exchange with
// other builds, while renaming the C++ member does not. The static is initialised once, even when
// threads race for the first call.
const gob::Record<Request>& Request::Gob() {
  static const gob::Record<Request> record(
      "wireRequest", "vsync.wireRequest", Bind("Kind", &Request::kind),
      Bind("Proto", &Request::proto), Bind("Device", &Request::device),
      Bind("Payload", &Request::payload), Bind("Ask", &Request::ask),
      Bind("Proof", &Request::proof));
  return record;
}

const gob::Record<Response>& Response::Gob() {
  static const gob::Record<Response> record(
      "wireResponse", "vsync.wireResponse", Bind("Done", &Response::done),
      Bind("Err", &Response::err), Bind("Proto", &Response::proto),
      Bind("Device", &Response::device), Bind("Payload", &Response::payload),
      Bind("Proof", &Response::proof));
  return record;
}

const gob::Record<Message>& Message::Gob() {
  static const gob::Record<Message> record(
      "sessionMsg", "vsync.sessionMsg", Bind("ID", &Message::id), Bind("Kind", &Message::kind),
      Bind("Req", &Message::req), Bind("Resp", &Message::resp), Bind("Notes", &Message::notes),
      Bind("Payload", &Message::payload), Bind("Person", &Message::person),
      Bind("Personal", &Message::personal));
  return record;
}

}  // namespace tavry::vsync::wire
