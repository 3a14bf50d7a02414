// The command line's arguments: one command, its positional arguments and its
// options ("--name VALUE", "--name=VALUE" or a bare "--flag"); "--" ends the options.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv::cli {

struct OptionSpec {
  std::string name;  // without the leading dashes
  bool takesValue = false;
};

struct CommandSpec {
  std::string name;
  std::vector<std::string> positionals;  // names for the usage line, all required
  std::vector<OptionSpec> options;       // besides --help and --tool-folder
};

struct ParsedArgs {
  std::vector<std::string> positionals;
  std::map<std::string, std::string> values;  // options with a value
  std::set<std::string> flags;                // options without
  bool help = false;
  std::string error;  // empty when the arguments fit the command

  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  std::optional<std::string> Value(const std::string& name) const {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

// Parses argv[first …] for `spec`. --tool-folder (with a value) and --help are
// accepted by every command (--lang is taken by main before). Stops at the first
// fault and describes it in `error`; with --help the positional count is not checked.
ParsedArgs ParseArgs(const CommandSpec& spec, int argc, const char* const* argv, int first);

}  // namespace qv::cli
