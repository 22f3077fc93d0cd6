#include "edit_btn.h"

#include <QKeyEvent>

TEditBtn::TEditBtn(QWidget* parent) : QLineEdit(parent), button_(new QToolButton(this)) {
  button_->setText(QStringLiteral("..."));
  button_->setCursor(Qt::ArrowCursor);
  button_->setFocusPolicy(Qt::NoFocus);
  connect(button_, &QToolButton::clicked, this, &TEditBtn::OnClickBtn);
}

void TEditBtn::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  const int side = height() - 4;
  button_->setGeometry(width() - side - 2, 2, side, side);
  setTextMargins(0, 0, side + 2, 0);
}

void TEditBtn::keyPressEvent(QKeyEvent* event) {
  // Return is this field's own (it lists the folder): it never reaches a
  // default button of the window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    emit returnPressed();
    return;
  }
  QLineEdit::keyPressEvent(event);
}
