// The tunes the tone transducer of tools/testmodels reads as text: its bands' tones in turn over
// a low hum, which the voice-activity model takes for a voice, as 16-bit PCM at 16 kHz. Tests
// feed them to the dictation controller; tavry-tone-tune writes one as a WAV file for the page's
// test audio source.
//
//   auto hz = BandCentres(dir + "/tones.txt");
//   std::string pcm = TunePcm(*hz, {0, 1, 2});   // read as "do re mi", or near it
#ifndef TAVRY_TONETUNE_TONE_TUNE_H_
#define TAVRY_TONETUNE_TONE_TUNE_H_

#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::tonetune {

// The centre frequency of each band in Hz, one a line, as tone_transducer.py writes them.
base::Result<std::vector<double>> BandCentres(const std::string& path);

// The tones of `bands` (indices into `hz`, each in range) in turn, 0.4 s each with 0.2 s of
// silence between and around them, over a low hum with vibrato and a faint noise, as signed
// 16-bit little-endian PCM. The voice-activity model takes tones above a voice's pitch for
// silence; the hum keeps it hearing a voice. The same on every call.
std::string TunePcm(const std::vector<double>& hz, const std::vector<int>& bands);

}  // namespace tavry::tonetune

#endif  // TAVRY_TONETUNE_TONE_TUNE_H_
