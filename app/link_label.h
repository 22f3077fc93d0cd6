#pragma once

#include <QLabel>

/// A label that acts as a link on a click (its window watches the click):
/// screen readers hear a link named by its text and can press it.
class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;
};
