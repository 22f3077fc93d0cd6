// Runs an engine operation over the files of a folder with a port that does
// nothing, or, for comparison, a bare read/write+fsync+rename loop. Prints
// the wall time and the peak memory of the process.
//
//   engine_driver run   DIR MASK SEARCH REPLACE [SEARCH REPLACE ...]
//   engine_driver split DIR MASK LINES_PER_FILE
//   engine_driver bare  DIR MASK
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "file_selection.h"
#include "pair_list.h"
#include "quiet_port.h"
#include "replace_run.h"
#include "splitter.h"
#include "file_bytes.h"

namespace {

// What any careful tool must at least do per file: read it, write a
// temporary file, flush it and rename it over the original.
void BareLoop(const TFileSelection& selection) {
  for (int i = 0; i < selection.Count(); ++i) {
    const std::string path = selection.FilePath(i);
    const std::string bytes = ReadFileBytes(path);
    const std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
      std::fprintf(stderr, "bare loop failed at %s\n", path.c_str());
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc < 4 || (mode == "run" && (argc < 6 || argc % 2 != 0)) || (mode == "split" && argc != 5)) {
    std::fprintf(stderr, "usage: %s run DIR MASK SEARCH REPLACE [...] | split DIR MASK N | bare DIR MASK\n",
                 argv[0]);
    return 2;
  }
  TQuietPort port;
  TFileSelection selection(port);
  selection.DirectoryText = argv[2];
  selection.FilterText = argv[3];
  selection.Refresh();
  selection.CheckAll();
  TPairList pairs;
  for (int i = 4; mode == "run" && i + 1 < argc; i += 2) pairs.Add(argv[i], argv[i + 1]);

  const auto start = std::chrono::steady_clock::now();
  if (mode == "bare") {
    BareLoop(selection);
  } else if (mode == "split") {
    SplitFiles(selection, argv[4], port);
  } else {
    ReplaceInFiles(selection, pairs, port);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%d files %.3f s peak %ld KiB\n", selection.Count(), seconds, usage.ru_maxrss);
  return 0;
}
