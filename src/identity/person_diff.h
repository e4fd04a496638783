// The one-line account of what a merge changed in the person set, for the log: which roots,
// devices, vault entries and scope chains are new or differ, and in which fields.
//
//   base::Logf("[person] another of this person's devices had news, via {}: {}", via,
//              DescribeSetChange(before, after));   // "roots 1→2; device 0a1b2c3d new"
//
// Ids are shortened to the 8 hex digits of their first four bytes. Records missing after are
// not mentioned: a merge never removes one.
//
// Thread safety: pure functions of their arguments.
#ifndef TAVRY_IDENTITY_PERSON_DIFF_H_
#define TAVRY_IDENTITY_PERSON_DIFF_H_

#include <string>
#include <string_view>
#include <vector>

#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

// The parts joined by "; ", or "nothing visible" when the two sets show no difference.
std::string DescribeSetChange(const vsync::PersonSet& before, const vsync::PersonSet& after);

// The names of the fields in which the two records differ, in field order, each after `prefix`.
// At the top (empty prefix) a differing keyring is named by its own fields ("Keyring.KeyGen").
std::vector<std::string> ChangedFields(const vsync::PersonDevice& a, const vsync::PersonDevice& b,
                                       std::string_view prefix = "");
std::vector<std::string> ChangedFields(const vsync::VaultEntry& a, const vsync::VaultEntry& b,
                                       std::string_view prefix = "");
std::vector<std::string> ChangedFields(const vsync::KeyringFile& a, const vsync::KeyringFile& b,
                                       std::string_view prefix = "");

// What differs between a vault entry's scope chains before and after, parts joined by "; ";
// empty when nothing but founders differ.
std::string DescribeChains(const std::vector<vsync::ScopeKeysWire>& before,
                           const std::vector<vsync::ScopeKeysWire>& after);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_DIFF_H_
