#pragma once

class QProgressBar;
class QWidget;

/// A progress bar that counts exactly but repaints sparingly: Step is called
/// once per line, and the bar hears of it only when it would look different
/// (a thousandth of its length) or reaches its maximum.
class TProgressMeter {
 public:
  /// Creates the bar on `parent`: range 0 to 100, at 0, no text.
  explicit TProgressMeter(QWidget* parent);

  QProgressBar* Bar() const { return bar_; }

  /// Minimum 0, maximum `max` (0 for a negative one), position 0.
  void SetRange(int max);
  /// Position plus one, never beyond the maximum.
  void Step();
  /// The position, held within the range.
  void SetPosition(int position);

 private:
  QProgressBar* bar_;
  int position_ = 0;
  int maximum_ = 100;
  int shown_ = 0;  // thousandths of the length the bar shows
};
