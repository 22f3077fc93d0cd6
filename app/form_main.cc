// The main window's life: making it, the first show, closing and quitting,
// and the tray.
#include "form_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <string>
#include <utility>

#include "about_box.h"
#include "documentation.h"
#include "error_display.h"
#include "form_preview.h"
#include "form_startup.h"
#include "form_viewer.h"
#include "message_box.h"
#include "progress_meter.h"
#include "rtf_view.h"
#include "tray_icon.h"
#include "window_look.h"

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent),
      DocumentationPath(FindDocumentation(QCoreApplication::applicationDirPath())),
      selection_(*this) {
  setWindowTitle(QStringLiteral("DO-Zaridev"));
  TMessageBox::MainWindow() = this;
  const QFont font = DesignFont();
  setFont(font);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  CreateControls();
  CreateMenus();
  CreateKeys();
  NameControls();
  SetTabOrder();
  SetClientHeight(kClientHeight);

  Timer1 = new QTimer(this);
  Timer1->setInterval(500);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
  FormViewer = new TFormViewer(this);
  AboutBox = new TAboutBox(Version(), this);
  FormPreview = new TFormPreview(this);
  FormCreate();
}

void TFormMain::FormCreate() {
  TrayIcon1 = new TTrayIcon(this);
  TrayIcon1->Icons = {QIcon(QStringLiteral(":/pictures/tray.png"))};
  TrayIcon1->SetVisible(true);
  TrayIcon1->SetHint(QStringLiteral("DO-Zaridev"));
  TrayIcon1->PopupMenu = PopupMenu1;
  TrayIcon1->RestoreOn = TTrayIconMessage::imDoubleClick;
  TrayIcon1->PopupMenuOn = TTrayIconMessage::imRightClickUp;
  TrayIcon1->Update();
  // The window is not shown yet, so there is nothing to minimise here: the
  // minimised start happens when Timer1 fires after the first show.
  StartMinimized = QCoreApplication::arguments().value(1) == QStringLiteral("minimized");
  // Log-off and shutdown end the tool without a question.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
    QuitRequested = true;
    closeConfirmed_ = true;
    TrayIcon1->SetVisible(false);
    close();
  });
}

TFormMain::~TFormMain() {
  delete PopupMenu1;
  SetBusy(false);
  if (TMessageBox::MainWindow() == this) TMessageBox::MainWindow() = nullptr;
}

QString TFormMain::Version() const { return VersionMajor + "." + VersionMinor + "." + VersionRelease; }

// ---- first show, close and quit ------------------------------------------

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FirstShow) ShowingErrors([this] { FormShow(); });
}

void TFormMain::FormShow() {
  if (!FirstShow) return;
  const auto finish = qScopeGuard([this] {  // whether the steps below succeed or not
    Timer1->start();
    FirstShow = false;
  });
  std::unique_ptr<TFormStartup> splash;  // deleted before `finish` runs
  if (WithSplash) {
    splash = std::make_unique<TFormStartup>(Version());
    FormStartup = splash.get();
    const auto forget = qScopeGuard([this] { FormStartup = nullptr; });
    splash->exec();
  }
  setWindowTitle(QStringLiteral("DO-Zaridev ") + Version());
  CentreOnScreen(this);
  KeepPlacing(this, [this] { return screen()->availableGeometry().center(); });
  LoadRtfFile(*reDoku->document(), DocumentationPath);
}

void TFormMain::closeEvent(QCloseEvent* event) {
  event->ignore();
  DroppingErrors([&] {
    if (!QuitRequested) {
      ApplicationMinimize();
      return;
    }
    if (!closeConfirmed_) {
      if (TMessageBox::Show(TMessageBox::kQuestion, QStringLiteral("Bestätigung"),
                            QStringLiteral("Wollen Sie das Programm wirklich beenden?")) != TAnswer::Yes) {
        return;
      }
    }
    if (CommandRunning()) {  // nothing is destroyed under a running command
      quitAfterCommand_ = true;
      return;
    }
    event->accept();
    closeConfirmed_ = true;
    TrayIcon1->SetVisible(false);
    emit Quit();
  });
}

void TFormMain::Beenden1Click() {
  DroppingErrors([this] {
    QuitRequested = true;
    close();
  });
}

namespace {

// Thrown out of the port's event handling when the user stopped the run.
struct TRunStopped {};

}  // namespace

void TFormMain::RunCommand(const std::function<void()>& command) {
  if (CommandRunning()) return;  // a second command while one runs is refused
  ++commandDepth_;
  stopAsked_ = false;
  filesTakenUp_ = filesOfRun_ = 0;
  ShowingErrors([&] {
    try {
      command();
    } catch (const TRunStopped&) {
      // The file taken up last was not begun: it stopped before its work.
      const int done = std::max(0, filesTakenUp_ - 1);
      ShowInfo("Abgebrochen nach " + std::to_string(done) + " von " + std::to_string(filesOfRun_) +
               " Dateien.");
    }
  });
  --commandDepth_;
  if (quitAfterCommand_) {
    quitAfterCommand_ = false;
    closeConfirmed_ = true;
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void TFormMain::StopIfAsked() {
  if (!std::exchange(stopAsked_, false)) return;
  throw TRunStopped();
}

// ---- tray and minimising --------------------------------------------------

void TFormMain::Timer1Timer() {
  if (StartMinimized) {
    raise();
    activateWindow();
    ApplicationMinimize();
  }
  Timer1->stop();
}

void TFormMain::ApplicationMinimize() { TrayIcon1->Minimize(); }

void TFormMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The title bar's minimise button: into the tray, where there is one.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && TTrayIcon::TrayAvailable()) {
    QTimer::singleShot(0, this, &TFormMain::ApplicationMinimize);
  }
}

void TFormMain::Minimieren1Click() { ApplicationMinimize(); }

void TFormMain::ComeToFront() {
  if (FormStartup) return;  // the window shows once the splash has closed
  Anzeigen1Click();
  raise();
  activateWindow();
}

void TFormMain::Anzeigen1Click() {
  if (isMinimized() || !isVisible()) {
    showNormal();
    raise();
    activateWindow();
  }
  // A box that was open when the window went into the tray comes back on top.
  if (QWidget* box = QApplication::activeModalWidget()) {
    box->raise();
    box->activateWindow();
  }
}
