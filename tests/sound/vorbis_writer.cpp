#include "vorbis_writer.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qv::test {
namespace {

void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<std::uint8_t> EncodeVorbis(const VorbisStreamSpec& spec) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, spec.channels, spec.rate, spec.quality) != 0)
    throw std::runtime_error("vorbis_encode_init_vbr failed");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x5157);

  std::vector<std::uint8_t> out;
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);

  auto drain = [&] {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        if (packet.e_o_s && spec.statedLastGranule) packet.granulepos = *spec.statedLastGranule;
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) AppendPage(out, page);
      }
    }
  };

  // A tone per channel with a little deterministic noise, so every channel differs.
  std::uint32_t noise = 12345;
  long done = 0;
  while (done < spec.frames) {
    const long count = std::min<long>(1024, spec.frames - done);
    float** buffer = vorbis_analysis_buffer(&vd, int(count));
    for (long i = 0; i < count; ++i) {
      const double t = double(done + i) / double(spec.rate);
      for (int c = 0; c < spec.channels; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const double n = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.05;
        buffer[c][i] = float(0.4 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + n);
      }
    }
    vorbis_analysis_wrote(&vd, int(count));
    drain();
    done += count;
  }
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);

  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

ReferenceDecode DecodeReference(const std::filesystem::path& path) {
  ReferenceDecode result;
  OggVorbis_File vf;
#ifdef _WIN32
  // ov_fopen takes a narrow path, which Windows reads in the ANSI code page.
  std::FILE* file = ::_wfopen(path.c_str(), L"rb");
  if (!file) return result;
  if (ov_open(file, &vf, nullptr, 0) != 0) {
    std::fclose(file);
    return result;
  }
#else
  if (ov_fopen(path.c_str(), &vf) != 0) return result;
#endif
  vorbis_info* info = ov_info(&vf, -1);
  result.channels = info->channels;
  result.rate = info->rate;
  char chunk[4096];
  int bitstream = 0;
  for (;;) {
    long got = ov_read(&vf, chunk, sizeof chunk, 0, 2, 1, &bitstream);
    if (got < 0) {
      ov_clear(&vf);
      return result;
    }
    if (got == 0) break;
    result.pcm.insert(result.pcm.end(), chunk, chunk + got);
  }
  ov_clear(&vf);
  result.ok = true;
  return result;
}

TempFolder::TempFolder() {
  // A fresh name: create_directory reports whether this call made the folder.
  static unsigned serial = 0;
  const auto base = std::filesystem::temp_directory_path();
  const auto stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  for (;;) {
    path_ = base / ("qv_sound_" + stamp + "_" + std::to_string(serial++));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qv::test
