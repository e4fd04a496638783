// Model files over HTTPS, as the model hosts serve them: "GET" and "HEAD" of
// "/models/NAME/FILE" from a folder, "Range: bytes=N-" answered with 206, over the node's TLS
// port. Fault switches make it misbehave as a fetcher's test needs.
//
//   ModelFiles files("/tmp/models", {});
//   files.Serve(conn, 'G');   // the connection's first byte was already read
//   files.Requests("/models/m/model.ort");  // {GETs, HEADs, last Range}
//
// Thread safety: Serve runs on many connections' tasks at once; Requests from any thread.
#ifndef TAVRY_DEVNODE_MODEL_FILES_H_
#define TAVRY_DEVNODE_MODEL_FILES_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "base/conn.h"

namespace tavry::devnode {

struct ModelFaults {
  bool no_range = false;    // 200 with the whole file to a ranged GET
  bool always_416 = false;  // 416 to every ranged GET
  bool extra_byte = false;  // one byte more than the file
  bool flip_byte = false;   // the middle byte's lowest bit flipped
  uint64_t cut_after = 0;   // not 0: a body is cut off after this many bytes
  uint64_t rate = 0;        // not 0: bytes per second of a body
};

struct ModelRequests {
  uint64_t gets = 0;
  uint64_t heads = 0;
  std::string last_range;  // the Range header of the last GET, empty when it had none
};

class ModelFiles {
 public:
  ModelFiles(std::string dir, ModelFaults faults) : dir_(std::move(dir)), faults_(faults) {}

  // Whether a connection opening with `first` may be an HTTP request ('G' or 'H').
  static bool MayServe(char first) { return first == 'G' || first == 'H'; }

  // Answers HTTP/1.1 requests on `conn` until it closes or asks to; `first` is the byte already
  // read from it. A request for anything but a regular file two segments below "/models/" with
  // plain names gets 404, so no path leaves the folder.
  void Serve(base::NetConn& conn, char first);

  ModelRequests Requests(const std::string& path) const;

 private:
  // Writes the file `fd` of `size` bytes from `from` as the faults allow; false once the
  // connection is cut or lost.
  bool SendBody(base::NetConn& conn, int fd, uint64_t size, uint64_t from) const;

  std::string dir_;
  ModelFaults faults_;
  mutable std::mutex mu_;
  std::map<std::string, ModelRequests> requests_;  // guarded by mu_
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_MODEL_FILES_H_
