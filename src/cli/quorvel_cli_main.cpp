// quorvel-cli: the tool's command line, for scripts and machines without a display.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/cli_commands.h"
#include "package/lwc_container.h"
#include "picture/texture_import.h"
#include "platform/console.h"
#include "platform/tool_folder.h"
#include "platform/user_locale.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv::cli {
namespace {

// One entry of the command table. Main matches `spec`'s name and ParseArgs checks the arguments
// against `spec`. The three texts feed PrintUsage and PrintHelp, and `run` gets the parsed
// arguments and returns the process's exit code.
struct Command {
  CommandSpec spec;
  const char* usage;    // after the command's name
  const char* summary;  // one line for the command list
  const char* details;  // the rest of its --help
  int (*run)(CliContext&, const ParsedArgs&);
};

// Printed once per --help after each command's own details; none of these three options appears in
// any CommandSpec's option list.
constexpr char kToolFolderHelp[] =
    "  --tool-folder DIR  工具目录：临时包、临时文件和 Quorvel.ini 所在处（默认为本程序所在目录，不可写入时为用户数据目录）\n"
    "  --lang zh|en       输出的语言：zh 中文，en 英文（默认按系统语言）\n"
    "  --help             显示本说明\n";

// Built on first call as a function-local static and returned by reference, so the Command pointer
// Main keeps stays valid for the whole run. Entry order is the order of the command list. In each
// option list, the flag beside a name is true exactly for the options shown with a value in
// `usage`, as "block" N against "json".
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {{"info", {"PATH"}, {{"block", true}, {"json", false}, {"jobs", true}, {"close-game", false}}},
       "PATH [--block N] [--json] [--jobs N]",
       "显示数据包或其中一个数据块的内容",
       "PATH 为数据包索引 DATA0.VLK 或单个 .bin/.g1l 文件（单个文件即数据块 1）。\n"
       "不带 --block：数据块数、数据文件和字节序；带 --block N：该数据块的打包方式、结构和各帧。\n"
       "  --block N      只看数据块 N\n"
       "  --json         以 JSON 输出（不带 --block 时列出每个数据块）\n"
       // English: "--jobs N: threads that read and parse blocks at once (default: the number of cores)"
       "  --jobs N       同时读取和解析数据块的线程数（默认为处理器核数）\n"
       "  --close-game   游戏正在运行时关闭游戏（默认不关闭）\n",
       &RunInfo},
      {{"export", {"PATH"},
        {{"out", true}, {"first", true}, {"last", true}, {"sounds", false}, {"format", true}, {"close-game", false}}},
       "PATH --out DIR [--first A] [--last B] [--sounds] [--format FMT]",
       "批量导出数据块 A 到 B 的每一帧",
       "图片写为 DIR/%.8d_%.5d.bmp（数据块号_帧号），声音写为 DIR/%.8d_%.5d.ogg，同名文件被覆盖。\n"
       "A 为 0 时从数据块 1 开始，超出范围的序号取最后一个数据块，B 小于 A 时只导出数据块 A。\n"
       "Ctrl+C 中止导出：其余数据块仍会载入但不再写文件；再按一次立即退出。\n"
       "  --out DIR      导出目录（须已存在）\n"
       "  --first A      第一个数据块（默认 1）\n"
       "  --last B       最后一个数据块（默认为最后一个）\n"
       "  --sounds       导出声音（默认导出图片）\n"
       "  --format FMT   图片：bmp（默认）、png、tga、dds（纹理原有数据和各级贴图）；声音：ogg（默认）、wav\n"
       "  --close-game   游戏正在运行时关闭游戏（默认不关闭）\n",
       &RunExport},
      {{"import", {"PATH"},
        {{"from", true}, {"sounds", false}, {"pack-mode", true}, {"quality", true}, {"close-game", false}}},
       "PATH --from DIR [--sounds] [--pack-mode append|full] [--quality Q]",
       "批量导入按规则命名的文件并保存到游戏文件",
       "DIR 中的 %.8d_%.5d.dds/.png/.tga/.bmp（声音 .ogg/.wav）替换对应数据块的对应帧，随后把所有修改写入游戏文件。\n"
       "同一帧有多个文件时按 dds、png、tga、bmp（ogg、wav）的顺序选用一个，并列出跳过的文件。\n"
       "修改过的数据块记入工具目录的 Velkdatachange.log（Quorvel.ini 中 LOGOUT=1 时）。\n"
       "只载入有对应文件的数据块（和有临时包的数据块）；没有要保存的修改时不写游戏文件。\n"
       "Ctrl+C 中止导入：不再保存，已修改的数据块留在临时文件中，下次保存时写入；再按一次立即退出。\n"
       "工具目录的临时文件属于另一个游戏时不做任何修改，以 73 退出。\n"
       "同一游戏的另一个保存正在进行时等待片刻，仍未结束则不保存、保留临时文件，以 75 退出。\n"
       "  --from DIR        导入文件所在目录\n"
       "  --sounds          导入声音（默认导入图片）\n"
       "  --pack-mode MODE  append 追加写入，full 完全重写（默认按 Quorvel.ini 的 PackMode）\n"
       "  --quality Q       wav 声音编码为 ogg 的质量，-0.1 至 1（默认 0.5 或 Quorvel.ini 的 OggQuality）\n"
       "  --close-game      游戏正在运行时关闭游戏（默认不关闭）\n",
       &RunImport},
      {{"status", {"PATH"}, {{"close-game", false}}},
       "PATH",
       "列出与保留的原始数据不同的数据块",
       "第一次保存替换某个数据块前，工具把它的原始数据保留在工具目录的 originals 中。\n"
       "列出现在与原始数据不同的数据块，以及有未保存修改的数据块数。\n"
       "  --close-game   游戏正在运行时关闭游戏（默认不关闭）\n",
       &RunStatus},
      {{"restore", {"PATH"}, {{"blocks", true}, {"close-game", false}}},
       "PATH [--blocks LIST]",
       "还原保留的原始数据",
       "不带 --blocks：索引和数据文件逐字节还原为第一次保存前的样子（长度也相同）；单独打开的文件还原为第一次保存前的文件。\n"
       "带 --blocks：只把所列数据块还原为原始数据，随后保存到游戏文件。有未保存的修改时拒绝。\n"
       "同一游戏的另一个保存正在进行时等待片刻，仍未结束则不还原，以 75 退出。\n"
       "  --blocks LIST  数据块号或范围，例如 1,5,10-20\n"
       "  --close-game   游戏正在运行时关闭游戏（默认不关闭）\n",
       &RunRestore},
      {{"pending", {"PATH"}, {{"save", false}, {"drop", false}, {"pack-mode", true}, {"close-game", false}}},
       "PATH [--save | --drop] [--pack-mode append|full]",
       "列出、保存或丢弃未保存的修改",
       "未保存的修改是等待保存的临时包：窗口中修改后未保存的数据块、中止或保存失败的导入留下的数据块。\n"
       "有未保存的修改时 restore 和 patch apply 拒绝执行；用本命令先保存或丢弃它们。\n"
       "不带选项：列出有未保存修改的数据块。\n"
       "同一游戏的另一个保存正在进行时等待片刻，仍未结束则不保存、保留临时文件，以 75 退出。\n"
       "  --save         把未保存的修改保存到游戏文件（与窗口中的保存相同，先保留原始数据）\n"
       "  --drop         丢弃未保存的修改（删除临时包），游戏文件不变\n"
       "  --pack-mode MODE  保存时 append 追加写入，full 完全重写（默认按 Quorvel.ini 的 PackMode）\n"
       "  --close-game   游戏正在运行时关闭游戏（默认不关闭）\n",
       &RunPending},
      {{"patch create", {"PATH"},
        {{"out", true}, {"name", true}, {"author", true}, {"description", true}, {"pending", false},
         {"close-game", false}}},
       "PATH --out FILE.qvpatch [--name TEXT] [--author TEXT] [--description TEXT] [--pending]",
       "把修改写成补丁文件",
       "补丁包含与原始数据不同的数据块（带 --pending 时为未保存的临时包），每个数据块带有它所替换的原始数据的 SHA-256。\n"
       "  --out FILE     补丁文件\n"
       "  --name TEXT    补丁名称\n"
       "  --author TEXT  作者\n"
       "  --description TEXT  说明\n"
       "  --pending      用未保存的临时包制作补丁\n"
       "  --close-game   游戏正在运行时关闭游戏（默认不关闭）\n",
       &RunPatchCreate},
      {{"patch apply", {"PATH", "FILE"}, {{"dry-run", false}, {"force", false}, {"close-game", false}}},
       "PATH FILE.qvpatch [--dry-run] [--force]",
       "应用补丁文件并保存到游戏文件",
       "先检查每个目标数据块是否仍是补丁所替换的原始数据；有冲突时列出冲突并不做任何修改。\n"
       "同一游戏的另一个保存正在进行时等待片刻，仍未结束则不保存，以 75 退出。\n"
       "  --dry-run      只报告将会发生什么，不做任何修改\n"
       "  --force        有冲突时仍应用可以应用的数据块\n"
       "  --close-game   游戏正在运行时关闭游戏（默认不关闭）\n",
       &RunPatchApply},
      {{"g1l-to-ogg", {"SRCDIR", "DSTDIR"}, {}},
       "SRCDIR DSTDIR",
       "把目录中的 g1l 文件转换为 ogg 文件",
       "SRCDIR 中每个以 g1l 结尾的文件写为 DSTDIR 中同名的 .ogg 文件（不含子目录）。\n",
       &RunG1lToOgg},
      {{"ogg-to-g1l", {"SRCDIR", "DSTDIR"}, {{"loop", false}}},
       "SRCDIR DSTDIR [--loop]",
       "把目录中的 ogg 文件转换为 g1l 文件",
       "SRCDIR 中每个以 ogg 结尾的文件写为 DSTDIR 中同名的 .g1l 文件（不含子目录）。\n"
       "  --loop         生成循环播放的声音\n",
       &RunOggToG1l},
      {{"lw-encode", {"IN", "OUT"}, {}},
       "IN OUT",
       "用 LW 编码压缩文件",
       "通过 Plugins/libbrelcodec.so 的 LW_FileEncode 压缩。失败时以编码库的状态码退出，不留下输出文件。\n",
       &RunLwEncode},
      {{"lw-decode", {"IN", "OUT"}, {}},
       "IN OUT",
       "解压 LW 容器文件",
       "通过 Plugins/libbrelcodec.so 的 LW_FileDecode 解压。失败时以编码库的状态码退出，不留下输出文件。\n",
       &RunLwDecode},
      {{"ogg-to-wav", {"IN", "OUT"}, {}},
       "IN OUT",
       "把 Ogg Vorbis 声音解码为 WAV 文件",
       "与播放时相同的解码：16 位 PCM 的 WAV 文件。不能解码时不写任何文件。\n",
       &RunOggToWav},
      {{"make-demo", {"DIR"}, {{"blocks", true}, {"big-endian", false}, {"seed", true}}},
       "DIR [--blocks N] [--big-endian] [--seed S]",
       "生成演示游戏目录",
       "在 DIR 中写入 DATA0.VLK、数据文件和单个文件，图片上写着数据块号和帧号。\n"
       "DIR 须为空目录或以前生成的演示游戏目录。\n"
       "  --blocks N     数据块数（默认 20000，最多 100000）\n"
       "  --big-endian   生成大端字节序的数据包\n"
       "  --seed S       随机种子（默认 1）；相同参数生成相同内容\n",
       &RunMakeDemo},
  };
  return commands;
}

void PrintUsage(std::FILE* to) {
  std::fprintf(to, "%s", Tr("用法：quorvel-cli 命令 [参数] [--tool-folder DIR] [--lang zh|en]\n\n命令：\n"));
  // %-12s pads names to twelve columns; "patch create", the longest, is exactly twelve characters
  // and still gets one space before its summary.
  for (const auto& c : Commands()) std::fprintf(to, "  %-12s %s\n", c.spec.name.c_str(), Tr(c.summary));
  std::fprintf(to, "%s", Tr("\n每个命令的说明：quorvel-cli 命令 --help\n"));
}

void PrintHelp(const Command& c) {
  // The translated format must keep five %s, in the order name, usage, summary, details, shared
  // options, to match the arguments passed.
  std::printf(Tr("用法：quorvel-cli %s %s\n%s\n\n%s%s"), c.spec.name.c_str(), c.usage, Tr(c.summary), Tr(c.details),
              Tr(kToolFolderHelp));
}

// Takes "--lang zh|en" ("--lang=en") out of the arguments before "--", wherever it
// stands (before the command too), and makes the language of this run that one,
// else the user's locale's. False, with Chinese, when --lang names another.
bool TakeLanguage(std::vector<char*>& args) {
  // The locale's language is the fallback when no --lang is given.
  Language language = LanguageOfLocale(UserLocaleName());
  bool known = true;
  std::vector<char*> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      // Everything from "--" on is copied unscanned, so a "--lang" after it stays an ordinary
      // argument for the command.
      rest.insert(rest.end(), args.begin() + std::ptrdiff_t(i), args.end());
      break;
    }
    // substr on an argument shorter than 7 characters returns the whole shorter string, which
    // cannot equal "--lang=".
    if (arg == "--lang" || arg.substr(0, 7) == "--lang=") {
      // "--lang=en" parses the text after '='. "--lang en" consumes the next argument through ++i,
      // so it is not kept either. A trailing "--lang" yields nullopt and counts as unknown.
      const std::optional<Language> named = arg != "--lang"       ? ParseLanguage(arg.substr(7))
                                            : i + 1 < args.size() ? ParseLanguage(args[++i])
                                                                  : std::nullopt;
      // With several --lang options the last valid one wins, but a single unknown value makes the
      // call fail even if a valid one follows.
      if (named) language = *named;
      else known = false;
    } else {
      rest.push_back(args[i]);
    }
  }
  args = std::move(rest);
  // The failure language matters because Main prints its error straight after, through Tr.
  SetLanguage(known ? language : Language::Chinese);
  return known;
}

}  // namespace

int Main(int argc, char** argv) {
  // Copied so TakeLanguage can drop elements; the vector holds only pointers into the strings main
  // owns.
  std::vector<char*> given(argv, argv + argc);
  if (!TakeLanguage(given)) {
    std::fputs(Tr("--lang 只能是 zh 或 en\n"), stderr);
    return kExitUsage;
  }
  // argc is taken before the terminator is appended, and data() is read after push_back because
  // that call may reallocate; argv[argc] is then null as in a real argv.
  argc = int(given.size());
  given.push_back(nullptr);
  argv = given.data();
  // Only the program name left, for example after "quorvel-cli --lang en" alone.
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  std::string name = argv[1];
  // Index of the first argument after the command's name, handed to ParseArgs; 3 for the two-word
  // patch commands.
  int first = 2;
  // "patch create" and "patch apply" are named by two words.
  if (name == "patch" && argc > 2 && argv[2][0] != '-') {
    // If an option follows "patch", the name stays "patch", which matches no entry and is reported
    // as an unknown command below.
    name += std::string(" ") + argv[2];
    first = 3;
  }
  // Only a help word standing in place of the command lands here; a --help after a command comes
  // back through args.help.
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("quorvel-cli %s\n", QV_TOOL_VERSION);
    return kExitOk;
  }
  const Command* command = nullptr;
  // Names in the table are distinct, so at most one entry matches.
  for (const auto& c : Commands())
    if (c.spec.name == name) command = &c;
  if (!command) {
    std::fprintf(stderr, Tr("未知的命令：%s\n"), name.c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  // ParseArgs gets the full argv and starts at `first`, past the one- or two-word name.
  const ParsedArgs args = ParseArgs(command->spec, argc, argv, first);
  // A parse error ends the run with the command's usage line before any tool folder is created.
  if (!args.error.empty()) {
    std::fprintf(stderr, Tr("%s\n用法：quorvel-cli %s %s\n"), args.error.c_str(), name.c_str(), command->usage);
    return kExitUsage;
  }
  if (args.help) {
    PrintHelp(*command);
    return kExitOk;
  }

  // Without one named, the program's folder, or the user's data folder when the
  // program's is read-only or installed. One named holds the tool's state; the
  // plugins stay beside the program, and are linked into it.
  std::filesystem::path toolFolder;
  if (const auto folder = args.Value("tool-folder")) {
    std::error_code ec;
    // Made absolute against the current directory now, so later use of the path does not depend on
    // the working directory.
    toolFolder = std::filesystem::absolute(PathFromUtf8(*folder), ec);
    // The error code is deliberately not checked here: the is_directory test below catches both a
    // failed creation and a path that names a non-directory.
    std::filesystem::create_directories(toolFolder, ec);
    if (!std::filesystem::is_directory(toolFolder, ec)) {
      std::fprintf(stderr, Tr("无法创建工具目录：%s\n"), folder->c_str());
      return kExitCannotCreate;
    }
    LinkPlugins(toolFolder, {kCodecLibraryName, kConverterName});
  } else {
    toolFolder = DefaultToolFolder({kCodecLibraryName, kConverterName});
  }
  // The context is built only once the folder exists; the command's return value becomes the
  // process's exit code.
  CliContext context(toolFolder);
  return command->run(context, args);
}

}  // namespace qv::cli

int main(int argc, char** argv) {
  // Runs before any output, including the language error Main may print.
  qv::UseUtf8Console();
  // Arguments are UTF-8 from here on, on every system.
  std::vector<std::string> args = qv::Utf8Arguments(argc, argv);
  // `args` owns the strings until Main returns, so these pointers stay valid; the trailing nullptr
  // makes argv[argc] null.
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return qv::cli::Main(int(args.size()), pointers.data());
}
