// Keyrings and connections for the channel and session tests.
#ifndef TAVRY_VSYNC_SESSION_CHANNEL_TEST_UTIL_H_
#define TAVRY_VSYNC_SESSION_CHANNEL_TEST_UTIL_H_

#include <cstddef>
#include <map>
#include <span>
#include <string>

#include "base/conn.h"
#include "base/secret.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync::testing {

// A 32-byte key whose bytes are all `fill`.
base::Key32 FilledKey(uint8_t fill);

using KeyChain = std::map<uint16_t, base::Key32>;  // generation to key
using SharedKeys = std::map<ScopeID, KeyChain>;

// A home-only key file of `vault` listing `devices`; `rotating` lists a retiring device too, as
// the file does between a rotation and its end.
KeyringFile VaultFile(const VaultID& vault, std::span<const DeviceFile> devices,
                      bool rotating = false);
// The ring of `device` from `file`, holding the home keys `home` and the shared scopes' keys, each
// scope at its highest generation.
KeyringPtr RingOf(const KeyringFile& file, const DeviceFile& device, const KeyChain& home,
                  const SharedKeys& shared = {});
// The same for a fresh device that is the file's only one.
KeyringPtr RingWith(const VaultID& vault, const KeyChain& home, const SharedKeys& shared = {},
                    bool rotating = false);

// A connection that reads from a fixed text and keeps what is written, counting both.
class ScriptConn final : public base::Conn {
 public:
  explicit ScriptConn(std::string input = {}) : input_(std::move(input)) {}
  base::Result<size_t> Read(std::span<char> into) override;
  base::Result<void> Write(std::string_view bytes) override;

  const std::string& written() const { return written_; }
  size_t writes() const { return writes_; }
  size_t reads() const { return reads_; }
  size_t unread() const { return input_.size() - at_; }

 private:
  std::string input_;
  size_t at_ = 0;
  std::string written_;
  size_t writes_ = 0;
  size_t reads_ = 0;
};

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_SESSION_CHANNEL_TEST_UTIL_H_
