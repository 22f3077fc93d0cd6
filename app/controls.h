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
/// A label in the look of a link (blue, underlined), announced as one.
QLabel* MakeLinkLabel(QWidget* parent, const char* name, const QString& text, int x, int y);
QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h);
/// A push button that never becomes the default button by having the focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                        int h);

class QAbstractItemView;
/// The row selected in a one-selection view, or -1.
int SelectedRow(const QAbstractItemView* view);

/// A view's current item tells screen readers it has the focus, whether or
/// not the view has it. This view's current item is put aside while the
/// view has no focus and comes back with it (its selected row, else the
/// row it was); those listening to the view's selection hear nothing of it.
void KeepCurrentItemWithFocus(QAbstractItemView* view);
