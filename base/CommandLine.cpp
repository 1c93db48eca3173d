#include "CommandLine.h"

#include <algorithm>

#include <CLI/CLI.hpp>

struct CommandLine::Impl {
  CLI::App app;
  std::vector<std::string> usage;  // "--name" or "--name VALUE", in order
  std::vector<std::pair<const CLI::Option*, bool*>> values;
  std::vector<std::string> valueNames;  // every name of the options with a value
  std::vector<std::string> collected;

  Impl() {
    app.set_help_flag();  // --help is the program's own flag, with its own text
    app.allow_extras();   // unknown options are named by the program, in its words
    app.add_option("arguments", collected);
  }
};

namespace {

std::string FirstName(const std::string& names) { return names.substr(0, names.find(',')); }

}  // namespace

CommandLine::CommandLine() : m(std::make_unique<Impl>()) {}
CommandLine::~CommandLine() = default;

void CommandLine::Flag(const std::string& names, bool* given) {
  m->app.add_flag(names, *given);
  m->usage.push_back(FirstName(names));
}

void CommandLine::Value(const std::string& names, const std::string& valueName, std::string* value, bool* given) {
  const CLI::Option* option = m->app.add_option(names, *value)
                                  ->expected(0, 1)
                                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                                  ->type_name(valueName);
  m->values.push_back({option, given});
  for (std::size_t at = 0; at <= names.size();) {
    const std::size_t comma = std::min(names.find(',', at), names.size());
    m->valueNames.push_back(names.substr(at, comma - at));
    at = comma + 1;
  }
  m->usage.push_back(FirstName(names) + " " + valueName);
}

CommandLine::Outcome CommandLine::Parse(int argc, const char* const* argv, std::vector<std::string>* arguments) {
  Outcome outcome;
  // CLI11 reads "--name=" as "--name" with its value still to come: the empty value is
  // handed over as an argument of its own.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i > 0 && arg.size() > 1 && arg.back() == '=' &&
        std::find(m->valueNames.begin(), m->valueNames.end(), arg.substr(0, arg.size() - 1)) != m->valueNames.end()) {
      args.push_back(arg.substr(0, arg.size() - 1));
      args.push_back("");
    } else {
      args.push_back(arg);
    }
  }
  std::vector<const char*> pointers;
  for (const std::string& a : args) pointers.push_back(a.c_str());
  try {
    m->app.parse(int(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    outcome.problem = e.what();
    return outcome;
  }
  for (const auto& [option, given] : m->values) *given = option->count() > 0;
  for (const std::string& extra : m->app.remaining()) {
    if (extra == "--") continue;  // CLI11 keeps the end of the options among the extras
    if (extra.size() > 1 && extra[0] == '-') {
      outcome.unknownOption = extra;
      return outcome;
    }
    m->collected.push_back(extra);
  }
  *arguments = m->collected;
  outcome.ok = true;
  return outcome;
}

std::string CommandLine::OptionList() const {
  std::string list;
  for (const std::string& u : m->usage) list += (list.empty() ? "[" : " [") + u + "]";
  return list;
}
