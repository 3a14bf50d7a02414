// Picture speed, each figure next to its baseline in the same run:
//   - DXT1 and DXT5 decoding of a 2048 × 2048 texture, single-threaded, against
//     libsquish's DecompressImage of the same data (goals: 5× and 3.5×);
//   - the whole import of a 256 × 256 DXT5 picture (BMP read, converter run, DDS
//     read) against ImageMagick's `convert in.bmp -define dds:compression=dxt5
//     out.dds` alone (goal: ours takes less time). Skipped when no working
//     `convert` is on the PATH; QV_BENCH_CONVERT names another program.
//
// Run with OMP_NUM_THREADS=1: libsquish's image functions start OpenMP threads,
// whose count is fixed when the process loads.
#include <squish.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "package/store.h"
#include "picture/bitmap.h"
#include "picture/texture.h"
#include "picture/texture_import.h"
#include "platform/files.h"
#include "platform/spawn.h"
#include "quiet_ui.h"
#include "texconv_core.h"

namespace {

using Clock = std::chrono::steady_clock;

using qv::bench::QuietUi;

// Median seconds of `runs` calls.
double Median(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

qv::RgbaImage Picture(std::uint32_t w, std::uint32_t h) {
  qv::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      std::uint8_t* p = img.pixels.data() + (std::size_t(y) * w + x) * 4;
      p[0] = std::uint8_t(x * 255 / (w - 1));
      p[1] = std::uint8_t(y * 255 / (h - 1));
      p[2] = std::uint8_t(((x / 16 + y / 16) & 1) * 160 + (seed >> 28));
      p[3] = std::uint8_t((x + y) * 255 / (w + h - 2));
    }
  return img;
}

bool DecodeBench() {
  constexpr std::uint32_t kSide = 2048;
  const double mpix = double(kSide) * kSide / 1e6;
  auto img = Picture(kSide, kSide);
  std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 4);
  bool met = true;
  struct Case {
    const char* name;
    qv::DxtFormat format;
    int mode;
    int squishFlags;
    double goal;
  } cases[] = {
      {"DXT1", qv::DxtFormat::Dxt1, qv::kModeDxt1Opaque, squish::kDxt1, 5.0},
      {"DXT5", qv::DxtFormat::Dxt5, qv::kModeDxt5, squish::kDxt5, 3.5},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> data;
    qv::CompressLevel(img, c.format, data);
    // Warm both, then time them in turn.
    qv::DecodeTexture(out, data, kSide, kSide, c.mode);
    squish::DecompressImage(out.data(), kSide, kSide, data.data(), c.squishFlags);
    // Turn about, so both see the same load of the machine.
    std::vector<double> oursRuns, theirRuns;
    for (int i = 0; i < 9; ++i) {
      oursRuns.push_back(Median(3, [&] { qv::DecodeTexture(out, data, kSide, kSide, c.mode); }));
      theirRuns.push_back(Median(1, [&] { squish::DecompressImage(out.data(), kSide, kSide, data.data(), c.squishFlags); }));
    }
    std::sort(oursRuns.begin(), oursRuns.end());
    std::sort(theirRuns.begin(), theirRuns.end());
    double ours = oursRuns[oursRuns.size() / 2], theirs = theirRuns[theirRuns.size() / 2];
    double ratio = theirs / ours;
    bool ok = ratio >= c.goal;
    met &= ok;
    std::printf("%s decode 2048x2048: ours %8.1f Mpix/s, libsquish %7.1f Mpix/s, ratio %5.2fx (goal %.1fx) %s\n",
                c.name, mpix / ours, mpix / theirs, ratio, c.goal, ok ? "met" : "MISSED");
  }
  return met;
}

std::filesystem::path FindConvert() {
  if (const char* named = std::getenv("QV_BENCH_CONVERT"); named && *named) return named;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(at, end - at)) / "convert";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

bool ImportBench(const std::filesystem::path& builtToolFolder) {
  // A tool folder of its own, with the built converter linked in.
  auto folder = std::filesystem::temp_directory_path() / ("qv-picture-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "Plugins");
  std::filesystem::create_symlink(builtToolFolder / "Plugins" / "texconv", folder / "Plugins" / "texconv");
  QuietUi ui;
  qv::Store store(ui, qv::DefaultFileSystem(), folder);

  constexpr std::uint32_t kSide = 256;
  auto img = Picture(kSide, kSide);
  std::vector<std::uint8_t> bgra = img.pixels;
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  auto input = folder / "in.bmp";
  qv::WriteBitmapFile(qv::DefaultFileSystem(), bgra, kSide, kSide, input, 32);
  // A DXT5 texture of 256 x 256 with 9 levels and an 8-byte header.
  std::vector<std::uint8_t> leaf(8 + kSide * kSide, 0);
  leaf[0] = 0x90;
  leaf[1] = 8;
  leaf[2] = 0x88;

  bool failed = false;
  auto importOnce = [&] {
    auto picture = qv::ReadImportBitmap(store, input, qv::PictureSize{kSide, kSide});
    if (!picture) {
      failed = true;
      return;
    }
    auto data = qv::BuildTextureData(store, leaf, picture->pixels.span(), kSide, kSide, false);
    failed |= !data;
  };
  importOnce();
  double ours = Median(31, importOnce);
  std::printf("import 256x256 DXT5 (BMP read, texconv, DDS read): %.2f ms%s\n", ours * 1e3,
              failed ? " (FAILED)" : "");

  bool met = !failed;
  auto convert = FindConvert();
  std::vector<std::string> args = {input.string(), "-define", "dds:compression=dxt5", (folder / "im.dds").string()};
  auto runConvert = [&] {
    auto child = qv::ChildProcess::Start(convert, args, folder);
    return child && child->Wait(std::chrono::seconds(60)) && child->status().Success();
  };
  if (convert.empty() || !runConvert()) {
    std::printf("ImageMagick comparison skipped: no working `convert` (install imagemagick to compare)\n");
  } else {
    double theirs = Median(31, [&] { runConvert(); });
    bool ok = ours < theirs;
    met &= ok;
    std::printf("ImageMagick convert alone (%s): %.2f ms; ours takes %.2fx its time (goal below 1) %s\n",
                convert.c_str(), theirs * 1e3, ours / theirs, ok ? "met" : "MISSED");
  }
  std::filesystem::remove_all(folder);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  const char* omp = std::getenv("OMP_NUM_THREADS");
  if (!omp || std::strcmp(omp, "1") != 0) {
    std::fprintf(stderr, "Run with OMP_NUM_THREADS=1: libsquish would otherwise decode on every core.\n");
    return 2;
  }
  std::filesystem::path toolFolder = QV_BUILT_TOOL_FOLDER;
  if (const char* env = std::getenv("QV_TOOL_FOLDER"); env && *env) toolFolder = env;
  bool decodeOnly = argc > 1 && std::strcmp(argv[1], "--decode-only") == 0;
  bool met = DecodeBench();
  if (!decodeOnly) met &= ImportBench(toolFolder);
  std::printf(met ? "All goals met.\n" : "Some goals missed.\n");
  return met ? 0 : 1;
}
