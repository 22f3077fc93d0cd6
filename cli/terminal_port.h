#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui_port.h"

/// Thrown between two files when the user pressed Ctrl+C.
class TInterrupted : public std::runtime_error {
 public:
  TInterrupted() : std::runtime_error("Abgebrochen") {}
};

/// The engine's port for a terminal. Questions are answered by the command
/// line (it has said --no-backup or --delete-originals already), messages go
/// to stdout and errors to stderr, and on a terminal a one-line progress
/// display is redrawn at most ten times a second from a thread of its own.
class TTerminalPort : public TUiPort {
 public:
  TTerminalPort(bool backup, bool deleteOriginals, bool quietInfo);
  ~TTerminalPort() override;
  TTerminalPort(const TTerminalPort&) = delete;
  TTerminalPort& operator=(const TTerminalPort&) = delete;

  /// From now on Ctrl+C stops the run at the next file (a second one ends
  /// the program at once).
  static void CatchInterrupt();
  /// Whether Ctrl+C came.
  static bool Interrupted();

  void SetBusy(bool) override {}
  TAnswer AskYesNo(const std::string&) override { return TAnswer::Yes; }
  /// The closing message; after Ctrl+C, TInterrupted instead (the run has
  /// ended, but not as asked).
  void ShowInfo(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void SetLabel(TStatusLabel label, const std::string& text) override;
  void SetProgressRange(TProgressBar bar, int max) override;
  void StepProgress(TProgressBar bar) override;
  void SetProgressPosition(TProgressBar bar, int position) override;
  /// Throws TInterrupted after Ctrl+C.
  void ProcessEvents() override;
  bool IsBackupOn() override { return backup_; }
  bool IsDeleteOrigOn() override { return deleteOriginals_; }
  void SetUndoEnabled(bool) override {}

  /// The run's files in its order, with their sizes: the bar follows their
  /// bytes, and each file's name shows from the moment the run takes it up
  /// (its backup copy included); `copies`: a copy is written of each.
  void Follow(std::vector<std::pair<std::string, uint64_t>> files, bool copies);
  /// Whether a progress line is drawn (standard error is a terminal).
  bool ShowsProgress() const { return tty_; }

  /// Whether an error was shown.
  bool Failed() const { return failed_; }
  /// Clears the progress line, so that what follows starts on a clean one.
  void EndProgress();
  /// Writes a message or an error the way the window shows it: "&&" as "&",
  /// a full stop added to an error unless it ends in one.
  static std::string AsShown(const std::string& text, bool error);

 private:
  void Draw();

  bool backup_;
  bool deleteOriginals_;
  bool quietInfo_;
  bool failed_ = false;
  bool tty_;

  std::mutex mutex_;  // guards the labels; the bars are atomics
  std::string count_;
  std::string file_;
  std::atomic<int> fileMax_{0};
  std::atomic<int> filePosition_{0};
  std::unique_ptr<class TRunBytes> run_;  // guarded by the mutex
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread drawer_;
  size_t drawn_ = 0;  // the width of the line on screen
};
