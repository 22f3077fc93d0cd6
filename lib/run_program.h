#pragma once

#include <functional>
#include <string>
#include <vector>

/// Starts `Program` with `Parameters` in `WorkDir` (the caller's directory
/// when it is blank), after asking `Question` when `AskFirst` is set and the
/// question is not blank. `TimeoutSeconds` below 0 waits for the end, 0 does
/// not wait, above 0 waits at most that long and leaves the program running
/// after that. True when the program started and, with a positive time-out,
/// ended in time. Shows no message; every failure is the result false.
/// `Hidden` sends the program's standard input and output to /dev/null.
/// A program not waited for is reaped in the background: no zombies.
bool RunProgram(std::string Program, std::string Parameters, std::string WorkDir, int TimeoutSeconds,
                std::string Question, bool AskFirst, bool Hidden);

/// Shows the yes/no question of RunProgram and tells whether it was
/// answered "&Ja". Set by the window layer; without one nothing is asked.
void SetRunProgramQuestion(std::function<bool(const std::string& question)> ask);

/// `Program`, one blank and `Parameters`, without leading and trailing
/// characters with codes up to 32.
std::string BuildCommandLine(const std::string& program, const std::string& parameters);

/// The words of a command line: blanks (and other characters up to 32)
/// separate them, double quotes group blanks into a word and are dropped.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

/// The words RunProgram starts: those of the command line, except that an
/// unquoted `program` naming an existing executable file is one word even
/// when it holds blanks.
std::vector<std::string> ProgramWords(const std::string& program, const std::string& parameters);
