#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <csignal>
#include <memory>

#include "about_box.h"
#include "application.h"
#include "form_main.h"
#include "form_viewer.h"

int main(int argc, char* argv[]) {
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
    new TFormViewer(form.get());  // both hidden until used; the window owns them
    new TAboutBox(form.get());
  });
  if (!form) return 0;
  ShowingErrors([&] { app.exec(); });
  return 0;
}
