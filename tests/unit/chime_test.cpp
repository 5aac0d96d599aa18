// The notification sounds the build makes: valid WAV files, short, at a sane level, starting and
// ending in silence, and two that a person tells apart by their pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "tools/make_sounds/chime.hpp"

namespace glintmere::tools {
namespace {

std::uint32_t le(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

// Strength of `frequency` over the samples from `from` seconds for `seconds` (one DFT bin).
double strength(const std::vector<double>& samples, double frequency, double from, double seconds) {
  double re = 0, im = 0;
  const auto first = static_cast<std::size_t>(from * kSampleRate);
  const auto count = static_cast<std::size_t>(seconds * kSampleRate);
  for (std::size_t i = first; i < first + count && i < samples.size(); ++i) {
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / kSampleRate;
    re += samples[i] * std::cos(phase);
    im += samples[i] * std::sin(phase);
  }
  return std::hypot(re, im) / static_cast<double>(count);
}

TEST(Chime, FilesAreShortCleanPcm) {
  for (const Chime& chime : {new_mail_chime(), reminder_chime()}) {
    const std::vector<double> samples = render_chime(chime);
    const std::vector<std::uint8_t> file = wav_file(samples);
    ASSERT_EQ(file.size(), 44 + samples.size() * 2);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(le(file, 4, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(file, 20, 2), 1u);      // PCM
    EXPECT_EQ(le(file, 22, 2), 1u);      // mono
    EXPECT_EQ(le(file, 24, 4), 44100u);  // samples per second
    EXPECT_EQ(le(file, 34, 2), 16u);     // bits
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(le(file, 40, 4), samples.size() * 2);

    const double seconds = static_cast<double>(samples.size()) / kSampleRate;
    EXPECT_GT(seconds, 0.4);
    EXPECT_LT(seconds, 1.5);
    double peak = 0;
    for (double s : samples) peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, 0.708, 0.01);  // -3 dBFS: loud enough, never clipped
    // No click at either end.
    EXPECT_LT(std::abs(samples.front()), 0.01);
    EXPECT_LT(std::abs(samples.back()), 0.001);
  }
}

TEST(Chime, NewMailRisesBrightAndTheReminderSitsLower) {
  const auto mail = render_chime(new_mail_chime());
  const auto reminder = render_chime(reminder_chime());
  // New mail: E6 struck first, A6 over it afterwards.
  EXPECT_GT(strength(mail, 1318.51, 0.0, 0.1), 10 * strength(mail, 1760.0, 0.0, 0.1));
  EXPECT_GT(strength(mail, 1760.0, 0.2, 0.2), strength(mail, 1318.51, 0.2, 0.2));
  // The reminder's notes are an octave and more below, where the new-mail chime has nothing.
  EXPECT_GT(strength(reminder, 880.0, 0.0, 0.15), 10 * strength(mail, 880.0, 0.0, 0.15));
  EXPECT_GT(strength(reminder, 659.26, 0.2, 0.15), 10 * strength(mail, 659.26, 0.2, 0.15));
}

}  // namespace
}  // namespace glintmere::tools
