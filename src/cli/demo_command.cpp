// make-demo: a demo game folder to try the tool on.
#include <cstdio>
#include <cstdlib>

#include "cli/cli_commands.h"
#include "demo/make_demo.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv::cli {

// Fills DemoOptions from the arguments and refuses a bad --blocks or --seed with a usage status.
// It then builds the folder while showing a progress line, and maps the result's summary text to
// an exit status.
int RunMakeDemo(CliContext& context, const ParsedArgs& args) {
  DemoOptions options;
  options.toolFolder = context.toolFolder;
  options.bigEndian = args.Has("big-endian");
  if (const auto text = args.Value("blocks")) {
    const auto blocks = ParseCount(*text);
    if (!blocks || *blocks < 1 || std::uint32_t(*blocks) > kMaxDemoBlocks) {
      context.host.Note(kDemoBlockCountText);
      return kExitUsage;
    }
    options.blocks = std::uint32_t(*blocks);
  }
  if (const auto text = args.Value("seed")) {
    char* end = nullptr;
    options.seed = std::strtoull(text->c_str(), &end, 10);
    // strtoull accepts a leading minus and wraps it, so a text starting with '-' is refused by
    // hand; an empty text or any trailing character is refused too.
    if (text->empty() || *end != '\0' || (*text)[0] == '-') {
      context.host.Note(Tr("--seed 须是非负整数：") + *text);
      return kExitUsage;
    }
  }
  ProgressFunction progress([&](std::uint64_t done, std::uint64_t total, const std::string&) {
    context.progress.Report(done, total, Tr("生成演示游戏目录  ") + std::to_string(done) + "/" + std::to_string(total));
  });
  const DemoResult result = MakeDemo(PathFromUtf8(args.positionals[0]), options, &progress);
  // The bar is cleared before the summary goes to stdout or a note to stderr.
  context.progress.Clear();
  if (result.ok) {
    std::printf("%s\n", result.summary.c_str());
    return kExitOk;
  }
  context.host.Note(result.summary);
  // A failure is told by its summary, and only these known texts pick a status; any other summary
  // gives kExitIoError.
  if (result.summary == kDemoFolderInUseText || result.summary == kDemoFolderFailedText) return kExitCannotCreate;
  if (result.summary == kDemoCodecMissingText) return kExitUnavailable;
  if (result.summary == kDemoBlockCountText) return kExitUsage;
  return kExitIoError;
}

}  // namespace qv::cli
