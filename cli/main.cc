// zaridev: the batch file engine from a terminal.
#include <clocale>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"

int main(int argc, char* argv[]) {
  std::setlocale(LC_ALL, "");  // the file list sorts by the user's collation
  std::setlocale(LC_NUMERIC, "C");
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write, not the program
  std::signal(SIGPIPE, SIG_IGN);
  TArguments arguments;
  std::string error;
  if (!ParseArguments(std::vector<std::string>(argv + 1, argv + argc), arguments, error)) {
    std::cerr << "zaridev: " << error << "\n"
              << "(zaridev --help zeigt, wie es geht)" << std::endl;
    return kExitUsage;
  }
  return RunCommand(arguments);
}
