// quorvel-cli ogg-to-wav of a 5-minute stereo 44.1 kHz stream, next to oggdec
// decoding the same file to a WAV file in the same run (the goal: at least as fast,
// oggdec's time / ours >= 1). Each is run a few times and its shortest run counts.
// The peak memory of ogg-to-wav is shown for a 30-second and the 5-minute stream:
// it must not grow with the length.
//
// Usage: ogg_to_wav_bench [--runs N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "vorbis_writer.h"
#include "whole_runs.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  const fs::path cli = fs::path(QV_BUILT_TOOL_FOLDER) / "quorvel-cli";
  const fs::path oggdec = "/usr/bin/oggdec";
  const fs::path run = qv::bench::Root() / ("ogg-" + std::to_string(::getpid()));
  fs::create_directories(run);
  constexpr long kRate = 44100;
  const fs::path shortOgg = run / "short.ogg", longOgg = run / "long.ogg", wav = run / "out.wav";
  qv::test::WriteBytes(shortOgg, qv::test::EncodeVorbis({2, kRate, 30 * kRate, 0.4f}));
  qv::test::WriteBytes(longOgg, qv::test::EncodeVorbis({2, kRate, 300 * kRate, 0.4f}));

  auto ours = [&](const fs::path& in) {
    return [&, in] { return qv::bench::Run(cli, {"ogg-to-wav", in.string(), wav.string()}); };
  };
  if (!ours(shortOgg)()) return 1;
  const double shortPeak = qv::bench::PeakChildMiB();
  const double oursSeconds = qv::bench::BestOf(runs, ours(longOgg));
  const double longPeak = qv::bench::PeakChildMiB();
  const auto wavBytes = fs::exists(wav) ? fs::file_size(wav) : 0;
  std::printf("quorvel-cli ogg-to-wav, 5 min stereo 44.1 kHz: %.1f MB of WAV\n", double(wavBytes) / 1e6);
  std::printf("  ogg-to-wav  %7.3f s  (best of %d)\n", oursSeconds, runs);
  std::printf("  peak memory of ogg-to-wav: %.1f MiB for 30 s, %.1f MiB for 5 min\n", shortPeak, longPeak);
  if (!fs::exists(oggdec)) {
    std::printf("  oggdec not installed (apt-get install vorbis-tools): no ratio\n");
  } else {
    const double theirs = qv::bench::BestOf(
        runs, [&] { return qv::bench::Run(oggdec, {"-Q", "-o", wav.string(), longOgg.string()}); });
    std::printf("  oggdec      %7.3f s  oggdec / ogg-to-wav = %.2f (goal >= 1)\n", theirs, theirs / oursSeconds);
  }
  fs::remove_all(run);
  return 0;
}
