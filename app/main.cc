#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "documentation.h"
#include "error_display.h"
#include "form_main.h"

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Answered without a window, before Qt looks for a display.
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "do-zaridev " ZARIDEV_VERSION << std::endl;
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << "Aufruf: do-zaridev [minimized]\n"
                 "\n"
                 "Stapelbearbeitung von Textdateien: Suchen & Ersetzen in vielen Dateien, mit\n"
                 "Sicherheits-Kopien und Rückgängig; Dateien in Stücke teilen.\n"
                 "\n"
                 "  minimized   nach dem Start gleich im Infobereich\n"
                 "  --help      diese Hilfe\n"
                 "  --version   die Version\n"
                 "\n"
                 "Ohne Fenster, in Terminals und Skripten: zaridev --help\n"
                 "Dokumentation: "
              << FindDocumentation(ProgramDirectory()).toStdString() << std::endl;
    return 0;
  }
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    std::cerr << "do-zaridev: Kein Bildschirm gefunden (weder DISPLAY noch WAYLAND_DISPLAY noch "
                 "QT_QPA_PLATFORM ist gesetzt); ohne Bildschirm arbeitet das Befehlszeilenwerkzeug zaridev."
              << std::endl;
    return 1;
  }
  // A write that runs into the file-size limit must fail with an error,
  // not end the process: the old file is kept either way.
  std::signal(SIGXFSZ, SIG_IGN);
  TApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QTranslator qtGerman;
  if (qtGerman.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qtGerman);
  }
  QCoreApplication::setApplicationName(ApplicationTitle);
  // The window hides into the tray and dialogs open from there: the tool
  // ends by its quit command, not when no window is visible.
  QApplication::setQuitOnLastWindowClosed(false);

  std::unique_ptr<TFormMain> form;
  ShowingErrors([&] {
    form = std::make_unique<TFormMain>();
    form->WithSplash = true;
    // exit, not quit: quit would try to close every window again.
    QObject::connect(form.get(), &TFormMain::Quit, &app, [] { QCoreApplication::exit(0); });
    form->show();
  });
  if (!form) return 0;
  ShowingErrors([&] { app.exec(); });
  return 0;
}
