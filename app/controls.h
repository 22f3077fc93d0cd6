#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The tool's windows place every control at its designed position and
// size, and name it after the control it is (for tests and accessibility).

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption, int x, int y, int w, int h);
/// A label sized to its text.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y);
QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h);
/// A push button that never becomes the default button by having the focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                        int h);
