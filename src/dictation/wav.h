// The one audio file the speech engine's input comes from outside the microphone: a WAV file of
// signed 16-bit little-endian PCM, one channel at 16 kHz, as RIFF lays it out. Reading refuses
// every other format and any header whose sizes point past the bytes there are; nothing is
// sized by what the header claims before that claim is checked against the file.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string pcm, WavPcm(file_bytes));   // 2 bytes a sample
//   std::string file = WavFile(pcm);                                // and back
#ifndef TAVRY_DICTATION_WAV_H_
#define TAVRY_DICTATION_WAV_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::dictation {

inline constexpr int kWavRate = 16000;

inline const base::Error ErrNotWav = base::Error::New("wav: not a WAV file");
inline const base::Error ErrWavSize =
    base::Error::New("wav: a size in the header points past the end of the file");
inline const base::Error ErrWavFormat =
    base::Error::New("wav: the audio is not 16-bit PCM, mono, at 16000 Hz");

// The samples of the file's "data" chunk. ErrNotWav without "RIFF" and "WAVE" or without a "fmt "
// chunk before "data"; ErrWavSize for a chunk past the RIFF extent or the RIFF extent past the
// bytes, or a data chunk of half a sample; ErrWavFormat (wrapped, with what the file holds) for
// any other encoding.
base::Result<std::string> WavPcm(std::string_view file);

// A WAV file of those samples (an odd last byte left out).
std::string WavFile(std::string_view pcm);

}  // namespace tavry::dictation

#endif  // TAVRY_DICTATION_WAV_H_
