#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace {

// `text` without the control characters and blanks (codes up to 32) at
// either end, as a program name or parameters typed into a field come.
std::string Trimmed(std::string_view text) {
  auto kept = [](char c) { return static_cast<unsigned char>(c) > 32; };
  const auto first = std::find_if(text.begin(), text.end(), kept);
  const auto last = std::find_if(text.rbegin(), text.rend(), kept).base();
  return first < last ? std::string(first, last) : std::string();
}

std::function<bool(const std::string&)>& Question() {
  static std::function<bool(const std::string&)> ask;
  return ask;
}

// Owns the spawn attributes and file actions for the life of one start.
class TSpawnSetup {
 public:
  TSpawnSetup() {
    ::posix_spawnattr_init(&attributes_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~TSpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;

  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// Waits for the end of `pid` at most `milliseconds`; true when it ended
// (and was reaped) in that time.
bool WaitWithTimeout(pid_t pid, int64_t milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      if (pidfd >= 0) ::close(pidfd);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      struct pollfd wait {
        pidfd, POLLIN, 0
      };
      ::poll(&wait, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return false;
}

// A program nobody waits for is reaped by a thread of its own when it ends.
void ReapLater(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread can be made: the program is reaped when this one ends.
  }
}

// Starts the words as a program; the program is looked up in PATH when it
// holds no "/". False when it could not be started.
bool Start(const std::vector<std::string>& words, const std::string* workDir, bool hidden, pid_t& pid) {
  TSpawnSetup setup;
  sigset_t signals;
  ::sigemptyset(&signals);
  ::posix_spawnattr_setsigmask(&setup.attributes_, &signals);
  ::sigfillset(&signals);
  ::posix_spawnattr_setsigdefault(&setup.attributes_, &signals);
  ::posix_spawnattr_setflags(&setup.attributes_,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  if (workDir && ::posix_spawn_file_actions_addchdir_np(&setup.actions_, workDir->c_str()) != 0) return false;
  if (hidden) {
    for (int fd : {0, 1, 2}) {
      ::posix_spawn_file_actions_addopen(&setup.actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);  // no handle is inherited

  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return ::posix_spawnp(&pid, argv[0], &setup.actions_, &setup.attributes_, argv.data(), environ) == 0;
}

}  // namespace

void SetRunProgramQuestion(std::function<bool(const std::string&)> ask) { Question() = std::move(ask); }

std::string BuildCommandLine(const std::string& program, const std::string& parameters) {
  return Trimmed(program + " " + parameters);
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && static_cast<unsigned char>(c) <= 32) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> ProgramWords(const std::string& program, const std::string& parameters) {
  // An unquoted program path with blanks in it is one word when it names an
  // executable file: "/opt/mein programm/p" is not "/opt/mein".
  const std::string trimmed = Trimmed(program);
  struct stat st {};
  if (trimmed.find_first_of(" \t") != std::string::npos && trimmed.find('"') == std::string::npos &&
      ::stat(trimmed.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(trimmed.c_str(), X_OK) == 0) {
    std::vector<std::string> words{trimmed};
    for (std::string& word : SplitCommandLine(Trimmed(parameters))) words.push_back(std::move(word));
    return words;
  }
  return SplitCommandLine(BuildCommandLine(program, parameters));
}

bool RunProgram(std::string Program, std::string Parameters, std::string WorkDir, int TimeoutSeconds,
                std::string Question, bool AskFirst, bool Hidden) {
  if (Program.empty() && Parameters.empty()) return false;
  const int64_t waitMilliseconds = int64_t{TimeoutSeconds} * 1000;
  try {
    if (AskFirst && !Trimmed(Question).empty() && ::Question() && !::Question()(Question)) return false;
    const std::vector<std::string> words = ProgramWords(Program, Parameters);
    if (words.empty()) return false;
    const bool withWorkDir = !Trimmed(WorkDir).empty();
    pid_t pid = 0;
    if (!Start(words, withWorkDir ? &WorkDir : nullptr, Hidden, pid)) return false;
    if (waitMilliseconds < 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return true;
    }
    if (waitMilliseconds > 0 && WaitWithTimeout(pid, waitMilliseconds)) return true;
    ReapLater(pid);
    return waitMilliseconds == 0;
  } catch (...) {
    return false;
  }
}
