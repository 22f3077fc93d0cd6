#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <Qt>
#include <functional>

class QWidget;

/// The application-wide mouse pointer: one shape for every window of the
/// tool, or the default. Setting it again replaces it.
void SetApplicationCursor(Qt::CursorShape shape);
void SetDefaultApplicationCursor();

/// Places a window so that its outer frame's centre is `centre`, kept
/// inside the screen's free area (a window larger than it starts at its top
/// left). Until the window manager has framed the window, its frame is
/// taken to be that of another framed window of the tool. True when the
/// window is framed and in place already.
bool PlaceFrameCentredOn(QWidget* window, QPoint centre);

/// Places a window in the middle of the screen's free area, frame included.
void CentreOnScreen(QWidget* window);

/// For a window being shown or resized: a window manager that frames a new
/// window only after mapping it may put the window, not its frame, where
/// the frame was asked for, or place it by its own rules. Whenever the
/// window manager tells of the window's frame or place, the window is
/// placed again, until it has stood framed at `centre()` for a second (at
/// most ten seconds).
void KeepPlacing(QWidget* window, std::function<QPoint()> centre);

/// Black text for a widget that lies on a light picture or card of its own
/// (the maker's card, the white information panel), whatever the desktop's
/// theme; a link on it stays blue.
void UseCardColours(QWidget* widget);

/// Blue text: the colour of the status labels and of every link. On a
/// light ground pure blue; on a dark ground (a dark desktop theme) the
/// palette's link colour; either made lighter or darker where needed for a
/// contrast of at least 4.5:1 with the ground.
void MakeBlue(QWidget* widget);

/// A label in the look of a link: blue and underlined.
void MakeLink(QWidget* label);

/// The contrast ratio of two colours (1 to 21), as the WCAG define it.
double ContrastRatio(const QColor& a, const QColor& b);

/// `base` at `pixels` pixels, bold or not.
QFont PixelFont(const QFont& base, int pixels, bool bold);

/// "MS Sans Serif" at 11 pixels, the font of the tool's windows; on Linux
/// it falls back to Liberation Sans (nearly its widths) or the desktop's
/// sans-serif.
QFont DesignFont();
