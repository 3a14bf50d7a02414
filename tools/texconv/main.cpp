// texconv: compresses a BMP picture to a DDS texture with its whole mipmap chain.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "texconv_core.h"

namespace {

constexpr char kUsage[] =
    "Usage: texconv -f DXT1|DXT5 <input.bmp> -o <output folder>\n"
    "\n"
    "Reads an uncompressed 24- or 32-bit BMP file, builds the mipmap chain down to\n"
    "1 x 1 (box filter) and writes <output folder>/<input name>.dds: the 128-byte DDS\n"
    "header, then every level, largest first, in whole 4 x 4 blocks.\n"
    "\n"
    "  -f DXT1   8 bytes per block; blocks with pixels of alpha below 128 keep\n"
    "            them transparent, all others are opaque\n"
    "  -f DXT5   16 bytes per block, with interpolated alpha\n"
    "  -o DIR    output folder (must exist)\n"
    "  -h, --help  this text\n"
    "\n"
    "Exit status: 0 done, 1 the input could not be converted or the output not\n"
    "written, 2 wrong command line.\n";

// Prints the message with the tool's prefix and returns code for main to return. Only command-line
// errors (code 2) add the pointer to --help.
int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "texconv: %s\n", message.c_str());
  if (code == 2) std::fprintf(stderr, "Try 'texconv --help'.\n");
  return code;
}

// Reads the whole file in binary mode. It returns false if the file cannot be opened or a read
// fails outright (badbit); reaching the end of the file is the normal stop.
bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Written under a temporary name and renamed over the output, so a failed run
// leaves no partial texture under the final name.
bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  return qv::WriteFileReplacing(qv::DefaultFileSystem(), path, bytes.data(), bytes.size(), false);
}

}  // namespace

int main(int argc, char** raw) {
  qv::UseUtf8Console();
  // UTF-8 arguments on every system (Windows passes the ANSI code page otherwise).
  const std::vector<std::string> argv = qv::Utf8Arguments(argc, raw);
  std::string format, input, folder;
  // Options and the input name may come in any order, and a repeated -f or -o keeps its last
  // value. A lone "-" counts as the input name, because only arguments longer than one character
  // that start with '-' are options.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "-f" || arg == "-o") {
      if (i + 1 >= argc) return Fail(2, "option " + arg + " needs a value");
      (arg == "-f" ? format : folder) = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Fail(2, "unknown option " + arg);
    } else if (input.empty()) {
      input = arg;
    } else {
      return Fail(2, "more than one input file");
    }
  }
  if (format.empty() || input.empty() || folder.empty())
    return Fail(2, "needs -f, an input file and -o");
  qv::DxtFormat dxt;
  // Only the all-upper-case and all-lower-case spellings are accepted, so "Dxt1" is rejected as an
  // unknown format.
  if (format == "DXT1" || format == "dxt1")
    dxt = qv::DxtFormat::Dxt1;
  else if (format == "DXT5" || format == "dxt5")
    dxt = qv::DxtFormat::Dxt5;
  else
    return Fail(2, "unknown format " + format + " (DXT1 or DXT5)");

  std::error_code ec;
  // The output folder is checked before the input is read, so a wrong -o fails fast. An error from
  // is_directory is also reported as a missing folder.
  if (!std::filesystem::is_directory(qv::PathFromUtf8(folder), ec)) return Fail(1, "no such folder: " + folder);
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(qv::PathFromUtf8(input), bytes)) return Fail(1, "cannot read " + input);
  qv::RgbaImage image;
  std::string error;
  if (!qv::DecodeBmp(bytes, image, error)) return Fail(1, input + ": " + error);
  // The raw file bytes are released before compression, since the decoded image and the DDS buffer
  // are held at the same time.
  bytes.clear();
  bytes.shrink_to_fit();

  // The output name is the input's stem plus ".dds". For example, "art/wall.bmp" with -o out gives
  // "out/wall.dds", which replaces any existing file of that name.
  auto output = qv::PathFromUtf8(folder) / qv::PathFromUtf8(input).stem();
  output += ".dds";
  if (!WriteFile(output, qv::BuildDds(image, dxt))) return Fail(1, "cannot write " + qv::PathToUtf8(output));
  return 0;
}
