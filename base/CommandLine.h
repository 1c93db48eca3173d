// Reading a program's command line (with CLI11): options may be written `--name value`
// or `--name=value`, flags `--name`; every other argument, and everything after `--`, is
// an argument of the program. Values are kept as text, for the program to read with its
// own rules and to word its own messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CommandLine {
 public:
  CommandLine();
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  /// A flag; `names` as "--help" or "--help,-h". *given is set when it appears.
  void Flag(const std::string& names, bool* given);
  /// An option with a value, shown as VALUE_NAME in OptionList(). When it appears, *given
  /// is set and *value holds the last value given; a value that is missing (the option
  /// ends the command line, or another option follows) leaves *value empty.
  void Value(const std::string& names, const std::string& valueName, std::string* value, bool* given);

  struct Outcome {
    bool ok = false;
    std::string unknownOption;  // the first argument that looks like an option and is none
    std::string problem;        // otherwise, why the command line cannot be read
  };
  /// Reads argv[1] .. argv[argc - 1]; the program's arguments go to `arguments` in order.
  Outcome Parse(int argc, const char* const* argv, std::vector<std::string>* arguments);

  /// Every option in the order defined: "[--verbose] [--max-passes N] ...".
  std::string OptionList() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};
