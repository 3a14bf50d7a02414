// The commands of quorvel-cli. Each takes its parsed arguments and gives the
// program's exit status.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "cli/cli_args.h"
#include "cli/cli_file_system.h"
#include "cli/cli_host.h"
#include "platform/processes.h"

namespace qv {
class Session;
class PackageModel;
class FileSystem;
}  // namespace qv

namespace qv::cli {

// Exit statuses (lw-encode and lw-decode exit with the codec library's status
// instead when it reports a failure).
enum ExitCode : int {
  kExitOk = 0,
  kExitProblems = 1,        // the job ran to its end, but boxes were shown (see stderr)
  kExitUsage = 64,          // unknown command or option, missing or malformed argument
  kExitRefused = 65,        // the input was read but refused (not a package, no blocks, no sound)
  kExitNoInput = 66,        // a file or folder to read does not exist
  kExitUnavailable = 69,    // a needed library or plugin cannot be loaded
  kExitCannotCreate = 73,   // an output folder or file cannot be created
  kExitIoError = 74,        // writing failed part-way (a save that did not finish)
  kExitLocked = 75,         // another save of the same game was running; nothing saved, packs kept
  kExitInterrupted = 130,   // stopped by the user (Ctrl+C)
};

struct CliContext {
  explicit CliContext(std::filesystem::path folder) : toolFolder(std::move(folder)), host(progress) {}
  std::filesystem::path toolFolder;
  ProgressBar progress;
  CliHost host;
};

int RunInfo(CliContext& context, const ParsedArgs& args);
int RunExport(CliContext& context, const ParsedArgs& args);
int RunImport(CliContext& context, const ParsedArgs& args);
int RunG1lToOgg(CliContext& context, const ParsedArgs& args);
int RunOggToG1l(CliContext& context, const ParsedArgs& args);
int RunLwEncode(CliContext& context, const ParsedArgs& args);
int RunLwDecode(CliContext& context, const ParsedArgs& args);
int RunOggToWav(CliContext& context, const ParsedArgs& args);
int RunMakeDemo(CliContext& context, const ParsedArgs& args);
int RunStatus(CliContext& context, const ParsedArgs& args);
int RunRestore(CliContext& context, const ParsedArgs& args);
int RunPending(CliContext& context, const ParsedArgs& args);
int RunPatchCreate(CliContext& context, const ParsedArgs& args);
int RunPatchApply(CliContext& context, const ParsedArgs& args);

// A session over the tool folder with the codec library bound and the settings
// file read, and the package model on it. No presenter and no sound decoder: the
// command line shows and plays nothing.
struct OpenFile {
  std::unique_ptr<CliFileSystem> files;
  // The game is looked for once per command, however often the package is opened.
  std::unique_ptr<ProcessTableScannedOnce> processes;
  std::unique_ptr<Session> session;
  std::unique_ptr<PackageModel> model;
};

// Opens `path` (the package index "DATA0.VLK" or a loose file) in the model, after
// the game check, and loads block 1 (LoadOpenedBlock). Reads only: the tool folder and
// the game files' permissions stay as they are. Gives kExitOk, or the exit status
// after telling why the file cannot be used.
int OpenGameFile(CliContext& context, const std::string& path, bool closeGame, OpenFile& opened);

// Loads the block the model's open placed its cursor on (block 1) and tells what
// the windowed program tells when it loads and shows it: a damaged block (once per open), and a first frame that is a
// sound whose data is incomplete. Decodes nothing and changes no leaf.
void LoadOpenedBlock(CliContext& context, PackageModel& model);

// Reads a whole decimal number of at most nine digits; nullopt for anything else.
std::optional<int> ParseCount(const std::string& text);

}  // namespace qv::cli
