#include "progress_meter.h"

#include <QProgressBar>
#include <algorithm>
#include <cstdint>

namespace {

int Thousandths(int position, int maximum) {
  return maximum > 0 ? static_cast<int>(int64_t{position} * 1000 / maximum) : 0;
}

}  // namespace

TProgressMeter::TProgressMeter(QWidget* parent) : bar_(new QProgressBar(parent)) {
  bar_->setRange(0, maximum_);
  bar_->setValue(0);
  bar_->setTextVisible(false);
}

void TProgressMeter::SetRange(int max) {
  maximum_ = std::max(max, 0);
  position_ = 0;
  shown_ = 0;
  bar_->setRange(0, maximum_);
  bar_->setValue(0);
}

void TProgressMeter::Step() {
  if (position_ >= maximum_) return;
  ++position_;
  const int shown = Thousandths(position_, maximum_);
  if (shown != shown_ || position_ == maximum_) {
    shown_ = shown;
    bar_->setValue(position_);
  }
}

void TProgressMeter::SetPosition(int position) {
  position_ = std::clamp(position, 0, maximum_);
  shown_ = Thousandths(position_, maximum_);
  bar_->setValue(position_);
}
