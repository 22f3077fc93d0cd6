#pragma once

#include <QLineEdit>
#include <QToolButton>

/// A one-line edit with a small "..." push button inside its right end; the
/// text stops short of the button. Return does nothing in the field.
class TEditBtn : public QLineEdit {
  Q_OBJECT

 public:
  explicit TEditBtn(QWidget* parent = nullptr);
  QToolButton* Button() const { return button_; }

 signals:
  void OnClickBtn();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QToolButton* button_;
};
