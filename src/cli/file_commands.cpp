// The folder conversions, the codec library's file exports and playback decoding.
#include <cstdio>
#include <system_error>

#include "cli/cli_commands.h"
#include "lwcodec/brelcodec.h"
#include "package/lwc_container.h"
#include "package/store.h"
#include "platform/files.h"
#include "platform/library.h"
#include "sound/folder_conversion.h"
#include "sound/sound_leaf.h"
#include "sound/sound_preview.h"
#include "sound/vorbis_codec.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv::cli {
namespace {

using LwFileFn = std::uint32_t (*)(const char*, const char*, void*, std::uint32_t);

// Each known LW_ status has its own message; any other value gives the unknown-status text.
const char* LwStatusText(std::uint32_t status) {
  switch (status) {
    case LW_NOT_SMALLER: return Tr("压缩后不会更小");
    case LW_NO_MEMORY: return Tr("内存不足");
    case LW_NOT_CONTAINER: return Tr("不是有效的LW容器");
    case LW_SOURCE_FAILED: return Tr("源文件读取失败");
    case LW_DESTINATION_FAILED: return Tr("目标文件写入失败");
    case LW_BAD_ARGUMENT: return Tr("参数无效");
    default: return Tr("未知状态");
  }
}

// symlink_status counts a dangling link as existing; an error reading the status gives false.
bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Both directions go through a Store on the default file system; for ogg to g1l, --loop passes -1
// and its absence passes 0.
int RunFolderConversion(CliContext& context, const ParsedArgs& args, bool toOgg) {
  Store store(context.host, DefaultFileSystem(), context.toolFolder);
  const std::filesystem::path source = PathFromUtf8(args.positionals[0]);
  const std::filesystem::path destination = PathFromUtf8(args.positionals[1]);
  const FolderConversionResult result = toOgg ? ConvertFolderG1lToOgg(store, source, destination)
                                              : ConvertFolderOggToG1l(store, args.Has("loop") ? -1 : 0, source, destination);
  // A conversion that did not run gives no-input; one that ran but skipped files prints its counts
  // and gives kExitProblems.
  if (!result.ran) return kExitNoInput;
  std::printf(Tr("转换 %zu 个文件，跳过 %zu 个\n"), result.converted.size(), result.skipped.size());
  return result.skipped.empty() ? kExitOk : kExitProblems;
}

int RunLw(CliContext& context, const ParsedArgs& args, const char* symbol) {
  // The codec library is looked up in the tool folder's Plugins; a failed open and a missing
  // symbol both end in kExitUnavailable.
  const auto library = DynamicLibrary::Open(PathToUtf8(context.toolFolder / "Plugins" / kCodecLibraryName));
  const auto run = library ? reinterpret_cast<LwFileFn>(library->Symbol(symbol)) : nullptr;
  if (!run) {
    context.host.Note(Tr("无法加载编码库 Plugins/") + std::string(kCodecLibraryName));
    return kExitUnavailable;
  }
  const std::string& in = args.positionals[0];
  const std::string& out = args.positionals[1];
  // Whether the output existed is taken before the call, so a failure removes only a file the call
  // created, never one that was there already.
  const bool outExisted = Exists(PathFromUtf8(out));
  const std::uint32_t status = run(in.c_str(), out.c_str(), nullptr, 0);
  if (status == LW_OK) return kExitOk;
  // The library leaves no new file behind on failure; make sure of it.
  if (!outExisted && Exists(PathFromUtf8(out))) std::filesystem::remove(PathFromUtf8(out));
  context.host.Note(std::string(symbol) + Tr(" 失败：状态 ") + std::to_string(status) + Tr("（") + LwStatusText(status) +
                    Tr("）"));
  // The library's own status becomes the exit status.
  return int(status);
}

}  // namespace

// The four entry points only choose the direction or the library function by name.
int RunG1lToOgg(CliContext& context, const ParsedArgs& args) { return RunFolderConversion(context, args, true); }

int RunOggToG1l(CliContext& context, const ParsedArgs& args) { return RunFolderConversion(context, args, false); }

int RunLwEncode(CliContext& context, const ParsedArgs& args) { return RunLw(context, args, "LW_FileEncode"); }

int RunLwDecode(CliContext& context, const ParsedArgs& args) { return RunLw(context, args, "LW_FileDecode"); }

int RunOggToWav(CliContext& context, const ParsedArgs& args) {
  const std::string& in = args.positionals[0];
  const std::string& out = args.positionals[1];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(PathFromUtf8(in), ec)) {
    context.host.Note(Tr("找不到文件：") + in);
    return kExitNoInput;
  }
  Store store(context.host, DefaultFileSystem(), context.toolFolder);
  VorbisBinding vorbis;
  BindVorbisLibrary(store, vorbis);
  // The Vorbis library is bound through the Store before any decoding; if it cannot be bound, the
  // command is unavailable.
  if (!vorbis.bound()) {
    context.host.Note(Tr("无法加载声音解码库 ") + std::string(kVorbisLibraryName));
    return kExitUnavailable;
  }
  // Without a narrow form of the path nothing is decoded, and the default result goes through the
  // status checks below.
  const auto narrow = ToNarrowPath(PathFromUtf8(in));
  const WavFileResult wav = narrow ? WriteOggAsWav(vorbis, *narrow, store.files(), PathFromUtf8(out)) : WavFileResult{};
  // Undecodable input and a chained stream that changes format are refused; a failed write gives
  // kExitCannotCreate.
  if (wav.status == WavFileStatus::NotDecodable) {
    context.host.Note(Tr("无法解码，不是有效的Ogg Vorbis声音：") + in);
    return kExitRefused;
  }
  if (wav.status == WavFileStatus::ChainChanges) {
    context.host.Note(in + ": " + Tr(kOggChainChangesText));
    return kExitRefused;
  }
  if (wav.status == WavFileStatus::WriteFailed) {
    context.host.Tell(Tr("文件写入失败！\n "));
    return kExitCannotCreate;
  }
  std::printf(Tr("写入 %s（%llu 字节）\n"), out.c_str(), static_cast<unsigned long long>(wav.size));
  return kExitOk;
}

}  // namespace qv::cli
