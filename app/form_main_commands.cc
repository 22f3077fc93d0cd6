// The main window's commands: the file list, the pairs, the engine's runs,
// the menu items, and the engine's port to the window.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <utility>

#include "about_box.h"
#include "backup.h"
#include "controls.h"
#include "edit_btn.h"
#include "engine_text.h"
#include "error_display.h"
#include "file_list_model.h"
#include "form_main.h"
#include "form_preview.h"
#include "form_viewer.h"
#include "links.h"
#include "message_box.h"
#include "pair_list_model.h"
#include "preview_model.h"
#include "progress_meter.h"
#include "replace_run.h"
#include "splitter.h"
#include "window_look.h"

// ---- documentation, about, web link, folder picker -----------------------

void TFormMain::Dokumentation1Click() {
  DroppingErrors([this] {
    const bool shown = Client->height() > kClientHeight;
    SetClientHeight(shown ? kClientHeight : kClientHeightWithDocumentation);
    Dokumentation1->setChecked(!shown);
    CentreOnScreen(this);
    KeepPlacing(this, [this] { return screen()->availableGeometry().center(); });  // once resized
  });
}

void TFormMain::Info1Click() {
  DroppingErrors([this] { AboutBox->exec(); });
}

void TFormMain::Label10Click() {
  ShowingErrors([] { OpenMakerWebPage(); });
}

void TFormMain::Label10MouseMove() { SetApplicationCursor(Qt::PointingHandCursor); }

void TFormMain::FormMouseMove() {
  if (!busy_) SetDefaultApplicationCursor();
}

void TFormMain::ePathClickBtn() {
  ShowingErrors([this] {
    if (!PTFolderBrowseDlg) {
      // One picker for the whole run: it opens where it was last confirmed,
      // at the size it last had.
      PTFolderBrowseDlg = new QFileDialog(this, QStringLiteral("Bitte wählen Sie ein Verzeichnis aus"));
      PTFolderBrowseDlg->setFileMode(QFileDialog::Directory);
      PTFolderBrowseDlg->setOption(QFileDialog::ShowDirsOnly, true);
      PTFolderBrowseDlg->setOption(QFileDialog::DontUseNativeDialog, true);
      PTFolderBrowseDlg->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Drives);
    }
    if (PTFolderBrowseDlg->exec() != QDialog::Accepted || PTFolderBrowseDlg->selectedFiles().isEmpty())
      return;
    const QString folder = PTFolderBrowseDlg->selectedFiles().first();
    ePath->setText(folder);
    PTFolderBrowseDlg->setDirectory(folder);
  });
}

// ---- file list -------------------------------------------------------------

void TFormMain::sbRefreshClick() {
  ShowingErrors([this] {
    selection_.Refresh();
    clbFilesModel->NamesChanged();
    miShowFile->setEnabled(selection_.SelectedIndex() >= 0);
  });
}

void TFormMain::Label6Click() {
  DroppingErrors([this] {
    selection_.CheckAll();
    clbFilesModel->TicksChanged();
  });
}

void TFormMain::Label7Click() {
  DroppingErrors([this] {
    selection_.UncheckAll();
    clbFilesModel->TicksChanged();
  });
}

void TFormMain::clbFilesClick() {
  DroppingErrors([this] {
    const QModelIndex current = clbFiles->currentIndex();
    selection_.Select(current.isValid() ? current.row() : -1);
    miShowFile->setEnabled(selection_.SelectedIndex() >= 0);
  });
}

void TFormMain::miShowFileClick() {
  if (selection_.SelectedIndex() < 0) return;
  RunCommand([this] { FormViewer->ShowFile(selection_, *this); });
}

// ---- pairs -----------------------------------------------------------------

void TFormMain::btAddClick() {
  DroppingErrors([this] {
    if (!lbPairsModel->Add(ToEngine(eSearch->text()), ToEngine(eReplace->text()))) return;
    eSearch->clear();
    eReplace->clear();
    btDeleteAll->setEnabled(pairs_.DeleteAllEnabled());
  });
}

void TFormMain::lbSearchClick() {
  DroppingErrors([this] {
    pairs_.Select(SelectedRow(lbSearch));
    btDelete->setEnabled(pairs_.DeleteEnabled());
  });
}

// Both lists share one selection: a click in either is the same event.
void TFormMain::lbReplaceClick() { lbSearchClick(); }

void TFormMain::btDeleteClick() {
  DroppingErrors([this] {
    lbPairsModel->DeleteSelected();
    EnablePairButtons();
  });
}

void TFormMain::btDeleteAllClick() {
  DroppingErrors([this] {
    lbPairsModel->Clear();
    EnablePairButtons();
  });
}

void TFormMain::EnablePairButtons() {
  btDelete->setEnabled(pairs_.DeleteEnabled());
  btDeleteAll->setEnabled(pairs_.DeleteAllEnabled());
}

// ---- engine commands -------------------------------------------------------

void TFormMain::btStartClick() {
  RunCommand([this] { ReplaceInFiles(selection_, pairs_, *this); });
}

void TFormMain::Vorschau1Click() {
  // The dry run drives the window's labels and bars; they show again what
  // they showed before once the preview closes, so that nothing looks done.
  const QString labels[2] = {lFile->text(), lAllFiles->text()};
  const std::pair<int, int> bars[2] = {{fileMeter_->Bar()->maximum(), fileMeter_->Bar()->value()},
                                       {allFilesMeter_->Bar()->maximum(), allFilesMeter_->Bar()->value()}};
  TPreviewModel model;
  bool worked = false;
  RunCommand([&] {
    TReplaceOptions options;
    options.dryRun = true;     // through the window's bars and events; it asks nothing
    options.keepGoing = true;  // a file that would fail is one row of the preview
    model.Follow(options);
    ReplaceInFiles(selection_, pairs_, *this, options);
    worked = true;
  });
  const bool replace = worked && FormPreview->ShowPreview(model);
  SetLabel(TStatusLabel::lFile, ToEngine(labels[0]));
  SetLabel(TStatusLabel::lAllFiles, ToEngine(labels[1]));
  for (const TProgressBar bar : {TProgressBar::pbFile, TProgressBar::pbAllFiles}) {
    const auto& [maximum, value] = bars[bar == TProgressBar::pbFile ? 0 : 1];
    SetProgressRange(bar, maximum);
    SetProgressPosition(bar, value);
  }
  ShowRunState();
  if (replace) btStartClick();
}

void TFormMain::Bearbeiten1Click() { SetUndoEnabled(BackupFolderExists(selection_)); }

void TFormMain::UndoShortcut() {
  Bearbeiten1Click();
  if (Rckgngig1->isEnabled()) Rckgngig1->trigger();
}

void TFormMain::Rckgngig1Click() {
  RunCommand([this] { RestoreFromBackup(selection_, BackupFiles, *this); });
}

void TFormMain::btSplitClick() {
  RunCommand([this] { SplitFiles(selection_, ToEngine(eLinesPerFile->text()), *this); });
}

// ---- TUiPort ---------------------------------------------------------------

void TFormMain::SetBusy(bool on) {
  if (on == busy_) return;
  busy_ = on;
  ShowRunState();
  if (on) {
    SetApplicationCursor(Qt::WaitCursor);
  } else {
    SetDefaultApplicationCursor();
  }
}

TAnswer TFormMain::AskYesNo(const std::string& text) {
  ShowRunState();
  return TMessageBox::Show(TMessageBox::kQuestion, QStringLiteral("Bestätigung"), FromEngine(text));
}

void TFormMain::ShowInfo(const std::string& text) {
  ShowRunState();
  TMessageBox::Show(TMessageBox::kInformation, QStringLiteral("Information"), FromEngine(text));
}

void TFormMain::ShowError(const std::string& text) {
  ShowRunState();
  TMessageBox::Show(TMessageBox::kError, QStringLiteral("Fehler"), FromEngine(text));
}

// During a run a label changes for every file; it is shown with the bars.
void TFormMain::SetLabel(TStatusLabel label, const std::string& text) {
  const int i = label == TStatusLabel::lFile ? 0 : 1;
  labelTexts_[i] = text;
  labelsBehind_[i] = true;
  if (!busy_) ShowRunState();
}

TProgressMeter& TFormMain::Meter(TProgressBar bar) const {
  return bar == TProgressBar::pbFile ? *fileMeter_ : *allFilesMeter_;
}

void TFormMain::SetProgressRange(TProgressBar bar, int max) {
  if (bar == TProgressBar::pbAllFiles) {
    filesOfRun_ = max;
    filesTakenUp_ = 0;
  }
  Meter(bar).SetRange(max);
}

void TFormMain::StepProgress(TProgressBar bar) {
  if (bar == TProgressBar::pbAllFiles) ++filesTakenUp_;
  Meter(bar).Step();
}

void TFormMain::SetProgressPosition(TProgressBar bar, int position) { Meter(bar).SetPosition(position); }

// A run calls this once a file. Its events are handled every millisecond,
// so that Escape stops the run at the file it was pressed at (with none
// pending that costs about a microsecond); the labels are set and the bars
// shown at most every 40 ms: painting them for each file made a folder of
// small files take forty times as long as the files' work, and a person
// sees no difference.
void TFormMain::ProcessEvents() {
  StopIfAsked();  // Escape was pressed while the run waited for the disk
  KeepAlive();
  StopIfAsked();  // Escape was pressed among these events
}

// While the run waits for the disk the window answers as between files;
// Escape pressed meanwhile stops the run at its next file.
void TFormMain::KeepAlive() {
  constexpr qint64 kEveryMs = 40;
  if (!sinceShown_.isValid() || sinceShown_.elapsed() >= kEveryMs) {
    ShowRunState();
    sinceShown_.start();
  }
  if (sinceEvents_.isValid() && sinceEvents_.nsecsElapsed() < 1000000) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  sinceEvents_.start();
}

void TFormMain::ShowRunState() {
  QLabel* labels[2] = {lFile, lAllFiles};
  for (int i = 0; i < 2; ++i) {
    if (std::exchange(labelsBehind_[i], false)) labels[i]->setText(FromEngine(labelTexts_[i]));
  }
  fileMeter_->Show();
  allFilesMeter_->Show();
}

bool TFormMain::IsBackupOn() { return cbBackup->isChecked(); }

bool TFormMain::IsDeleteOrigOn() { return ckbDeleteOrigFile->isChecked(); }

void TFormMain::SetUndoEnabled(bool on) { Rckgngig1->setEnabled(on); }
