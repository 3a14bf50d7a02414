// Decoding speed of the sound preview: a 60 s stereo 44.1 kHz stream decoded to its
// WAV image, reported as seconds of audio per second of decoding.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "package/store.h"
#include "sound/sound_preview.h"
#include "vorbis_writer.h"

namespace {

// A Ui that shows no message, answers every question No and cancels every folder pick, so the
// Store below can run without anyone at the screen.
class NoUi : public qv::Ui {
 public:
  void ShowMessage(const std::string&, const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
};

// With kRate, this gives the encoded stream kSeconds * kRate = 60 * 44100 = 2,646,000 as its third
// field, and it is the audio length that SetAudioRate credits to each iteration.
constexpr long kSeconds = 60;
constexpr long kRate = 44100;

// One stream for every benchmark, made once.
const std::filesystem::path& LongStream() {
  // Static, so the folder lasts until the program exits; the path below points into it and is
  // shared by both benchmarks.
  static qv::test::TempFolder temp;
  static const std::filesystem::path path = [] {
    auto p = temp.path() / "long.ogg";
    qv::test::WriteBytes(p, qv::test::EncodeVorbis({2, kRate, kSeconds * kRate, 0.4f}));
    return p;
  }();
  return path;
}

// kIsRate makes the library divide kSeconds * iterations by the measured seconds; for example, 20
// iterations in 4 s give 60 * 20 / 4 = 300 seconds of audio per second.
void SetAudioRate(benchmark::State& state) {
  state.counters["audio_s_per_s"] =
      benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeOggToWav(benchmark::State& state) {
  const auto& path = LongStream();
  qv::test::TempFolder temp;
  NoUi ui;
  qv::Store store(ui, qv::DefaultFileSystem(), temp.path());
  qv::VorbisBinding vorbis;
  qv::BindVorbisLibrary(store, vorbis);
  // If the decoder library cannot be bound, the run is reported as skipped instead of timing a
  // decode that cannot happen.
  if (!vorbis.bound()) {
    state.SkipWithError("libvorbisfile.so.3 cannot be loaded");
    return;
  }
  // Holds only the last iteration's image size; it is read once after the loop.
  std::size_t imageSize = 0;
  for (auto _ : state) {
    auto image = qv::DecodeOggToWav(vorbis, path.string());
    if (!image) {
      state.SkipWithError("decoding failed");
      return;
    }
    imageSize = image->size();
    // Keeps the decoded image observable, so the decode cannot be optimised away.
    benchmark::DoNotOptimize(image->data());
  }
  SetAudioRate(state);
  state.counters["image_MiB"] = double(imageSize) / (1024.0 * 1024.0);
}
// Times by the wall clock, so the audio rate is against real seconds.
BENCHMARK(BM_DecodeOggToWav)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: libvorbisfile linked directly, decoding into a growing vector.
void BM_BaselineLinkedDecoder(benchmark::State& state) {
  const auto& path = LongStream();
  for (auto _ : state) {
    auto decoded = qv::test::DecodeReference(path);
    if (!decoded.ok) {
      state.SkipWithError("decoding failed");
      return;
    }
    benchmark::DoNotOptimize(decoded.pcm.data());
  }
  SetAudioRate(state);
}
BENCHMARK(BM_BaselineLinkedDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
