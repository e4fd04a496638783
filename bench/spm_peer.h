// libsentencepiece behind a face of its own: its header brings an absl::string_view of its own
// that clashes with the system abseil's, so only spm_peer.cpp includes it.
#ifndef TAVRY_BENCH_SPM_PEER_H_
#define TAVRY_BENCH_SPM_PEER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::bench {

class SpmPeer {
 public:
  // The model at `path`; nullptr when the library cannot load it.
  static std::unique_ptr<SpmPeer> Load(const std::string& path);
  ~SpmPeer();

  // The ids of `text`, into `ids`.
  void Encode(std::string_view text, std::vector<int>& ids) const;
  int PieceSize() const;
  std::string Piece(int id) const;
  float Score(int id) const;
  bool IsControl(int id) const;
  int UnkId() const;

 private:
  struct Impl;
  explicit SpmPeer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_SPM_PEER_H_
