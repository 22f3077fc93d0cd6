/*
 * Builds and runs the tool's modal message boxes: Show picks an owner, builds a box with an icon,
 * a word-wrapped plain-text label and German buttons, and runs it with the arrow pointer. Each
 * button, Escape and the close button store their answer in answer_ before the box ends, and Show
 * returns that field rather than the result of exec.
 */
#include "message_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "window_look.h"

QString TMessageBox::Displayed(const QString& text) {
  QString shown = text;
  // Each pair is replaced left to right: "a && b" shows "a & b", and "&&&&" shows "&&".
  return shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Returned by reference so the main window can store itself once; it stays null until then.
QWidget*& TMessageBox::MainWindow() {
  static QWidget* window = nullptr;
  return window;
}

TMessageBox::TMessageBox(TKind kind, const QString& title, const QString& text, QWidget* owner)
    : QDialog(owner) {
  setWindowTitle(title);
  // With no owner the box blocks the whole application instead.
  setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);

  auto* icon = new QLabel(this);
  const QStyle::StandardPixmap picture = kind == kQuestion      ? QStyle::SP_MessageBoxQuestion
                                         : kind == kInformation ? QStyle::SP_MessageBoxInformation
                                                                : QStyle::SP_MessageBoxCritical;
  icon->setPixmap(style()->standardIcon(picture).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  auto* label = new QLabel(Displayed(text), this);
  label->setObjectName("text");
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setMinimumWidth(220);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto addButton = [&](const QString& caption, const QString& name, TAnswer answer) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, [this, answer] {
      answer_ = answer;
      // The result code is always 0; the pressed button is known only through answer_.
      done(0);
    });
    buttons->addWidget(button);
    return button;
  };
  if (kind == kQuestion) {
    QPushButton* yes = addButton(QStringLiteral("&Ja"), "yes", TAnswer::Yes);
    addButton(QStringLiteral("&Nein"), "no", TAnswer::No);
    yes->setDefault(true);
    yes->setFocus();
  } else {
    QPushButton* ok = addButton(QStringLiteral("OK"), "ok", TAnswer::Yes);
    ok->setDefault(true);
    ok->setFocus();
  }
  buttons->addStretch();

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(label, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TMessageBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape is "&Nein" in a confirmation and "OK" elsewhere.
    answer_ = findChild<QPushButton*>("no") ? TAnswer::No : TAnswer::Yes;
    done(0);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TMessageBox::closeEvent(QCloseEvent* event) {
  answer_ = TAnswer::Closed;
  QDialog::closeEvent(event);
}

TAnswer TMessageBox::Show(TKind kind, const QString& title, const QString& text) {
  QWidget* owner = QApplication::activeModalWidget();
  // When MainWindow is still null the box gets no owner and becomes application-modal.
  if (!owner) owner = MainWindow();
  TMessageBox box(kind, title, text, owner);
  box.adjustSize();
  CentreOnScreen(&box);
  // The normal pointer while the box is open, also in the middle of a run
  // that shows the busy one; the busy one comes back afterwards.
  QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  QGuiApplication::restoreOverrideCursor();
  return box.answer_;
}
