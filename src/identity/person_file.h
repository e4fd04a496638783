// The two files of the identity folder that belong to the person set: "device.json", this
// device's person-level keys, and "person.json", the person set itself, plain in protection mode
// "none" and otherwise sealed under the at-rest key in force when it was written.
//
//   TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile self, LoadOrInitPersonDevice(dir));
//   TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, LoadPersonSet(dir));   // empty: version 1
//   TAVRY_RETURN_IF_ERROR(SavePersonSet(dir, set));                      // 0600, atomic
//
// These functions take no lock: every read-modify-write of "person.json" goes through
// UpdatePersonSet (identity/person_lock.h). A reader without the lock sees the old file or the
// new one whole.
//
// Thread safety: any thread; the at-rest mode, salt and key are read once per call.
#ifndef TAVRY_IDENTITY_PERSON_FILE_H_
#define TAVRY_IDENTITY_PERSON_FILE_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

// The label the sealed set is bound to, and the text every "person.json" carries.
inline constexpr std::string_view kPersonFileLabel = "tavry/person-file/v1";
inline constexpr std::string_view kPersonFileWarning =
    "This file is the list of your Tavry devices and vaults, with the keys that open them, "
    "sealed to this device. It is NOT stored in any vault.";

// This device's person-level key file in `dir`, made (0600, under the current protection) when
// missing. An unreadable file is never replaced: "reading %s (not overwriting it): %w"; a sealed
// one with no at-rest key is vsync::ErrDeviceProtected.
base::Result<vsync::DeviceFile> LoadOrInitPersonDevice(const std::string& dir);

// The id in this device's person-level key file in `dir`, never making one: nothing when the
// file is missing or unreadable. For background work that must not race the one that makes it.
std::optional<vsync::DeviceID> ReadPersonDeviceID(const std::string& dir);

// The set in "person.json" of `dir`; an empty set of version 1 when there is none. Errors:
// "person.json is damaged: %w"; the identity-file error (vident::ErrProtected) joined with
// atrest::ErrNoKey, the error of opening, or ": mode %q" for a mode this build does not know;
// a set that does not decode as DecodePersonSet says.
base::Result<vsync::PersonSet> LoadPersonSet(const std::string& dir);

// Writes the set to "person.json" of `dir` under the protection in force now. In a protected
// mode without an at-rest key: the identity-file error ": writing person.json in mode %q", and
// the file is not touched. A failed write leaves the old file whole.
base::Result<void> SavePersonSet(const std::string& dir, const vsync::PersonSet& set);

// What a folder without "person.json" holds: no records, version 1.
vsync::PersonSet EmptyPersonSet();

// The path of "person.json" in `dir`.
std::string PersonFilePath(const std::string& dir);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_FILE_H_
