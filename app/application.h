#pragma once

#include <QApplication>
#include <QFont>
#include <QString>

/// The application title: names the taskbar button and titles the error
/// display's box.
inline const QString ApplicationTitle = QStringLiteral("DO-Zaridev");

/// The application object. Every exception that leaves an event handler
/// ends here and is shown by the error display; the event loop goes on.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

/// The message as the error display shows it: a full stop is added unless
/// the text already ends in one or in a character that sorts below it.
QString WithFullStop(const QString& message);

/// The application's error display: a modal box titled with the application
/// title ("DO-Zaridev"), the error icon, "OK" and the message.
void ShowApplicationError(const QString& message);

/// Runs `handler`, showing any exception it raises with the error display.
template <typename Handler>
void ShowingErrors(Handler handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowApplicationError(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowApplicationError(QStringLiteral("Unbekannter Fehler"));
  }
}

/// Runs `handler` and drops any exception it raises.
template <typename Handler>
void DroppingErrors(Handler handler) {
  try {
    handler();
  } catch (...) {
  }
}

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

/// "MS Sans Serif" at 11 pixels, the font of the tool's windows; on Linux
/// it falls back to Liberation Sans (nearly its widths) or the desktop's
/// sans-serif.
QFont DesignFont();
