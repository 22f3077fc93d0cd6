#pragma once

#include <QFont>
#include <Qt>

class QWidget;

/// The application-wide mouse pointer: one shape for every window of the
/// tool, or the default. Setting it again replaces it.
void SetApplicationCursor(Qt::CursorShape shape);
void SetDefaultApplicationCursor();

/// Places a window in the middle of the screen's free area, frame included.
void CentreOnScreen(QWidget* window);

/// The light palette that the window's fixed colours (the white panel, the
/// blue labels and links) were made for, whatever the desktop's theme: every
/// text keeps its contrast under a dark desktop palette too.
void UseLightPalette(QWidget* window);

/// Blue text: the colour of the status labels and of every link.
void MakeBlue(QWidget* widget);

/// A label in the look of a link: blue and underlined.
void MakeLink(QWidget* label);

/// `base` at `pixels` pixels, bold or not.
QFont PixelFont(const QFont& base, int pixels, bool bold);

/// "MS Sans Serif" at 11 pixels, the font of the tool's windows; on Linux
/// it falls back to Liberation Sans (nearly its widths) or the desktop's
/// sans-serif.
QFont DesignFont();
