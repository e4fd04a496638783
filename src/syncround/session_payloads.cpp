/*
 * Each payload type binds its fields by name to one codec record, which the encode and decode
 * functions find through the type's static Gob(). A record is a function-local static, so it is
 * built at the first call, once even when threads race, and the returned reference stays valid for
 * later calls. Carried notes are wrapped in CarriedNotes on the way out and unwrapped on the way
 * in, while a presence message is itself the record.
 */
#include "syncround/session_payloads.h"

namespace tavry::syncround {

using gob::Bind;

const gob::Record<PresenceMsg>& PresenceMsg::Gob() {
  static const gob::Record<PresenceMsg> record(
      "presenceMsg", "reconcile.presenceMsg", Bind("User", &PresenceMsg::user),
      Bind("Device", &PresenceMsg::device), Bind("Note", &PresenceMsg::note),
      Bind("Anchor", &PresenceMsg::anchor), Bind("Head", &PresenceMsg::head),
      Bind("Gone", &PresenceMsg::gone), Bind("HasCursor", &PresenceMsg::has_cursor),
      Bind("CurX", &PresenceMsg::cur_x), Bind("CurY", &PresenceMsg::cur_y),
      Bind("Sel", &PresenceMsg::sel));
  return record;
}

const gob::Record<CarriedKey>& CarriedKey::Gob() {
  // The record is named ChunkKey, not after the C++ type, so renaming the struct leaves the
  // encoded name alone.
  static const gob::Record<CarriedKey> record("ChunkKey", "vsync.ChunkKey",
                                              Bind("Note", &CarriedKey::note),
                                              Bind("Hash", &CarriedKey::hash));
  return record;
}

const gob::Record<CarriedNote>& CarriedNote::Gob() {
  static const gob::Record<CarriedNote> record(
      "CarriedNote", "reconcile.CarriedNote", Bind("Note", &CarriedNote::note),
      Bind("Base", &CarriedNote::base), Bind("Keys", &CarriedNote::keys),
      Bind("Chunks", &CarriedNote::chunks));
  return record;
}

const gob::Record<CarriedNotes>& CarriedNotes::Gob() {
  static const gob::Record<CarriedNotes> record("CarriedNotes", "reconcile.CarriedNotes",
                                                Bind("Notes", &CarriedNotes::notes));
  return record;
}

base::Result<std::string> EncodePresence(const PresenceMsg& msg) { return gob::EncodeRecord(msg); }

base::Result<PresenceMsg> DecodePresence(std::string_view body) {
  return gob::DecodeRecord<PresenceMsg>(body);
}

base::Result<std::string> EncodeCarried(std::vector<CarriedNote> notes) {
  CarriedNotes all;
  all.notes = std::move(notes);
  return gob::EncodeRecord(all);
}

base::Result<std::vector<CarriedNote>> DecodeCarried(std::string_view payload) {
  // A body that fails to decode returns its error here, before any notes are touched.
  TAVRY_ASSIGN_OR_RETURN(CarriedNotes all, gob::DecodeRecord<CarriedNotes>(payload));
  return std::move(all.notes);
}

}  // namespace tavry::syncround
