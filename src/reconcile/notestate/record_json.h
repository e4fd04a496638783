// One note record in its JSON form, as the note-state file holds it under the note's id and a
// note's projection frame holds it alone.
//
//   std::string json = RecordJSON(rec);
//   TAVRY_ASSIGN_OR_RETURN(NoteRecord back, RecordFromJSON(json));   // back == rec
//
// Thread safety: pure functions.
#ifndef TAVRY_RECONCILE_NOTESTATE_RECORD_JSON_H_
#define TAVRY_RECONCILE_NOTESTATE_RECORD_JSON_H_

#include <string>
#include <string_view>

#include "base/json_writer.h"
#include "base/result.h"
#include "reconcile/notestate/note_record.h"

namespace tavry::reconcile {

// Keys in a fixed order; every one but "path" and "stamp" left out when empty. `scratch` is a
// buffer the caller may reuse between records.
void WriteRecordJSON(base::JsonWriter& w, std::string& scratch, const NoteRecord& rec);
std::string RecordJSON(const NoteRecord& rec);

// The record of a JSON object. Null reads as absent and unknown keys are passed over; a head that
// is not 64 hex digits leaves the record without heads, a body hash that is not one leaves it
// zero. Errors: "not a JSON object" for malformed text or any other value, "a value of the wrong
// kind" when a known key holds one.
base::Result<NoteRecord> RecordFromJSON(std::string_view json);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_NOTESTATE_RECORD_JSON_H_
