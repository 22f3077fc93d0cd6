#include <dlfcn.h>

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
#include "licence_notice.h"
#include "single_instance.h"

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool Is(const char* argument, const char* a, const char* b) {
  return std::strcmp(argument, a) == 0 || std::strcmp(argument, b) == 0;
}

// Whether the X server that DISPLAY names answers. Asked before Qt, which
// ends the process with an English line when it cannot connect. Only where
// X is the way (no Wayland, no other platform asked for), and only where
// the X library is there to ask with; else Qt finds out itself.
bool XServerUnreachable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((platform && *platform && std::strcmp(platform, "xcb") != 0) || Set("WAYLAND_DISPLAY") ||
      !Set("DISPLAY")) {
    return false;
  }
  void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  using TConnect = void* (*)(const char*, int*);
  using TError = int (*)(void*);
  using TDisconnect = void (*)(void*);
  const auto connect = reinterpret_cast<TConnect>(::dlsym(xcb, "xcb_connect"));
  const auto hasError = reinterpret_cast<TError>(::dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<TDisconnect>(::dlsym(xcb, "xcb_disconnect"));
  bool unreachable = false;
  if (connect && hasError && disconnect) {
    void* connection = connect(nullptr, nullptr);
    unreachable = hasError(connection) != 0;
    disconnect(connection);
  }
  ::dlclose(xcb);
  return unreachable;
}

constexpr const char* kWithoutScreen = "; ohne Bildschirm arbeitet das Befehlszeilenwerkzeug zaridev.";

// What is answered without a window, before Qt looks for a display: help,
// version, a wrong call, no screen. The exit status, or -1 to go on.
int AnsweredWithoutWindow(int argc, char* argv[]) {
  if (argc > 1 && Is(argv[1], "--version", "-v")) {
    std::cout << "do-zaridev " ZARIDEV_VERSION "\n" << LicenceNotice() << std::flush;
    return 0;
  }
  if (argc > 1 && Is(argv[1], "--help", "-h")) {
    std::cout << "Aufruf: do-zaridev [minimized]\n"
                 "\n"
                 "Stapelbearbeitung von Textdateien: Suchen & Ersetzen in vielen Dateien, mit\n"
                 "Sicherheits-Kopien und Rückgängig; Dateien in Stücke teilen.\n"
                 "\n"
                 "  minimized       nach dem Start gleich im Infobereich\n"
                 "  -h, --help      diese Hilfe\n"
                 "  -v, --version   die Version\n"
                 "\n"
                 "Tasten im Fenster: F5 oder Eingabetaste im Verzeichnisfeld listet die Dateien,\n"
                 "Eingabetaste im Ersetzungsfeld fügt das Paar hinzu, Strg+A / Strg+Umschalt+A in\n"
                 "der Dateiliste setzen / entfernen alle Haken, Eingabetaste oder Doppelklick auf\n"
                 "eine Datei zeigt sie, Strg+P zeigt vorher, was das Ersetzen täte, Strg+Z macht\n"
                 "rückgängig, Strg+Q beendet, Esc hält einen Lauf nach der Datei an, an der er\n"
                 "gerade arbeitet.\n"
                 "\n"
                 "Ohne Fenster, in Terminals und Skripten: zaridev --help\n"
                 "Dokumentation: "
              << FindDocumentation(ProgramDirectory()).toStdString() << std::endl;
    return 0;
  }
  // Only a first word of exactly "minimized" counts; any other word starts
  // the window as usual (a launcher may add its own), an option-like one
  // with a note.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      std::cerr << "do-zaridev: Angabe " << argv[i]
                << " wird nicht beachtet (do-zaridev --help zeigt, was geht)" << std::endl;
    }
  }
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    std::cerr << "do-zaridev: Kein Bildschirm gefunden (weder DISPLAY noch WAYLAND_DISPLAY noch "
                 "QT_QPA_PLATFORM ist gesetzt)"
              << kWithoutScreen << std::endl;
    return 1;
  }
  if (XServerUnreachable()) {
    std::cerr << "do-zaridev: Kein Bildschirm gefunden (DISPLAY=" << std::getenv("DISPLAY")
              << " ist nicht erreichbar)" << kWithoutScreen << std::endl;
    return 1;
  }
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const int status = AnsweredWithoutWindow(argc, argv); status >= 0) return status;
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

  // A second start brings the running tool to the front and ends; started
  // "minimized" (as from a session's autostart) it leaves it as it is.
  TSingleInstance instance;
  const bool minimized = argc > 1 && std::strcmp(argv[1], "minimized") == 0;
  if (instance.ReachRunning(!minimized)) return 0;

  std::unique_ptr<TFormMain> form;
  ShowingErrors([&] {
    form = std::make_unique<TFormMain>();
    instance.Listen([&form] {
      if (form) form->ComeToFront();
    });
    form->WithSplash = true;
    // exit, not quit: quit would try to close every window again.
    QObject::connect(form.get(), &TFormMain::Quit, &app, [] { QCoreApplication::exit(0); });
    form->show();
  });
  if (!form) return 0;
  ShowingErrors([&] { app.exec(); });
  return 0;
}
