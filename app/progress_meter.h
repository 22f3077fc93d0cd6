#pragma once

#include <cstdint>

class QProgressBar;
class QWidget;

/// A progress bar that counts exactly but repaints sparingly (a bar repaints
/// at once on every visible change, and a run steps it once per line): the
/// bar hears of a change only when it would look different (a thousandth of
/// its length, or its end) and `everyMs` have passed since it last did;
/// Show brings it up to date at once.
class TProgressMeter {
 public:
  /// Creates the bar on `parent`: range 0 to 100, at 0, no text.
  explicit TProgressMeter(QWidget* parent, int everyMs = 40);

  QProgressBar* Bar() const { return bar_; }

  /// Minimum 0, maximum `max` (0 for a negative one), position 0.
  void SetRange(int max);
  /// Position plus one, never beyond the maximum.
  void Step();
  /// The position, held within the range.
  void SetPosition(int position);
  /// The bar shows the range and position now.
  void Show();

 private:
  void Changed();

  QProgressBar* bar_;
  int everyMs_;
  int position_ = 0;
  int maximum_ = 100;
  int seen_ = 0;          // thousandths of the length at the last change passed on
  bool behind_ = false;   // the bar shows less than the meter holds
  int64_t shownAt_ = -1;  // ms on the coarse clock; -1: never shown
};
