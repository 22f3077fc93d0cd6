/*
 * Implements the engine's port for a terminal. Messages go to stdout and errors to stderr. When
 * stderr is a terminal, a background thread redraws a single progress line about every 100 ms. The
 * labels, the run's byte tracker and the drawn width are guarded by mutex_, which the drawer holds
 * while drawing; the per-file bar uses relaxed atomics instead. Ctrl+C only sets a flag, which
 * ShowInfo and ProcessEvents turn into TInterrupted. The destructor calls EndProgress so the
 * thread is joined and the line cleared.
 */
#include "terminal_port.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <system_error>

#include "progress_line.h"
#include "written_bytes.h"

namespace {

// Written only by the signal handler and read on the main path, hence sig_atomic_t.
volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
  CancelWrites();             // a file being written stays as it was
  ::signal(SIGINT, SIG_DFL);  // a second Ctrl+C ends the program at once
}

// A failed query or a width of 10 or fewer columns falls back to 80.
size_t TerminalWidth() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10) return size.ws_col;
  return 80;
}

// Decimal megabytes, truncated: 2,500,000 bytes show as "2 MB".
std::string Megabytes(uint64_t bytes) { return std::to_string(bytes / 1000000) + " MB"; }

}  // namespace

TTerminalPort::TTerminalPort(bool backup, bool deleteOriginals, bool quietInfo)
    : backup_(backup),
      deleteOriginals_(deleteOriginals),
      quietInfo_(quietInfo),
      tty_(::isatty(STDERR_FILENO)) {
  // Without a terminal no thread starts, so EndProgress later finds nothing to join and returns at
  // once.
  if (!tty_) return;
  try {
    drawer_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stop_) {
        // Waiting releases the mutex; notify_all from EndProgress cuts the 100 ms short so the
        // stop is seen at once.
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        if (!stop_) Draw();
      }
    });
  } catch (const std::system_error&) {
    // No thread can be made (a limit on processes): no progress line.
  }
}

TTerminalPort::~TTerminalPort() { EndProgress(); }

void TTerminalPort::Follow(std::vector<std::pair<std::string, uint64_t>> files, bool copies) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set under the mutex because Draw reads it on the drawer thread.
  run_ = std::make_unique<TRunBytes>(std::move(files), copies);
}

void TTerminalPort::CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

std::string TTerminalPort::AsShown(const std::string& text, bool error) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    shown += text[i];
    // The second '&' of a pair is skipped: "a&&&b" becomes "a&&b".
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
  }
  // Only a last byte above '.' gets a full stop: "Fehler" becomes "Fehler.", while one ending in
  // '!' stays as it is.
  if (error && !shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
  return shown;
}

void TTerminalPort::EndProgress() {
  // Also makes the destructor's second call a no-op, since a joined thread is no longer joinable.
  if (!drawer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (drawn_ > 0) std::cerr << '\r' << std::string(drawn_, ' ') << '\r' << std::flush;
    drawn_ = 0;
  }
  wake_.notify_all();
  drawer_.join();
}

// Called with the mutex held.
void TTerminalPort::Draw() {
  // Nothing is drawn until some label has been set.
  if (count_.empty() && file_.empty()) return;
  const uint64_t written = WrittenBytes();
  double done = 0;
  if (run_) {
    done = run_->Done(written);
  } else if (const int max = fileMax_.load(std::memory_order_relaxed); max > 0) {
    // Without Follow, the per-file bar is used: position 30 of max 120 gives 0.25.
    done = static_cast<double>(filePosition_.load(std::memory_order_relaxed)) / max;
  }
  // What has gone to disk keeps moving while a large file is written.
  const std::string line =
      ProgressLine(count_, file_, done, Megabytes(written) + " geschrieben", TerminalWidth() - 1);
  const size_t columns = Columns(line);
  std::cerr << '\r' << line;
  // A shorter line is padded and redrawn so the old tail vanishes: 70 columns before and 62 now
  // gives 8 spaces.
  if (drawn_ > columns) std::cerr << std::string(drawn_ - columns, ' ') << '\r' << line;
  std::cerr << std::flush;
  drawn_ = columns;
}

bool TTerminalPort::Interrupted() { return interrupted != 0; }

void TTerminalPort::ShowInfo(const std::string& text) {
  // Checked before quietInfo_, so even a quiet run reports the interruption.
  if (interrupted) throw TInterrupted();
  if (quietInfo_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The progress line is cleared first so the message starts at column 0; the drawer redraws it on
  // its next tick.
  if (drawn_ > 0) std::cerr << '\r' << std::string(drawn_, ' ') << '\r' << std::flush;
  drawn_ = 0;
  std::cout << AsShown(text, false) << std::endl;
}

void TTerminalPort::ShowError(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_ = true;
  if (drawn_ > 0) std::cerr << '\r' << std::string(drawn_, ' ') << '\r';
  drawn_ = 0;
  std::cerr << "zaridev: " << AsShown(text, true) << std::endl;
}

void TTerminalPort::SetLabel(TStatusLabel label, const std::string& text) {
  // Labels only feed the drawer, so they are dropped without a terminal.
  if (!tty_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  (label == TStatusLabel::lFile ? file_ : count_) = text;
}

void TTerminalPort::SetProgressRange(TProgressBar bar, int max) {
  // The all-files range is ignored; the byte count from Follow drives that bar.
  if (bar != TProgressBar::pbFile) return;
  fileMax_.store(max, std::memory_order_relaxed);
  filePosition_.store(0, std::memory_order_relaxed);
}

void TTerminalPort::StepProgress(TProgressBar bar) {
  // Once per line: a plain store, no locked add; only this thread writes.
  if (bar == TProgressBar::pbFile) {
    filePosition_.store(filePosition_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return;
  }
  // Once per file: the run takes up the next one.
  if (!tty_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!run_) return;
  const std::string& name = run_->Next(WrittenBytes());
  // An empty name keeps the previous file label.
  if (!name.empty()) file_ = "Datei: " + name;
}

void TTerminalPort::SetProgressPosition(TProgressBar bar, int position) {
  if (bar == TProgressBar::pbFile) filePosition_.store(position, std::memory_order_relaxed);
}

void TTerminalPort::ProcessEvents() {
  if (interrupted) throw TInterrupted();
}
