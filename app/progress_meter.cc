#include "progress_meter.h"

#include <QProgressBar>
#include <algorithm>
#include <cstdint>
#include <ctime>

namespace {

// Milliseconds on the coarse monotonic clock: read at almost every line of
// a folder of small files, it must cost next to nothing, and a few ms
// of imprecision do not matter here.
int64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

int Thousandths(int position, int maximum) {
  return maximum > 0 ? static_cast<int>(int64_t{position} * 1000 / maximum) : 0;
}

}  // namespace

TProgressMeter::TProgressMeter(QWidget* parent, int everyMs)
    : bar_(new QProgressBar(parent)), everyMs_(everyMs) {
  bar_->setRange(0, maximum_);
  bar_->setValue(0);
  bar_->setTextVisible(false);
}

void TProgressMeter::SetRange(int max) {
  maximum_ = std::max(max, 0);
  position_ = 0;
  seen_ = 0;
  Changed();
}

void TProgressMeter::Step() {
  if (position_ >= maximum_) return;
  ++position_;
  const int seen = Thousandths(position_, maximum_);
  if (seen == seen_ && position_ != maximum_) return;
  seen_ = seen;
  Changed();
}

void TProgressMeter::SetPosition(int position) {
  position_ = std::clamp(position, 0, maximum_);
  seen_ = Thousandths(position_, maximum_);
  Changed();
}

void TProgressMeter::Changed() {
  behind_ = true;
  if (shownAt_ >= 0 && NowMs() - shownAt_ < everyMs_) return;
  Show();
}

void TProgressMeter::Show() {
  if (!behind_) return;
  behind_ = false;
  if (bar_->maximum() != maximum_) bar_->setRange(0, maximum_);
  bar_->setValue(position_);
  shownAt_ = NowMs();
}
