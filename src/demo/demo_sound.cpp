/*
 * Synthesises every sound of the demo folder into float sample buffers and encodes each one to Ogg
 * Vorbis. Synth holds interleaved samples that AddNote, Music and Effect add into. Normalise then
 * scales them to a fixed peak, and EncodeOgg hands the buffer to the Vorbis encoder. MakeSoundBank
 * queues ten jobs, two music loops and eight effects. Each job draws from its own generator
 * derived from the seed, so the bytes do not depend on thread order.
 */
#include "demo/demo_sound.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "demo/demo_random.h"
#include "platform/worker_threads.h"
#include "sound/vorbis_codec.h"

namespace qv::demo {
namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Synth {
  int channels = 1;
  long rate = 22050;
  std::vector<float> samples;  // interleaved

  // The frame count is truncated: 0.18 s at 22050 Hz gives 3969 frames. All samples start at zero
  // so that notes mix by addition.
  Synth(int channels, long rate, double seconds)
      : channels(channels), rate(rate), samples(std::size_t(seconds * rate) * channels, 0.0f) {}
  long frames() const { return long(samples.size() / channels); }
  // Nothing here checks bounds; callers keep frame below frames() and channel below channels, and
  // AddNote's loop stops at the last frame.
  void Add(long frame, int channel, double v) { samples[std::size_t(frame) * channels + channel] += float(v); }
  // Scales so that the loudest sample has magnitude `peak`; a silent buffer (top 0) is left
  // untouched, which avoids a division by zero.
  void Normalise(double peak) {
    float top = 0;
    for (float s : samples) top = std::max(top, std::fabs(s));
    if (top > 0)
      for (float& s : samples) s = float(s * peak / top);
  }
};

// Phase 0 gives −1, 0.25 gives 0 and 0.5 gives 1, repeating every whole cycle.
double Triangle(double phase) { return 2.0 * std::fabs(2.0 * (phase - std::floor(phase + 0.5))) - 1.0; }
double Square(double phase) { return phase - std::floor(phase) < 0.5 ? 1.0 : -1.0; }
// MIDI note 69 is 440 Hz and each 12 steps double it, so note 81 gives 880 Hz.
double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// One note of a loop: an attack and release inside its own span, so the loop
// point falls between notes and the loop joins without a click.
void AddNote(Synth& s, double start, double length, double hz, double level, int shape, double pan) {
  const long first = long(start * s.rate), count = long(length * s.rate);
  double phase = 0;
  // A note running past the end of the buffer is cut at its last frame.
  for (long i = 0; i < count && first + i < s.frames(); ++i) {
    const double t = double(i) / s.rate;
    // The gain ramps up over the first 10 ms, ramps down over the last 50 ms and decays by
    // exp(−2t) throughout, so the note is silent at both ends of its span.
    const double env = std::min(1.0, t / 0.01) * std::min(1.0, (length - t) / 0.05) * std::exp(-2.0 * t);
    // Shape 0 is a sine, 1 a triangle, and any other value a half-level square.
    const double v = (shape == 0 ? std::sin(kTwoPi * phase) : shape == 1 ? Triangle(phase) : 0.5 * Square(phase)) *
                     env * level;
    phase += hz / s.rate;
    // Pan 0 sends everything left, 1 everything right, and 0.5 splits it equally.
    if (s.channels == 2) {
      s.Add(first + i, 0, v * (1 - pan));
      s.Add(first + i, 1, v * pan);
    } else {
      s.Add(first + i, 0, v);
    }
  }
}

// The title and field loops differ in generator (34 or 35), tempo, key and mode. The title uses
// 0.5 s beats, so 6 bars of 4 beats last 12 s, or 529200 stereo frames at 44100 Hz.
Synth Music(std::uint64_t seed, bool title) {
  Rng rng(Mix64(seed, title ? 34 : 35));
  const double beat = title ? 0.5 : 60.0 / 90.0;
  const int bars = title ? 6 : 6;
  Synth s(2, 44100, beat * 4 * bars);
  // The key is MIDI 60–62 for the title and 57–59 for the field loop.
  const int key = (title ? 60 : 57) + int(rng.Below(3));
  // Chord roots in scale steps: I V vi IV, or i VI III VII.
  const int progression[2][4] = {{0, 7, 9, 5}, {0, 8, 3, 10}};
  const bool minor = !title;
  for (int bar = 0; bar < bars; ++bar) {
    const int root = key + progression[minor][bar % 4];
    // The third is minor (3 semitones) on the vi bar of the major loop and on the i bar of the
    // minor loop, and major (4) on every other bar.
    const int third = root + (minor ? ((bar % 4) == 0 ? 3 : 4) : ((bar % 4) == 2 ? 3 : 4));
    const int chord[4] = {root, third, root + 7, root + 12};
    const double barStart = bar * 4 * beat;
    // The bass holds the root two octaves down for the whole bar.
    AddNote(s, barStart, 4 * beat, NoteHz(root - 24), 0.5, 0, 0.5);
    for (int step = 0; step < 8; ++step) {
      // Eight half-beat arpeggio notes alternate pan between 0.3 and 0.7. The title walks the
      // chord tones 0,1,2,3, while the field loop steps by 3: 0,3,2,1.
      const int note = chord[(step * (title ? 1 : 3)) % 4];
      AddNote(s, barStart + step * beat / 2, beat / 2, NoteHz(note), 0.25, 1, 0.3 + 0.4 * ((step & 1) != 0));
    }
    // A quiet note an octave above a random chord tone fills the bar's second half: on every bar
    // in the field loop, and only on odd bars in the title.
    if (!title || bar % 2 == 1)
      AddNote(s, barStart + 2 * beat, 2 * beat, NoteHz(chord[int(rng.Below(4))] + 12), 0.12, 0, 0.5);
  }
  s.Normalise(0.7);
  return s;
}

Synth Effect(std::uint64_t seed, int index) {
  // Effects use generators seeded apart from the music, and detune shifts each effect's pitch by
  // up to ±5 %.
  Rng rng(Mix64(seed, 1000 + index));
  const double detune = 1.0 + (rng.Unit() - 0.5) * 0.1;
  switch (index) {
    case 0: {  // blip: a rising square sweep
      Synth s(1, 22050, 0.18);
      double phase = 0;
      for (long i = 0; i < s.frames(); ++i) {
        const double t = double(i) / s.rate;
        // The frequency climbs from 600 to 3900 Hz over 0.18 s, and the last 30 ms fade out.
        phase += (600 + 3300 * t) * detune / s.rate;
        s.Add(i, 0, 0.5 * Square(phase) * std::min(1.0, (0.18 - t) / 0.03));
      }
      s.Normalise(0.6);
      return s;
    }
    case 1: {  // chime: three decaying partials
      Synth s(1, 44100, 1.2);
      const double base = 880 * detune;
      for (long i = 0; i < s.frames(); ++i) {
        const double t = double(i) / s.rate;
        // The partials sit just off 2× and 3× the base, so they beat against each other.
        s.Add(i, 0, std::exp(-3 * t) * (std::sin(kTwoPi * base * t) + 0.5 * std::sin(kTwoPi * base * 2.01 * t) +
                                        0.25 * std::sin(kTwoPi * base * 2.99 * t)));
      }
      s.Normalise(0.6);
      return s;
    }
    case 2: {  // whoosh: noise through a sweeping low-pass
      Synth s(1, 22050, 0.9);
      double low = 0;
      for (long i = 0; i < s.frames(); ++i) {
        const double t = double(i) / s.rate;
        const double cut = 0.02 + 0.25 * std::sin(3.14159 * t / 0.9);
        // A one-pole low-pass of white noise. Its cut runs 0.02 → 0.27 → 0.02 as the sine rises
        // and falls, and the same half-sine shapes the level.
        low += cut * ((rng.Unit() * 2 - 1) - low);
        s.Add(i, 0, low * std::sin(3.14159 * t / 0.9));
      }
      s.Normalise(0.5);
      return s;
    }
    case 3: {  // drum: a falling sine and a burst of noise
      Synth s(1, 22050, 0.4);
      double phase = 0;
      for (long i = 0; i < s.frames(); ++i) {
        const double t = double(i) / s.rate;
        // The pitch falls from 140 Hz toward 50 Hz.
        phase += (50 + 90 * std::exp(-18 * t)) * detune / s.rate;
        s.Add(i, 0, std::exp(-7 * t) * std::sin(kTwoPi * phase) + 0.3 * std::exp(-40 * t) * (rng.Unit() * 2 - 1));
      }
      s.Normalise(0.8);
      return s;
    }
    case 4: {  // coin: two quick tones
      Synth s(1, 44100, 0.35);
      AddNote(s, 0.0, 0.08, NoteHz(83) * detune, 0.5, 2, 0.5);
      AddNote(s, 0.08, 0.27, NoteHz(88) * detune, 0.5, 2, 0.5);
      s.Normalise(0.5);
      return s;
    }
    case 5: {  // alarm: two alternating pitches
      Synth s(1, 22050, 1.4);
      // Seven 0.2 s notes alternate between 660 Hz (even k) and 880 Hz (odd k).
      for (int k = 0; k < 7; ++k) AddNote(s, k * 0.2, 0.2, (k & 1 ? 880 : 660) * detune, 0.5, 1, 0.5);
      s.Normalise(0.5);
      return s;
    }
    case 6: {  // voice: a buzz shaped by two formants, gliding
      Synth s(1, 22050, 1.0);
      for (long i = 0; i < s.frames(); ++i) {
        const double t = double(i) / s.rate;
        const double f0 = (140 + 30 * std::sin(kTwoPi * 1.5 * t)) * detune;
        double v = 0;
        // Sums the harmonics of f0 below 4 kHz, each at 1/k, boosted near 700 and 1200 Hz by
        // Gaussian weights.
        for (int k = 1; k * f0 < 4000; ++k) {
          const double f = k * f0;
          const double weight = std::exp(-std::pow((f - 700) / 180, 2)) + 0.7 * std::exp(-std::pow((f - 1200) / 250, 2));
          v += weight * std::sin(kTwoPi * f * t) / k;
        }
        s.Add(i, 0, v * std::min(1.0, t / 0.05) * std::min(1.0, (1.0 - t) / 0.1));
      }
      s.Normalise(0.6);
      return s;
    }
    // This case covers index 7 and any other index.
    default: {  // step: a short click of noise, left then right
      Synth s(2, 44100, 0.25);
      double low = 0;
      for (long i = 0; i < s.frames(); ++i) {
        const double t = double(i) / s.rate;
        low += 0.3 * ((rng.Unit() * 2 - 1) - low);
        // fmod restarts the decay at 0.125 s so both halves click alike; the first half goes to
        // the left channel and the second to the right.
        const double env = std::exp(-30 * std::fmod(t, 0.125));
        s.Add(i, t < 0.125 ? 0 : 1, low * env);
      }
      s.Normalise(0.6);
      return s;
    }
  }
}

}  // namespace

const char* EffectName(int index) {
  static const char* const names[kEffectCount] = {"blip", "chime", "whoosh", "drum",
                                                  "coin", "alarm", "voice",  "step"};
  // An out-of-range index gets the generic name.
  return index >= 0 && index < kEffectCount ? names[index] : "sound";
}

std::vector<std::uint8_t> EncodeOgg(const std::vector<float>& interleaved, int channels, long rate,
                                    float quality, int serial, const std::string& title) {
  // A bad channel count or rate gives empty bytes, the same result as an encoder refusal, and that
  // turns the bank's ok false.
  if (channels < 1 || rate < 1) return {};
  VorbisStreamOptions options;
  options.quality = quality;
  options.serial = serial;
  options.tags = {{"TITLE", title}};
  options.framesPerCall = 1024;
  return EncodeVorbisStream(interleaved, std::uint32_t(channels), std::uint32_t(rate), options);
}

SoundBank MakeSoundBank(std::uint64_t seed, unsigned threads) {
  SoundBank bank;
  bank.effects.resize(kEffectCount);
  // The music takes longest, so it starts first.
  std::vector<std::function<void()>> jobs;
  // Every job captures bank by reference and writes only its own member or effects slot. Effects
  // is resized before the jobs, so no slot moves while the jobs write.
  jobs.push_back([&] {
    const Synth s = Music(seed, true);
    bank.titleMusic = EncodeOgg(s.samples, s.channels, s.rate, 0.4f, 0x4D34, "title");
  });
  jobs.push_back([&] {
    const Synth s = Music(seed, false);
    bank.fieldMusic = EncodeOgg(s.samples, s.channels, s.rate, 0.4f, 0x4D35, "field");
  });
  for (int i = 0; i < kEffectCount; ++i)
    jobs.push_back([&, i] {
      const Synth s = Effect(seed, i);
      // Effects are encoded at lower quality than the music, and each gets its own serial, 0x5E00
      // plus its index.
      bank.effects[i] = EncodeOgg(s.samples, s.channels, s.rate, 0.3f, 0x5E00 + i, std::string("se_") + EffectName(i));
    });
  ForEachOnThreads(jobs.size(), threads, [&](std::size_t j) { jobs[j](); });
  // ok requires all ten streams to be non-empty.
  bank.ok = !bank.titleMusic.empty() && !bank.fieldMusic.empty() &&
            std::all_of(bank.effects.begin(), bank.effects.end(), [](const auto& e) { return !e.empty(); });
  return bank;
}

}  // namespace qv::demo
