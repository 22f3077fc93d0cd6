// zaridev: the batch file engine from a terminal.
#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "exit_status.h"

int main(int argc, char* argv[]) {
  std::setlocale(LC_ALL, "");  // the file list sorts by the user's collation
  std::setlocale(LC_NUMERIC, "C");
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write, not the program
  // A folder too deep for a path is held open for the whole command (-R):
  // as many descriptors as the system lets this user have.
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  TArguments arguments;
  std::string error;
  if (!ParseArguments(std::vector<std::string>(argv + 1, argv + argc), arguments, error)) {
    std::cerr << "zaridev: " << error << "\n";
    if (error.find("--help") == std::string::npos) std::cerr << "(zaridev --help zeigt, wie es geht)\n";
    return kExitUsage;
  }
  // What only shows (help, a listing, a dry run) stops where its reader
  // went away, as other tools of a pipeline do; a run that writes files
  // goes on to its end and fails on the output only when it closes.
  using TCommand = TArguments::TCommand;
  const bool onlyShows = arguments.command == TCommand::kList || arguments.command == TCommand::kHelp ||
                         arguments.command == TCommand::kVersion || arguments.dryRun;
  std::signal(SIGPIPE, onlyShows ? SIG_DFL : SIG_IGN);
  const int status = RunCommand(arguments);
  std::cout.flush();
  if (std::cout.fail()) {
    std::cerr << "zaridev: Die Ausgabe konnte nicht geschrieben werden." << std::endl;
    return status == kExitOk ? kExitFailed : status;
  }
  return status;
}
