/*
 * Decodes the first frame of an in-memory GIF to RGBA through giflib. The library pulls its bytes
 * through Read, which advances a cursor in Input, and DecodeGif walks the records until it meets
 * an image descriptor. A transparent index seen on the way is kept for the last step, where colour
 * indexes are looked up in the table. The result has the frame's own size, not the logical
 * screen's.
 */
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "thumb/picture.h"
#include "thumb/thumb.h"

namespace tavry::thumb {

namespace {

struct Input {
  std::string_view bytes;
  size_t at = 0;
};

int Read(GifFileType* gif, GifByteType* buf, int n) {
  auto* in = static_cast<Input*>(gif->UserData);
  // A negative n is raised to 0 before the cast, which would otherwise make it huge. The
  // subtraction cannot wrap, because at grows by no more than what is left.
  const size_t take = std::min(static_cast<size_t>(std::max(n, 0)), in->bytes.size() - in->at);
  std::memcpy(buf, in->bytes.data() + in->at, take);
  in->at += take;
  return static_cast<int>(take);
}

struct Closer {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

base::Error GifError(int code) {
  // giflib has no text for some codes and returns null, which std::string must not be given.
  const char* text = GifErrorString(code);
  return base::Error::New(std::string("gif: ") + (text ? text : "cannot decode the picture"));
}

// The transparent colour index of a graphic control extension, -1 for none.
int TransparentIndex(const GifByteType* ext) {
  if (ext[0] < 4 || (ext[1] & 1) == 0) return -1;
  return ext[4];
}

}  // namespace

// Only the first frame is read: a GIF may hold thousands, and the thumbnail shows the first.
base::Result<Rgba> DecodeGif(std::string_view b) {
  // Declared before gif so that it outlives it: the decoder keeps a pointer to it.
  Input in{b};
  int err = 0;
  std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&in, Read, &err));
  if (!gif) return GifError(err);
  // -1 matches no index, since those run from 0 to 255.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return GifError(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return base::Error::New("gif: no frame");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return GifError(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && ext) transparent = TransparentIndex(ext);
      // The remaining sub-blocks have to be read through, or the next record type would be looked
      // for inside the extension's data.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return GifError(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return GifError(gif->Error);
    break;
  }
  const GifImageDesc& d = gif->Image;
  if (d.Width <= 0 || d.Height <= 0) return base::Error::New("gif: frame is empty");
  // Widened before multiplying: 65535 by 65535 is about 4.29 billion, too much for an int.
  if (int64_t{d.Width} * d.Height > kMaxPixels) return ErrTooLarge;
  // A frame's own colour table takes precedence over the global one.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map) return base::Error::New("gif: no color table");

  std::vector<GifByteType> indexes(size_t{1} * d.Width * d.Height);
  auto row = [&](int y) { return indexes.data() + size_t{1} * y * d.Width; };
  if (d.Interlace) {
    // Interlaced rows arrive in four passes. With a height of 10 they are 0 and 8, then 4, then 2
    // and 6, then 1, 3, 5, 7 and 9.
    constexpr std::array<int, 4> kStart = {0, 4, 2, 1}, kStep = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) {
        if (DGifGetLine(gif.get(), row(y), d.Width) == GIF_ERROR) return GifError(gif->Error);
      }
    }
  } else {
    for (int y = 0; y < d.Height; ++y) {
      if (DGifGetLine(gif.get(), row(y), d.Width) == GIF_ERROR) return GifError(gif->Error);
    }
  }

  Rgba out{d.Width, d.Height, std::vector<uint8_t>(size_t{4} * d.Width * d.Height)};
  for (size_t i = 0; i < indexes.size(); ++i) {
    const int ix = indexes[i];
    uint8_t* px = &out.pixels[4 * i];
    // Skipped pixels keep the zeros the vector was filled with; an index beyond the table is
    // treated the same way.
    if (ix == transparent || ix >= map->ColorCount) continue;  // transparent black
    px[0] = map->Colors[ix].Red;
    px[1] = map->Colors[ix].Green;
    px[2] = map->Colors[ix].Blue;
    px[3] = 255;
  }
  return out;
}

}  // namespace tavry::thumb
