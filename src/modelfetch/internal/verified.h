// Whether a file on disk is a pinned file, hashing it only when nothing vouches for it.
//
// The process keeps one cache from a path to the size, modification time and digest it was
// verified with, shared by all fetchers under one mutex that is never held while hashing. The
// digest is part of the entry: a path verified against one pin does not pass for another.
#ifndef TAVRY_MODELFETCH_INTERNAL_VERIFIED_H_
#define TAVRY_MODELFETCH_INTERNAL_VERIFIED_H_

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tavry::modelfetch::internal {

// True when the file exists and its content has the digest `sha256` (lower-case hex).
bool Verified(const std::string& path, const std::string& sha256);

// The lower-case hex SHA-256 of the whole file, or none when it cannot be read.
std::optional<std::string> HashFile(const std::string& path);

// Notes that `path` has `sha256` as it is now on disk (after a delivery checked it).
void RememberVerified(const std::string& path, const std::string& sha256);

// Files hashed whole by this process (HashFile calls), for tests that prove a check read nothing.
int64_t FilesHashed();

}  // namespace tavry::modelfetch::internal

#endif  // TAVRY_MODELFETCH_INTERNAL_VERIFIED_H_
