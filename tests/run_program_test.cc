/*
 * Tests the program launcher. BuildCommandLine joins the program and its parameters into one line
 * and trims both ends of that line. SplitCommandLine cuts a line into words, with double quotes
 * grouping blanks. ProgramWords picks the argument words, and RunProgram starts the program and
 * tells by its result whether the start succeeded and, when the call waits, whether the program
 * ended in time. The question handler set by SetRunProgramQuestion stays in force for every later
 * call, so tests that must not be asked clear it with nullptr first, and the asking test clears it
 * when it is done.
 */
#include "run_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "temp_dir.h"

namespace {

TEST(RunProgram, CommandLineIsJoinedAndTrimmed) {
  struct TCase {
    std::string program;
    std::string parameters;
    std::string commandLine;
    std::vector<std::string> words;
  };
  // Only the ends of the joined line are trimmed, so the xdg-open case keeps two blanks in the
  // middle. An unquoted path with a blank splits into two words, and a quoted "" gives one empty
  // word.
  const TCase cases[] = {
      {"a", "", "a", {"a"}},
      {"", "  -x y ", "-x y", {"-x", "y"}},
      {"xdg-open", " www.example.com", "xdg-open  www.example.com", {"xdg-open", "www.example.com"}},
      {"   ", "  ", "", {}},
      {"\t/bin/echo", "a\r\n", "/bin/echo a", {"/bin/echo", "a"}},
      {"/opt/mein programm/p", "", "/opt/mein programm/p", {"/opt/mein", "programm/p"}},
      {"\"/opt/mein programm/p\"",
       "\"a b\" c",
       "\"/opt/mein programm/p\" \"a b\" c",
       {"/opt/mein programm/p", "a b", "c"}},
      {"p", "\"\"", "p \"\"", {"p", ""}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(BuildCommandLine(c.program, c.parameters), c.commandLine);
    EXPECT_EQ(SplitCommandLine(c.commandLine), c.words) << c.commandLine;
  }
}

TEST(RunProgram, UnquotedProgramPathWithBlanksNamingAProgramIsOneWord) {
  TTempDir dir;
  ASSERT_EQ(::mkdir((dir / "mein programm").c_str(), 0700), 0);
  const std::string program = dir / "mein programm/p";
  dir.Write("mein programm/p", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/gelaufen\"\n");
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
  // Trimmed of its leading blank, the path names an executable script, so it stays one word
  // despite its blank; the quoted "b c" becomes one parameter.
  EXPECT_EQ(ProgramWords(" " + program, "a \"b c\""), (std::vector<std::string>{program, "a", "b c"}));
  EXPECT_TRUE(RunProgram(program, "eins zwei", "", -1, "", false, true));
  // The script writes its arguments next to itself, so finding "eins zwei" there shows the program
  // was started with both parameters.
  EXPECT_EQ(dir.Read("mein programm/gelaufen"), "eins zwei\n");
  // Not an executable file: the words as the command line gives them.
  EXPECT_EQ(ProgramWords(dir / "mein programm", ""), SplitCommandLine(dir / "mein programm"));
  EXPECT_EQ(ProgramWords("\"" + program + "\"", "x"), (std::vector<std::string>{program, "x"}));
}

// Signal 0 only tests that the process exists, and a zombie still does, so this turns false only
// once the process has been reaped.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(RunProgram, StartsWaitsAndFails) {
  SetRunProgramQuestion(nullptr);
  EXPECT_TRUE(RunProgram("/bin/true", "", "", -1, "", false, false));
  EXPECT_TRUE(RunProgram("/bin/sh", "-c \"exit 3\"", "", -1, "", false, false));  // any end counts
  EXPECT_TRUE(RunProgram("true", "", "", 5, "", false, true));                    // found in PATH
  EXPECT_FALSE(RunProgram("", "", "", -1, "", false, false));
  EXPECT_FALSE(RunProgram("  ", " ", "", -1, "", false, false));
  EXPECT_FALSE(RunProgram("/gibt/es/nicht", "", "", -1, "", false, false));
  // A working directory that does not exist makes the start fail.
  EXPECT_FALSE(RunProgram("/bin/true", "", "/gibt/es/nicht", -1, "", false, false));
  EXPECT_TRUE(RunProgram("/bin/true", "", "  ", -1, "", false, false));  // blank: no working directory
}

TEST(RunProgram, TimeOutLeavesTheProgramRunningAndNoZombie) {
  TTempDir dir;
  const std::string pidFile = dir / "pid";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(
      RunProgram("/bin/sh", "-c \"echo $$ > " + pidFile + "; exec sleep 3\"", "", 1, "", false, true));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The call returns false after about one second, not after the three seconds the program runs.
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 2.5);
  const pid_t pid = std::stoi(dir.Read("pid"));
  EXPECT_TRUE(Alive(pid));
  ::kill(pid, SIGKILL);
  // Reaped in the background: the process disappears, no zombie stays.
  for (int i = 0; i < 200 && Alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Alive(pid));

  EXPECT_TRUE(RunProgram("/bin/sh", "-c \"echo $$ > " + pidFile + "\"", "", 0, "", false, true));  // no wait
  // With a wait of 0 the call returns at once. The test waits for the file, then for a whole line
  // in it whose pid is gone, which shows the finished process was reaped.
  for (int i = 0; i < 200 && !dir.Exists("pid"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 0; i < 200; ++i) {
    std::string text = dir.Read("pid");
    if (!text.empty() && text.back() == '\n' && !Alive(std::stoi(text))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(Alive(std::stoi(dir.Read("pid"))));
}

TEST(RunProgram, WorkingDirectoryIsPassedUntrimmed) {
  TTempDir dir;
  std::filesystem::create_directory(dir / " mit Blank");
  // The directory name starts with a blank and must reach the program as written; pwd writes one
  // level up, so the file lands in dir.
  EXPECT_TRUE(RunProgram("/bin/sh", "-c \"pwd > ../pwd.txt\"", dir / " mit Blank", -1, "", false, false));
  EXPECT_EQ(dir.Read("pwd.txt"), dir / " mit Blank\n");
}

// The question is put only when the ask flag is set and its text is not blank; a false answer
// makes RunProgram return false without starting anything.
TEST(RunProgram, AsksOnlyWhenToldAndWithAQuestion) {
  std::vector<std::string> asked;
  bool answer = false;
  SetRunProgramQuestion([&](const std::string& question) {
    asked.push_back(question);
    return answer;
  });
  EXPECT_FALSE(RunProgram("/bin/true", "", "", -1, "Starten?", true, false));
  answer = true;
  EXPECT_TRUE(RunProgram("/bin/true", "", "", -1, "Starten?", true, false));
  EXPECT_TRUE(RunProgram("/bin/true", "", "", -1, "  ", true, false));
  EXPECT_TRUE(RunProgram("/bin/true", "", "", -1, "Starten?", false, false));
  EXPECT_FALSE(RunProgram(" ", " ", "", -1, "Leer?", true, false));  // asked, then nothing to start
  // Three questions in all: the blank text and the unset flag put none.
  EXPECT_EQ(asked, (std::vector<std::string>{"Starten?", "Starten?", "Leer?"}));
  SetRunProgramQuestion(nullptr);
}

}  // namespace
