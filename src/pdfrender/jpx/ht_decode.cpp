#include "pdfrender/jpx/ht_decode.h"

#include <openjpeg.h>

#include <algorithm>
#include <memory>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/tile_parts.h"

// The high-throughput block coder's cleanup pass is driven by the VLC codeword tables and the
// u-prefix table of its standard; they are not available to us to build our own decoder from, so
// high-throughput codestreams go to libopenjp2, through its public API only. Everything around the
// samples (the main-header checks against our limits before any decoding, colour boxes, output
// shape) stays ours.

namespace tavry::pdfrender::jpx {
namespace {

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// The codestream in memory, read through the library's stream callbacks.
struct Source {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  size_t left = s->data.size() - s->pos;
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
  size_t k = std::min<size_t>(n, left);
  std::copy_n(s->data.data() + s->pos, k, static_cast<uint8_t*>(buffer));
  s->pos += k;
  return k;
}

OPJ_OFF_T SkipBytes(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  if (n < 0) {
    size_t back = std::min<size_t>(static_cast<size_t>(-n), s->pos);
    s->pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  size_t k = std::min<size_t>(static_cast<size_t>(n), s->data.size() - s->pos);
  // Nothing left to skip is the end, not a skip of no bytes that the caller would repeat.
  if (k == 0 && n > 0) return -1;
  s->pos += k;
  return static_cast<OPJ_OFF_T>(k);
}

OPJ_BOOL SeekTo(OPJ_OFF_T at, void* user) {
  auto* s = static_cast<Source*>(user);
  if (at < 0 || static_cast<uint64_t>(at) > s->data.size()) return OPJ_FALSE;
  s->pos = static_cast<size_t>(at);
  return OPJ_TRUE;
}

// The library reports through these; a failure is told by its return values, so the texts are
// only dropped, never printed.
void DropMessage(const char*, void*) {}

StreamPtr MakeStream(Source& source) {
  constexpr size_t kChunk = 64 * 1024;
  StreamPtr stream(opj_stream_create(kChunk, OPJ_TRUE));
  if (!stream) return stream;
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), source.data.size());
  opj_stream_set_read_function(stream.get(), ReadBytes);
  opj_stream_set_skip_function(stream.get(), SkipBytes);
  opj_stream_set_seek_function(stream.get(), SeekTo);
  return stream;
}

CodecPtr MakeCodec() {
  CodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
  if (!codec) return codec;
  opj_set_info_handler(codec.get(), DropMessage, nullptr);
  opj_set_warning_handler(codec.get(), DropMessage, nullptr);
  opj_set_error_handler(codec.get(), DropMessage, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  // The page's image workers are the threads: no pool of the library's own, whose one worker
  // (asked for one thread) would be a thread made per image while the caller waits on it.
  if (!opj_setup_decoder(codec.get(), &params) || !opj_codec_set_threads(codec.get(), 0) ||
      !opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE)) {
    codec.reset();
  }
  return codec;
}

base::Error Undecodable() { return Corrupt("code block cannot be decoded"); }

// Moves the library's samples into `out`, which the main header shaped; a component of another
// size, precision or sub-sampling means the two readings of the header disagree.
base::Result<void> TakeSamples(const opj_image_t& decoded, Image& out) {
  if (decoded.numcomps != out.comps.size() || decoded.comps == nullptr) return Undecodable();
  for (size_t c = 0; c < out.comps.size(); ++c) {
    const opj_image_comp_t& from = decoded.comps[c];
    ImageComp& to = out.comps[c];
    if (from.data == nullptr || from.w != to.w || from.h != to.h || from.prec != to.prec ||
        (from.sgnd != 0) != to.sgnd || from.dx != to.dx || from.dy != to.dy) {
      return Undecodable();
    }
    to.data.assign(from.data, from.data + size_t{to.w} * to.h);
    to.resno_decoded = from.resno_decoded;
  }
  return {};
}

}  // namespace

base::Result<Image> DecodeHighThroughput(const J2k& j2k) {
  TAVRY_ASSIGN_OR_RETURN(Image out, OutputImage(j2k));
  Source source{j2k.codestream};
  StreamPtr stream = MakeStream(source);
  CodecPtr codec = MakeCodec();
  if (!stream || !codec) return InternalError("high-throughput decoder unavailable");
  opj_image_t* header = nullptr;
  bool read = opj_read_header(stream.get(), codec.get(), &header);
  ImagePtr image(header);
  if (!read || !image || !opj_set_decoded_resolution_factor(codec.get(), j2k.cp.reduce) ||
      !opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get())) {
    return Undecodable();
  }
  TAVRY_RETURN_IF_ERROR(TakeSamples(*image, out));
  return out;
}

}  // namespace tavry::pdfrender::jpx
