// Decoding speed of the sound preview: a 60 s stereo 44.1 kHz stream decoded to its
// WAV image, reported as seconds of audio per second of decoding.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "package/store.h"
#include "sound/sound_preview.h"
#include "vorbis_writer.h"

namespace {

class NoUi : public qv::Ui {
 public:
  void ShowMessage(const std::string&, const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
};

constexpr long kSeconds = 60;
constexpr long kRate = 44100;

void BM_DecodeOggToWav(benchmark::State& state) {
  qv::test::TempFolder temp;
  const auto path = temp.path() / "long.ogg";
  qv::test::WriteBytes(path, qv::test::EncodeVorbis({2, kRate, kSeconds * kRate, 0.4f}));
  NoUi ui;
  qv::Store store(ui, qv::DefaultFileSystem(), temp.path());
  qv::VorbisBinding vorbis;
  qv::BindVorbisLibrary(store, vorbis);
  if (!vorbis.bound()) {
    state.SkipWithError("libvorbisfile.so.3 cannot be loaded");
    return;
  }
  std::size_t imageSize = 0;
  for (auto _ : state) {
    auto image = qv::DecodeOggToWav(vorbis, path.string());
    if (!image) {
      state.SkipWithError("decoding failed");
      return;
    }
    imageSize = image->size();
    benchmark::DoNotOptimize(image->data());
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["image_MiB"] = double(imageSize) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DecodeOggToWav)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
