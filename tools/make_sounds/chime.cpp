#include "tools/make_sounds/chime.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace glintmere::tools {
namespace {

// A bell's partials: ratio to the fundamental, strength, and how much faster each fades.
struct Partial {
  double ratio;
  double strength;
  double faster;
};
constexpr Partial kPartials[] = {{1.0, 1.0, 1.0}, {2.0, 0.32, 1.8}, {3.01, 0.12, 2.6}, {4.17, 0.05, 3.5}};

constexpr double kAttackSeconds = 0.004;
constexpr double kFadeOutSeconds = 0.04;
constexpr double kPeak = 0.7079;  // -3 dBFS

void append_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

}  // namespace

Chime new_mail_chime() {
  return Chime{{{0.0, 1318.51, 1.0, 0.22}, {0.11, 1760.0, 0.9, 0.30}}, 0.85};
}

Chime reminder_chime() {
  return Chime{{{0.0, 880.0, 0.8, 0.26}, {0.17, 659.26, 0.7, 0.26}, {0.34, 880.0, 0.6, 0.34}}, 1.05};
}

std::vector<double> render_chime(const Chime& chime) {
  const auto length = static_cast<std::size_t>(chime.length_seconds * kSampleRate);
  std::vector<double> samples(length, 0.0);
  for (const ChimeNote& note : chime.notes) {
    const auto first = static_cast<std::size_t>(note.start_seconds * kSampleRate);
    for (std::size_t i = first; i < length; ++i) {
      const double t = static_cast<double>(i - first) / kSampleRate;
      const double attack = std::min(1.0, t / kAttackSeconds);
      double value = 0;
      for (const Partial& partial : kPartials) {
        const double envelope = std::exp(-t * partial.faster / note.decay_seconds);
        value += partial.strength * envelope * std::sin(2 * std::numbers::pi * note.frequency * partial.ratio * t);
      }
      samples[i] += note.loudness * attack * value;
    }
  }
  double peak = 0;
  for (double sample : samples) peak = std::max(peak, std::abs(sample));
  const double scale = peak > 0 ? kPeak / peak : 0;
  const auto fade = static_cast<std::size_t>(kFadeOutSeconds * kSampleRate);
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t left = length - i;
    const double tail = left < fade ? static_cast<double>(left - 1) / static_cast<double>(fade) : 1.0;
    samples[i] *= scale * tail;
  }
  return samples;
}

std::vector<std::uint8_t> wav_file(std::span<const double> samples) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  const auto tag = [&out](const char (&name)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(name[i]));
  };
  tag("RIFF");
  append_le(out, 36 + data_bytes, 4);
  tag("WAVE");
  tag("fmt ");
  append_le(out, 16, 4);               // format chunk size
  append_le(out, 1, 2);                // PCM
  append_le(out, 1, 2);                // one channel
  append_le(out, kSampleRate, 4);
  append_le(out, kSampleRate * 2, 4);  // bytes per second
  append_le(out, 2, 2);                // bytes per frame
  append_le(out, 16, 2);               // bits per sample
  tag("data");
  append_le(out, data_bytes, 4);
  for (double sample : samples) {
    const double clipped = std::clamp(sample, -1.0, 1.0);
    const auto value = static_cast<std::int16_t>(std::lround(clipped * 32767.0));
    append_le(out, static_cast<std::uint16_t>(value), 2);
  }
  return out;
}

}  // namespace glintmere::tools
