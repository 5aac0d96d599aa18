#pragma once
// The notification sounds, made from nothing but arithmetic: short bell-like chimes written as WAV
// files (16-bit PCM, mono, 44.1 kHz), so the bundle ships no recorded audio.
#include <cstdint>
#include <span>
#include <vector>

namespace glintmere::tools {

inline constexpr int kSampleRate = 44100;

// One struck note of a chime.
struct ChimeNote {
  double start_seconds = 0;  // when it is struck
  double frequency = 0;      // its fundamental, in Hz
  double loudness = 1;       // relative to the chime's other notes
  double decay_seconds = 0;  // how long its fundamental takes to fall to 1/e
};

struct Chime {
  std::vector<ChimeNote> notes;
  double length_seconds = 0;
};

// "new-mail": two bright notes, rising (E6 then A6).
Chime new_mail_chime();
// "reminder": three softer, lower notes, falling and rising again (A5, E5, A5).
Chime reminder_chime();

// The chime's samples, from -1 to 1: each note a fundamental with a few partials that die away
// faster, struck with a short attack; the whole scaled so its peak is at -3 dBFS and faded to
// silence over its last 40 ms, so it starts and ends without a click.
std::vector<double> render_chime(const Chime& chime);

// A RIFF/WAVE file: PCM, 16 bits, one channel, kSampleRate; samples clipped to -1..1.
std::vector<std::uint8_t> wav_file(std::span<const double> samples);

}  // namespace glintmere::tools
