// LW encode and decode speed next to zlib (compress2 at level 6) and libdeflate
// (whole-buffer inflate of the same zlib stream) on the same corpus, in the same
// run, with compression ratios. After the runs a summary prints LW's speed as a
// multiple of theirs; the goals are a decoder at least as fast as libdeflate's
// inflate on the same output and an encoder at least twice as fast as zlib's
// level 6.
//
// Corpus, a few MiB each: text (C headers and licence texts of the system),
// binaries (executables of the system), image-like bytes (32-bit pixels of a
// synthetic picture, as the game's uncompressed textures), sound-like bytes
// (16-bit stereo samples), random bytes of a skewed distribution (few matches,
// long literal codes) and long repeats with small edits (long matches). Where the
// system files are missing, generated stand-ins of the same kind are used.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "summary_reporter.h"
#include "lwcodec/brelcodec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr std::size_t kCorpusSize = 4 << 20;

// Regular files under `roots` whose names pass `keep`, in name order, until `size`
// bytes are gathered.
Bytes Gather(const std::vector<std::string>& roots, bool (*keep)(const fs::path&), std::size_t size) {
  std::vector<fs::path> files;
  for (const auto& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && keep(it->path())) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  Bytes out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    out.insert(out.end(), b.begin(), b.end());
    if (out.size() >= size) break;
  }
  if (out.size() > size) out.resize(size);
  return out;
}

Bytes GeneratedText(std::size_t size) {
  static const char* words[] = {"the", "of", "and", "a", "to", "in", "is", "block", "texture", "frame",
                                "for", "with", "that", "data", "file", "index", "sound", "package",
                                "return", "int", "const", "struct", "if", "else", "value", "length"};
  std::mt19937 rng(7);
  std::geometric_distribution<int> pick(0.15);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[std::min<int>(pick(rng), int(std::size(words)) - 1)];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back(rng() % 9 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

Bytes TextCorpus() {
  Bytes b = Gather({"/usr/share/common-licenses", "/usr/include"},
                   [](const fs::path& p) {
                     const auto e = p.extension();
                     return e == ".h" || e.empty();
                   },
                   kCorpusSize);
  return b.size() >= kCorpusSize / 2 ? b : GeneratedText(kCorpusSize);
}

Bytes BinaryCorpus() {
  Bytes b = Gather({"/usr/bin"},
                   [](const fs::path& p) {
                     std::ifstream in(p, std::ios::binary);
                     char magic[4] = {};
                     in.read(magic, 4);
                     return magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
                   },
                   kCorpusSize);
  if (b.size() >= kCorpusSize / 2) return b;
  // Stand-in: instruction-like records with small immediates and relative calls.
  std::mt19937 rng(11);
  b.clear();
  while (b.size() < kCorpusSize) {
    const unsigned r = rng();
    const unsigned char rec[] = {0x48, 0x8B, static_cast<unsigned char>(0x40 | (r & 7)), static_cast<unsigned char>(r >> 8 & 0x78),
                                 0xE8, static_cast<unsigned char>(r >> 16), static_cast<unsigned char>(r >> 24 & 3), 0, 0};
    b.insert(b.end(), rec, rec + 4 + (r % 6));
  }
  b.resize(kCorpusSize);
  return b;
}

// A 1024 x 1024 picture of blue, green, red, alpha bytes: soft gradients, a few
// flat shapes with hard edges, and light noise, as painted game art tends to be.
Bytes ImageCorpus() {
  const int w = 1024, h = 1024;
  std::mt19937 rng(5);
  Bytes b(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &b[(std::size_t(y) * w + x) * 4];
      const double fx = x / double(w), fy = y / double(h);
      int blue = int(120 + 90 * std::sin(fx * 6.0 + fy * 2.0));
      int green = int(100 + 80 * std::cos(fy * 5.0));
      int red = int(140 + 60 * std::sin((fx + fy) * 4.0));
      const int dx = x - 600, dy = y - 400;
      if (dx * dx + dy * dy < 180 * 180) blue = 30, green = 40, red = 200;
      if (x > 100 && x < 380 && y > 650 && y < 900) blue = 220, green = 210, red = 40;
      const int noise = int(rng() % 5) - 2;
      p[0] = static_cast<unsigned char>(std::clamp(blue + noise, 0, 255));
      p[1] = static_cast<unsigned char>(std::clamp(green + noise, 0, 255));
      p[2] = static_cast<unsigned char>(std::clamp(red + noise, 0, 255));
      p[3] = (x < 8 || y < 8) ? 0 : 255;
    }
  }
  return b;
}

// 16-bit little-endian stereo samples: a tone and its octave whose loudness
// steps every quarter second, with a little noise, as quiet game sounds are.
Bytes SoundCorpus() {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> noise(-1, 1);
  Bytes b;
  b.reserve(kCorpusSize);
  for (std::size_t i = 0; b.size() < kCorpusSize; ++i) {
    const double t = double(i) / 44100.0;
    const double loudness = 400.0 * double(1 + (i / 11025) % 5);
    for (int channel = 0; channel < 2; ++channel) {
      const double v = loudness * (std::sin(t * 441 * 6.283185307179586) + 0.5 * std::sin(t * 882 * 6.283185307179586));
      const auto sample = static_cast<std::int16_t>(std::lround(v) + (i % 7 == 0 ? noise(rng) : 0));
      b.push_back(static_cast<unsigned char>(sample & 0xFF));
      b.push_back(static_cast<unsigned char>((sample >> 8) & 0xFF));
    }
  }
  b.resize(kCorpusSize);
  return b;
}

// Independent bytes, most of them small: nearly all literals, many of them with
// long codes, and only chance matches.
Bytes RandomCorpus() {
  std::mt19937 rng(13);
  std::geometric_distribution<int> pick(0.04);
  Bytes b(kCorpusSize);
  for (auto& v : b) v = static_cast<unsigned char>(std::min(pick(rng), 255));
  return b;
}

// Records of a few hundred bytes repeated with small edits: long matches at
// distances of all sizes, as in tables and level data.
Bytes LongMatchCorpus() {
  std::mt19937 rng(17);
  Bytes records[8];
  for (auto& r : records) {
    r.resize(100 + rng() % 300);
    for (auto& v : r) v = static_cast<unsigned char>(rng());
  }
  Bytes b;
  while (b.size() < kCorpusSize) {
    Bytes r = records[rng() % 8];
    for (int edits = int(rng() % 4); edits > 0; --edits) r[rng() % r.size()] = static_cast<unsigned char>(rng());
    b.insert(b.end(), r.begin(), r.end());
  }
  b.resize(kCorpusSize);
  return b;
}

constexpr int kCorpora = 6;

const Bytes& Corpus(int which) {
  static const Bytes corpora[kCorpora] = {TextCorpus(),  BinaryCorpus(), ImageCorpus(),
                                          SoundCorpus(), RandomCorpus(), LongMatchCorpus()};
  return corpora[which];
}

const char* CorpusName(int which) {
  static const char* names[kCorpora] = {"text", "binary", "image", "sound", "random", "repeats"};
  return names[which];
}

Bytes LwContainer(const Bytes& data) {
  void* out = nullptr;
  uint32_t length = 0;
  if (LW_MemoryEncode(data.data(), uint32_t(data.size()), &out, &length, nullptr, 0) != LW_OK) return {};
  Bytes c(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + length);
  LW_Free(out);
  return c;
}

Bytes ZlibStream(const Bytes& data) {
  uLongf length = compressBound(uLong(data.size()));
  Bytes out(length);
  compress2(out.data(), &length, data.data(), uLong(data.size()), 6);
  out.resize(length);
  return out;
}

void Finish(benchmark::State& state, const Bytes& data, std::size_t compressed) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(compressed) / double(data.size());
  state.SetLabel(CorpusName(int(state.range(0))));
}

void BM_LwEncode(benchmark::State& state) {
  const Bytes& data = Corpus(int(state.range(0)));
  uint32_t length = 0;
  for (auto _ : state) {
    void* out = nullptr;
    if (LW_MemoryEncode(data.data(), uint32_t(data.size()), &out, &length, nullptr, 0) != LW_OK) {
      state.SkipWithError("encode failed");
      return;
    }
    LW_Free(out);
  }
  Finish(state, data, length);
}

void BM_LwDecode(benchmark::State& state) {
  const Bytes& data = Corpus(int(state.range(0)));
  const Bytes container = LwContainer(data);
  for (auto _ : state) {
    void* out = nullptr;
    uint32_t length = 0;
    if (LW_MemoryDecode(container.data(), uint32_t(container.size()), &out, &length, nullptr, 0) != LW_OK) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(out);
    LW_Free(out);
  }
  Finish(state, data, container.size());
}

void BM_ZlibCompress(benchmark::State& state) {
  const Bytes& data = Corpus(int(state.range(0)));
  Bytes out(compressBound(uLong(data.size())));
  uLongf length = 0;
  for (auto _ : state) {
    length = uLongf(out.size());
    compress2(out.data(), &length, data.data(), uLong(data.size()), 6);
  }
  Finish(state, data, length);
}

void BM_ZlibUncompress(benchmark::State& state) {
  const Bytes& data = Corpus(int(state.range(0)));
  const Bytes stream = ZlibStream(data);
  Bytes out(data.size());
  for (auto _ : state) {
    uLongf length = uLongf(out.size());
    uncompress(out.data(), &length, stream.data(), uLong(stream.size()));
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, data, stream.size());
}

void BM_LibdeflateInflate(benchmark::State& state) {
  const Bytes& data = Corpus(int(state.range(0)));
  const Bytes stream = ZlibStream(data);
  Bytes out(data.size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t length = 0;
    if (libdeflate_zlib_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &length) !=
        LIBDEFLATE_SUCCESS) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  Finish(state, data, stream.size());
}

BENCHMARK(BM_LwEncode)->DenseRange(0, kCorpora - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->DenseRange(0, kCorpora - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LwDecode)->DenseRange(0, kCorpora - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->DenseRange(0, kCorpora - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateInflate)->DenseRange(0, kCorpora - 1)->Unit(benchmark::kMillisecond);

using qv::bench::SummaryReporter;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-7s %12s %12s %6s | %12s %12s %6s %12s %6s | %6s %6s\n", "corpus", "LW enc", "zlib-6", "x",
              "LW dec", "libdeflate", "x", "zlib inf", "x", "LW", "zlib");
  for (int i = 0; i < kCorpora; ++i) {
    const std::string arg = "/" + std::to_string(i);
    auto mb = [&](const char* name) {
      const auto it = reporter.speed.find(std::string(name) + arg);
      return it == reporter.speed.end() ? 0.0 : it->second / 1e6;
    };
    const double le = mb("BM_LwEncode"), ze = mb("BM_ZlibCompress"), ld = mb("BM_LwDecode"),
                 zd = mb("BM_ZlibUncompress"), dd = mb("BM_LibdeflateInflate");
    if (le == 0 && ld == 0) continue;
    const Bytes& data = Corpus(i);
    std::printf("%-7s %7.1f MB/s %7.1f MB/s %5.2fx | %7.1f MB/s %7.1f MB/s %5.2fx %7.1f MB/s %5.2fx | %5.1f%% %5.1f%%\n",
                CorpusName(i), le, ze, ze ? le / ze : 0, ld, dd, dd ? ld / dd : 0, zd, zd ? ld / zd : 0,
                100.0 * double(LwContainer(data).size()) / double(data.size()),
                100.0 * double(ZlibStream(data).size()) / double(data.size()));
  }
  benchmark::Shutdown();
  return 0;
}
