/*
 * Parses one command's arguments. Each argument beginning with "--", up to a bare "--", is matched
 * against the command's options plus tool-folder and help, and its value comes after "=" or from
 * the next argument. Every other argument is positional. The first fault stops parsing with a
 * translated message in error. Unless help was asked for, the positional count must equal the
 * spec's.
 */
#include "cli/cli_args.h"
#include "text/translate.h"

#include <string_view>

namespace qv::cli {

ParsedArgs ParseArgs(const CommandSpec& spec, int argc, const char* const* argv, int first) {
  ParsedArgs parsed;
  std::vector<OptionSpec> options = spec.options;
  options.push_back({"tool-folder", true});
  options.push_back({"help", false});
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg.substr(0, 2) != "--") {
      parsed.positionals.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name(arg.substr(2));
    std::optional<std::string> value;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionSpec* option = nullptr;
    // The last match wins, so the appended tool-folder and help override same-named spec entries.
    for (const auto& o : options)
      if (o.name == name) option = &o;
    if (!option) {
      parsed.error = Tr("未知的选项：--") + name;
      return parsed;
    }
    if (option->takesValue) {
      if (!value) {
        if (i + 1 >= argc) {
          parsed.error = Tr("选项 --") + name + Tr(" 缺少参数");
          return parsed;
        }
        // The next argument is taken as is: "--tool-folder --help" sets tool-folder to "--help".
        value = argv[++i];
      }
      parsed.values[name] = *value;
    } else {
      if (value) {
        parsed.error = Tr("选项 --") + name + Tr(" 不带参数");
        return parsed;
      }
      parsed.flags.insert(name);
    }
  }
  parsed.help = parsed.Has("help");
  if (!parsed.help && parsed.positionals.size() != spec.positionals.size()) {
    parsed.error = Tr(parsed.positionals.size() < spec.positionals.size() ? "缺少参数" : "参数过多");
  }
  return parsed;
}

}  // namespace qv::cli
