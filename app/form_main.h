#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_selection.h"
#include "pair_list.h"
#include "ui_port.h"

class QAction;
class QCheckBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;
class QToolButton;
class TAboutBox;
class TEditBtn;
class TFileListModel;
class TFormPreview;
class TFormStartup;
class TFormViewer;
class TPairListModel;
class TProgressMeter;
class TTrayIcon;

/// The tool's one working window: every control of the batch editor, the
/// owner of the engine's models, and the engine's TUiPort.
class TFormMain : public QMainWindow, public TUiPort {
  Q_OBJECT

 public:
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  // The version of the build.
  const QString VersionMajor = QStringLiteral(ZARIDEV_VERSION_MAJOR);
  const QString VersionMinor = QStringLiteral(ZARIDEV_VERSION_MINOR);
  const QString VersionRelease = QStringLiteral(ZARIDEV_VERSION_PATCH);
  bool QuitRequested = false;
  bool FirstShow = true;
  std::vector<std::string> BackupFiles;

  /// "1.2.0".
  QString Version() const;

  /// Whether the first show shows the start-up splash (the entry function
  /// turns it on).
  bool WithSplash = false;
  /// Started with the first argument "minimized": the window goes into the
  /// tray half a second after the first show.
  bool StartMinimized = false;

  /// The documentation file: "QK.rtf" beside the executable.
  QString DocumentationPath;

  // TUiPort
  void SetBusy(bool on) override;
  TAnswer AskYesNo(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void SetLabel(TStatusLabel label, const std::string& text) override;
  void SetProgressRange(TProgressBar bar, int max) override;
  void StepProgress(TProgressBar bar) override;
  void SetProgressPosition(TProgressBar bar, int position) override;
  void ProcessEvents() override;
  void KeepAlive() override;
  bool IsBackupOn() override;
  bool IsDeleteOrigOn() override;
  void SetUndoEnabled(bool on) override;

  TFileSelection& Selection() { return selection_; }
  TPairList& Pairs() { return pairs_; }
  /// True while an engine command (replace run, undo, split, view) runs.
  bool CommandRunning() const { return commandDepth_ > 0; }
  /// The files the run in hand has taken up so far, the one in work too.
  int FilesTakenUp() const { return filesTakenUp_; }

  // The handlers that the tests and the tray call as a user's action would.
  void sbRefreshClick();
  void Bearbeiten1Click();
  void Beenden1Click();
  void Timer1Timer();
  void Minimieren1Click();
  void Anzeigen1Click();
  /// A later start of the tool asked: the window comes out of the tray or
  /// the taskbar and to the front (after the splash, if it is showing).
  void ComeToFront();
  /// Ctrl+Z: the menu's own handler first, then the command if enabled.
  void UndoShortcut();

  // Controls.
  QWidget* Client;
  QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4, *GroupBox5, *GroupBox6, *GroupBox7;
  QFrame *Panel1, *Panel2;
  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11,
      *Label12;
  TEditBtn* ePath;
  QLineEdit *eFileType, *eLinesPerFile, *eSearch, *eReplace;
  QToolButton* sbRefresh;
  QCheckBox *ckbDeleteOrigFile, *cbBackup;
  QPushButton *btSplit, *btAdd, *btDelete, *btDeleteAll, *btStart;
  QListView *lbSearch, *lbReplace;
  TPairListModel* lbPairsModel;
  QLabel* Image1;
  QLabel *lFile, *lAllFiles;
  QProgressBar *pbFile, *pbAllFiles;
  QListView* clbFiles;
  TFileListModel* clbFilesModel;
  QTextEdit* reDoku;
  QMenu *Datei1, *Bearbeiten1, *Info1, *pmFiles, *PopupMenu1;
  QAction *Beenden1, *Rckgngig1, *Vorschau1, *Dokumentation1, *Info3, *miShowFile, *Minimieren1, *Anzeigen1,
      *Info2, *Beenden2;
  QTimer* Timer1;
  TTrayIcon* TrayIcon1;

  // The window's dialogs, created hidden with it; the splash only while the
  // first show runs, else null.
  TFormViewer* FormViewer;
  TAboutBox* AboutBox;
  TFormPreview* FormPreview;
  TFormStartup* FormStartup = nullptr;

 signals:
  /// The quit was confirmed and the window closed: the program ends.
  void Quit();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window's height without and with the documentation pane.
  static constexpr int kClientHeight = 505;
  static constexpr int kClientHeightWithDocumentation = 801;

  // Event handlers.
  void Label6Click();
  void Label7Click();
  void clbFilesClick();
  void btAddClick();
  void lbSearchClick();
  void lbReplaceClick();
  void btDeleteClick();
  void btDeleteAllClick();
  void btStartClick();
  void Rckgngig1Click();
  /// The replace run's dry run over the ticked files, shown in the preview;
  /// its "Ersetzen" starts the run as the main button does.
  void Vorschau1Click();
  void btSplitClick();
  void miShowFileClick();
  void Info1Click();
  void Dokumentation1Click();
  void ePathClickBtn();
  void Label10Click();
  void Label10MouseMove();
  void FormMouseMove();
  void ApplicationMinimize();

  /// Builds the controls group by group.
  void CreateControls();
  void CreateDirectoryGroup();
  void CreateSplitterGroup();
  void CreatePairGroup();
  void CreateReplaceGroup();
  void CreateInformationPanel();
  void CreateStatusGroup();
  void CreateFileListGroup();
  void CreateDocumentationGroup();
  /// The names screen readers announce.
  void NameControls();
  /// The event filters for Ctrl+Z in the fields and for the links.
  void WatchControls();
  void FormCreate();
  void CreateMenus();
  /// The window's keys beside the menus' own.
  void CreateKeys();
  void SetTabOrder();
  void FormShow();
  void SetClientHeight(int height);
  /// The delete buttons as the pair list says.
  void EnablePairButtons();
  /// Runs an engine command unless one is running already; errors go to
  /// the error display; a quit confirmed meanwhile follows afterwards.
  void RunCommand(const std::function<void()>& command);
  TProgressMeter& Meter(TProgressBar bar) const;
  /// Throws out of the run's event handling when Escape asked it to stop.
  void StopIfAsked();
  /// The labels and bars show where the run is, now (before a box, at the
  /// end, and at most every 40 ms between).
  void ShowRunState();

  TFileSelection selection_;
  TPairList pairs_;
  int commandDepth_ = 0;
  bool quitAfterCommand_ = false;
  // Escape during a run: the run stops at its next event handling, after
  // the file it is on. The files it took up and the files it had, for the
  // closing message.
  bool stopAsked_ = false;
  int filesTakenUp_ = 0;
  int filesOfRun_ = 0;
  bool closeConfirmed_ = false;
  bool busy_ = false;
  QElapsedTimer sinceShown_;   // since a run's labels and bars were last shown
  QElapsedTimer sinceEvents_;  // since a run's events were last handled
  std::string labelTexts_[2];  // lFile, lAllFiles: set during a run, shown by ShowRunState
  bool labelsBehind_[2] = {false, false};
  std::unique_ptr<TProgressMeter> fileMeter_, allFilesMeter_;
  QFileDialog* PTFolderBrowseDlg = nullptr;
};
