// The test audio source: with TAVRY_TEST_DICTATION_WAV naming a WAV file (16-bit PCM, mono,
// 16 kHz), the page's dictation takes that file's samples instead of the microphone's, so that a
// window test under Xvfb can dictate. Only the source changes; the page feeds, and the service
// hears, its blocks as it would the microphone's.
//
//   TAVRY_ASSIGN_OR_RETURN(std::optional<std::string> pcm, TestAudioPcm());
//   if (pcm) ...   // 2 bytes a sample, little-endian
#ifndef TAVRY_TAVRY_HOST_DICTATION_TEST_AUDIO_H_
#define TAVRY_TAVRY_HOST_DICTATION_TEST_AUDIO_H_

#include <cstddef>
#include <optional>
#include <string>

#include "base/result.h"

namespace tavry {

inline constexpr const char* kTestAudioVariable = "TAVRY_TEST_DICTATION_WAV";
// About two minutes of audio; a longer file is refused unread.
inline constexpr size_t kTestAudioLimit = 4 << 20;

// Nothing when the variable is unset or empty; the file's samples otherwise. The file is read
// afresh on each call. Fails with "dictation: test audio: " and why (unreadable, over
// kTestAudioLimit bytes, or the WAV reader's error).
base::Result<std::optional<std::string>> TestAudioPcm();

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_DICTATION_TEST_AUDIO_H_
