/*
 * Drives the main window through Qt Test, each slot on a fresh window and an empty temporary
 * folder that the fixture's Open and Close build and drop, so no state crosses tests. Tests act
 * through clicks, keys and direct calls to the window's handlers, then check texts, progress bars,
 * the pointer, files on disk and the boxes. TBoxAnswerer records each box as "title|text" in Seen
 * and answers from Answers in order. Several tests depend on a run processing events, so that a
 * timer started before a click fires in the middle of the run.
 */
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "box_answerer.h"
#include "controls.h"
#include "error_display.h"
#include "links.h"
#include "message_box.h"
#include "tray_icon.h"
#include "window_fixture.h"

// Each slot below is one scenario; the fixture's helpers (UseDirectory, Tick, AddPair, SelectRow,
// Rows) are the only way tests fill the folder, the file list and the pair lists.
class WindowTest : public TWindowFixture {
  Q_OBJECT

 private slots:
  void init() { Open(); }
  void cleanup() { Close(); }

  // The geometries are exact pixel rectangles of the designed layout, so any change to sizes or
  // margins must update them here.
  void startsAsDesigned() {
    QCOMPARE(form->windowTitle(), QString("DO-Zaridev 1.2.0"));
    QCOMPARE(form->Client->size(), QSize(722, 505));
    QCOMPARE(form->ePath->text(), QString("Bitte wählen Sie ein Verzeichnis aus..."));
    QCOMPARE(form->eFileType->text(), QString("*.*"));
    QCOMPARE(form->eLinesPerFile->text(), QString("1000"));
    QCOMPARE(form->lFile->text(), QString("Datei:"));
    QCOMPARE(form->lAllFiles->text(), QString("Datei 0 / 0"));
    QVERIFY(!form->btDelete->isEnabled() && !form->btDeleteAll->isEnabled());
    QVERIFY(!form->miShowFile->isEnabled());
    QVERIFY(!form->cbBackup->isChecked() && !form->ckbDeleteOrigFile->isChecked());
    QVERIFY(!form->reDoku->toPlainText().isEmpty());  // QK.rtf beside the executable
    QCOMPARE(form->GroupBox3->geometry(), QRect(0, 136, 513, 153));
    QCOMPARE(form->clbFiles->geometry(), QRect(8, 16, 185, 441));
    QCOMPARE(form->btSplit->geometry(), QRect(216, 16, 289, 49));
  }

  // Each step acts, then checks both lists' row counts and both buttons. Only an empty search text
  // refuses an add; an empty replacement is accepted. A fresh add leaves Delete disabled because
  // nothing is selected. The "delete without selection" step keeps the count at 1 with Delete
  // still enabled, and deleting the last pair disables both buttons.
  void pairButtonsFollowTheList() {
    struct TStep {
      const char* what;
      std::function<void()> act;
      int count;
      bool deleteEnabled, deleteAllEnabled;
    };
    const std::vector<TStep> steps = {
        {"add without search text", [&] { AddPair("", "x"); }, 0, false, false},
        {"add a", [&] { AddPair("a", "1"); }, 1, false, true},
        {"add b", [&] { AddPair("b", ""); }, 2, false, true},
        {"select in replace list", [&] { SelectRow(form->lbReplace, 1); }, 2, true, true},
        {"delete", [&] { QTest::mouseClick(form->btDelete, Qt::LeftButton); }, 1, true, true},
        {"delete without selection", [&] { QTest::mouseClick(form->btDelete, Qt::LeftButton); }, 1, true,
         true},
        {"select in search list", [&] { SelectRow(form->lbSearch, 0); }, 1, true, true},
        {"delete the last", [&] { QTest::mouseClick(form->btDelete, Qt::LeftButton); }, 0, false, false},
        {"add c", [&] { AddPair("c", "3"); }, 1, false, true},
        {"delete all", [&] { QTest::mouseClick(form->btDeleteAll, Qt::LeftButton); }, 0, false, false},
    };
    // step.what is the failure message, so a failing check names its step.
    for (const TStep& step : steps) {
      step.act();
      QVERIFY2(Rows(form->lbSearch) == step.count && Rows(form->lbReplace) == step.count, step.what);
      QVERIFY2(form->btDelete->isEnabled() == step.deleteEnabled, step.what);
      QVERIFY2(form->btDeleteAll->isEnabled() == step.deleteAllEnabled, step.what);
    }
    // A refused add leaves the replacement text; an accepted one empties both.
    AddPair("", "bleibt");
    QCOMPARE(form->eReplace->text(), QString("bleibt"));
    AddPair("s", "r");
    QVERIFY(form->eSearch->text().isEmpty() && form->eReplace->text().isEmpty());
    // One selection for both lists.
    AddPair("t", "u");
    // The search and replace lists share one selection: a row made current in either list is the
    // selected row of the other.
    SelectRow(form->lbSearch, 1);
    QCOMPARE(SelectedRow(form->lbReplace), 1);
    SelectRow(form->lbReplace, 0);
    QCOMPARE(SelectedRow(form->lbSearch), 0);
  }

  // The prompt text is taken as a folder name and joined with "/", which is what the error shows.
  void refreshWithThePromptTextShowsTheError() {
    TBoxAnswerer boxes;
    QTest::mouseClick(form->sbRefresh, Qt::LeftButton);
    QCOMPARE(boxes.Seen,
             QStringList{"Fehler|Unbekanntes Verzeichnis: Bitte wählen Sie ein Verzeichnis aus.../"});
  }

  // a and b are ticked, c is not. a holds two matches, so the run makes 2 replacements in 1 of the
  // 2 files. b has no match but is still rewritten with CRLF line ends, while unticked c keeps its
  // bytes. The backup copy holds a's old lines with CRLF.
  void replaceRunThroughTheWindow() {
    UseDirectory({{"a.txt", "alt & alt\n"}, {"b.txt", "nichts"}, {"c.txt", "alt"}});
    QCOMPARE(form->clbFilesModel->rowCount(), 3);
    Tick(0);
    Tick(1);
    AddPair("alt", "neu");
    form->cbBackup->setChecked(true);
    TBoxAnswerer boxes;
    QTest::mouseClick(form->btStart, Qt::LeftButton);
    QCOMPARE(
        boxes.Seen,
        QStringList{
            "Information|Suchen & Ersetzen erfolgreich durchgeführt.\n2 Ersetzungen in 1 von 2 Dateien"});
    QCOMPARE(dir->Read("a.txt"), std::string("neu & neu\r\n"));
    QCOMPARE(dir->Read("b.txt"), std::string("nichts\r\n"));
    QCOMPARE(dir->Read("c.txt"), std::string("alt"));
    QCOMPARE(dir->Read("QK_BACKUP/a.txt"), std::string("alt & alt\r\n"));
    // The labels and bars stay at the last file handled: b.txt, file 2 of 2, and b's single line.
    QCOMPARE(form->lFile->text(), QString("Datei: b.txt"));
    QCOMPARE(form->lAllFiles->text(), QString("Datei 2 / 2"));
    QCOMPARE(form->pbAllFiles->value(), 2);
    QCOMPARE(form->pbAllFiles->maximum(), 2);
    QCOMPARE(form->pbFile->value(), 1);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // The undo: enabled once the menu finds the folder; Ctrl+Z restores.
    form->Bearbeiten1Click();
    QVERIFY(form->Rckgngig1->isEnabled());
    form->UndoShortcut();
    QCOMPARE(boxes.Seen.last(), QString("Information|Dateien wurden wieder hergestellt."));
    QCOMPARE(dir->Read("a.txt"), std::string("alt & alt\r\n"));
    QVERIFY(!dir->Exists("QK_BACKUP"));
    // Ctrl+Z in an edit field is the menu's undo too, not the field's.
    std::filesystem::create_directory(dir->Path() + "/QK_BACKUP");
    dir->Write("QK_BACKUP/a.txt", "aus der Kopie\r\n");
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->eSearch->setFocus();
    QTest::keyClick(form->eSearch, Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(dir->Read("a.txt"), std::string("aus der Kopie\r\n"));
    const int boxesBefore = boxes.Seen.size();
    // That restore removed QK_BACKUP again, so the command is disabled. The short wait gives any
    // queued work time to show a box, and none may appear.
    form->UndoShortcut();  // no folder: the command is disabled, nothing happens
    QVERIFY(!form->Rckgngig1->isEnabled());
    QTest::qWait(50);
    QCOMPARE(boxes.Seen.size(), boxesBefore);
  }

  // Answers to the question that comes up when no backup copies are made: Escape counts as No, and
  // closing the box counts as going on.
  void backupQuestionAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("changed");
    QTest::newRow("Ja") << "yes" << true;
    QTest::newRow("Nein") << "no" << false;
    QTest::newRow("Escape is Nein") << "escape" << false;
    QTest::newRow("closed goes on") << "close" << true;
  }
  void backupQuestionAnswers() {
    QFETCH(QString, answer);
    QFETCH(bool, changed);
    UseDirectory({{"a.txt", "alt"}});
    Tick(0);
    AddPair("alt", "neu");
    TBoxAnswerer boxes;
    // cbBackup starts unchecked, so the question comes first and "ok" answers the success box.
    // After a refusal only the question is seen.
    boxes.Answers = {answer, "ok"};
    QTest::mouseClick(form->btStart, Qt::LeftButton);
    QCOMPARE(boxes.Seen.first(), QString("Bestätigung|Mit dieser Einstellung werden keine "
                                         "\nSicherheits-Kopien erstellt!\nTrotzdem weiter?"));
    QCOMPARE(dir->Read("a.txt") == "neu\r\n", changed);
    QCOMPARE(boxes.Seen.size(), changed ? 2 : 1);
  }

  // A non-numeric line count is refused at once; no folder or ticked file is needed to reach the
  // error.
  void splitterRefusesAnInvalidNumber() {
    form->eLinesPerFile->setText("abc");
    TBoxAnswerer boxes;
    QTest::mouseClick(form->btSplit, Qt::LeftButton);
    QCOMPARE(boxes.Seen, QStringList{"Fehler|Eingabe nicht zulässig!"});
  }

  // The zero-delay timer fires inside the first run, while it lets events through. The second
  // click must be refused without a box. "alt" → "alt alt" applied once gives "alt alt", applied
  // twice it would give "alt alt alt".
  void aSecondCommandDuringARunIsRefused() {
    UseDirectory({{"a.txt", "alt"}, {"b.txt", "alt"}});
    Tick(0);
    Tick(1);
    AddPair("alt", "alt alt");
    form->cbBackup->setChecked(true);
    TBoxAnswerer boxes;
    // While the first run lets events through, the button is pressed again.
    bool pressed = false;
    QTimer::singleShot(0, form.get(), [&] {
      QVERIFY(form->CommandRunning());
      QTest::mouseClick(form->btStart, Qt::LeftButton);
      pressed = true;
    });
    QTest::mouseClick(form->btStart, Qt::LeftButton);
    QVERIFY(pressed);
    QCOMPARE(dir->Read("a.txt"), std::string("alt alt\r\n"));  // replaced once, not twice
    QCOMPARE(boxes.Seen.size(), 1);
  }

  // A close before any refused quit minimises without a box; the check accepts minimised or
  // hidden, as the platform decides. Once a quit is refused, each close asks, and closing that box
  // keeps the window.
  void closeMinimisesAndQuitAsks() {
    TBoxAnswerer boxes;
    form->close();
    QVERIFY(boxes.Seen.isEmpty());
    QVERIFY(form->isMinimized() || !form->isVisible() || form->windowState() & Qt::WindowMinimized);
    form->showNormal();
    boxes.Answers = {"no"};
    form->Beenden1Click();
    QCOMPARE(boxes.Seen, QStringList{"Bestätigung|Wollen Sie das Programm wirklich beenden?"});
    QVERIFY(form->isVisible());
    boxes.Answers = {"close"};
    form->close();  // after a refused quit every close asks
    QCOMPARE(boxes.Seen.size(), 2);
    QVERIFY(form->isVisible());
    boxes.Answers = {"yes"};
    form->close();
    QVERIFY(!form->isVisible());
  }

  // The quit is confirmed mid-run. The window is still visible right after, the run finishes
  // b.txt, and only then does the window go. The boxes come in order: the question, then the run's
  // result.
  void quitDuringARunWaitsForItsEnd() {
    UseDirectory({{"a.txt", "alt"}, {"b.txt", "alt"}});
    Tick(0);
    Tick(1);
    AddPair("alt", "neu");
    form->cbBackup->setChecked(true);
    TBoxAnswerer boxes;
    bool visibleAfterQuit = false;
    QTimer::singleShot(0, form.get(), [&] {
      form->Beenden1Click();  // answered "&Ja" while the run processes events
      visibleAfterQuit = form->isVisible();
    });
    QTest::mouseClick(form->btStart, Qt::LeftButton);
    QVERIFY(visibleAfterQuit);
    QCOMPARE(dir->Read("b.txt"), std::string("neu\r\n"));  // the run went to its end
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(
        boxes.Seen,
        (QStringList{
            "Bestätigung|Wollen Sie das Programm wirklich beenden?",
            "Information|Suchen & Ersetzen erfolgreich durchgeführt.\n2 Ersetzungen in 2 von 2 Dateien"}));
  }

  // The program starter is swapped for a recorder that also checks the wait pointer is up while
  // the program starts. It is reset to null at the end so later tests start programs normally.
  void webLinkAndPointer() {
    std::vector<std::pair<std::string, std::string>> started;
    SetProgramStarter([&](const std::string& program, const std::string& parameters) {
      started.emplace_back(program, parameters);
      QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    });
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Hovering the link label sets the pointing hand as an override cursor. After the click the
    // override is gone, and the hover sets it again.
    QApplication::sendEvent(form->Label10, &move);
    QVERIFY(QGuiApplication::overrideCursor() &&
            QGuiApplication::overrideCursor()->shape() == Qt::PointingHandCursor);
    QTest::mouseClick(form->Label10, Qt::LeftButton);
    QCOMPARE(started,
             (std::vector<std::pair<std::string, std::string>>{{"xdg-open", " https://www.example.com"}}));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QApplication::sendEvent(form->Label10, &move);
    // Moving over another label leaves the hand in place, but a move over the panel label Label8
    // clears it.
    QApplication::sendEvent(form->Label6, &move);  // elsewhere: unchanged
    QVERIFY(QGuiApplication::overrideCursor() != nullptr);
    QApplication::sendEvent(form->Label8, &move);  // the panel's labels: default again
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    SetProgramStarter(nullptr);
  }

  // The folder button opens a modal QFileDialog and blocks, so each answer is set up beforehand on
  // a 50 ms timer. The timer reads the title and the hidden-files filter, then accepts or rejects.
  void folderPickerReplacesThePathOnlyOnConfirm() {
    std::filesystem::create_directory(dir->Path() + "/ziel");
    form->ePath->setText("getippt");
    QString title;
    bool hiddenShown = false;
    auto answer = [&](bool confirm) {
      // confirm is captured by value because the timer fires after answer has returned and its
      // parameter is gone.
      QTimer::singleShot(50, form.get(), [&, confirm] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        hiddenShown = dialog->filter().testFlag(QDir::Hidden);
        if (confirm) {
          dialog->setDirectory(QString::fromStdString(dir->Path()) + "/ziel");
          static_cast<QDialog*>(dialog)->accept();
        } else {
          dialog->reject();
        }
      });
    };
    answer(false);
    QTest::mouseClick(form->ePath->Button(), Qt::LeftButton);
    // Cancelling leaves the typed text; only an accepted choice replaces it.
    QCOMPARE(form->ePath->text(), QString("getippt"));
    QCOMPARE(title, QString("Bitte wählen Sie ein Verzeichnis aus"));
    QVERIFY(hiddenShown);
    answer(true);
    QTest::mouseClick(form->ePath->Button(), Qt::LeftButton);
    QCOMPARE(form->ePath->text(), QString::fromStdString(dir->Path()) + "/ziel");
  }

  // Offscreen there is no tray, so minimising keeps the window visible and minimised on the
  // taskbar. A refused close and a minimised start take the same path. Timer1Timer also stops its
  // timer, so it runs once.
  void withoutATrayMinimisingGoesToTheTaskbar() {
    QVERIFY(!TTrayIcon::TrayAvailable());  // offscreen there is no tray
    form->Minimieren1Click();
    QVERIFY(form->isVisible() && form->isMinimized());
    form->Anzeigen1Click();
    QVERIFY(form->isVisible() && !form->isMinimized());
    form->close();  // a refused close minimises the same way
    QVERIFY(form->isVisible() && form->isMinimized());
    form->Anzeigen1Click();
    form->StartMinimized = true;  // the minimised start ends there too
    form->Timer1Timer();
    QVERIFY(form->isVisible() && form->isMinimized());
    QVERIFY(!form->Timer1->isActive());
  }

  void trayIconMouseAndHint() {
    TTrayIcon& tray = *form->TrayIcon1;
    QCOMPARE(tray.Hint(), QString("DO-Zaridev"));
    // A hint of 64 characters is ignored and 63 is taken, so 63 is the longest accepted.
    tray.SetHint(QString(64, 'x'));  // too long: ignored
    QCOMPARE(tray.Hint(), QString("DO-Zaridev"));
    tray.SetHint(QString(63, 'x'));
    QCOMPARE(tray.Hint(), QString(63, 'x'));
    form->showMinimized();
    // Single left or middle clicks leave the window minimised; only a double click restores it.
    // The context click shows the popup, which QTRY waits for.
    tray.Activated(QSystemTrayIcon::Trigger);  // a single left click: nothing
    QVERIFY(form->isMinimized());
    tray.Activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(!form->isMinimized());
    form->showMinimized();
    tray.Activated(QSystemTrayIcon::MiddleClick);  // a single middle click: nothing
    QVERIFY(form->isMinimized());
    tray.Activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(!form->isMinimized());
    tray.Activated(QSystemTrayIcon::Context);
    QTRY_VERIFY(form->PopupMenu1->isVisible());
    form->PopupMenu1->close();
  }

  // The documentation toggle grows the client area from 505 to 801 pixels and back, and the item's
  // check mark follows it. The group box below must fit inside the taller area.
  void documentationToggle() {
    QCOMPARE(form->Client->height(), 505);
    form->Dokumentation1->trigger();
    QCOMPARE(form->Client->height(), 801);
    QVERIFY(form->Dokumentation1->isChecked());
    QVERIFY(form->GroupBox6->geometry().bottom() < form->Client->height());
    form->Dokumentation1->trigger();
    QCOMPARE(form->Client->height(), 505);
    QVERIFY(!form->Dokumentation1->isChecked());
  }

  // The window is rebuilt so DocumentationPath can point at a missing file before show loads it.
  // Exactly one box is expected, and the title keeps its plain form.
  void missingDocumentationShowsOneErrorAndAnEmptyPane() {
    form.reset();
    TBoxAnswerer boxes;
    form = std::make_unique<TFormMain>();
    form->DocumentationPath = QString::fromStdString(dir->Path()) + "/QK.rtf";
    form->show();
    QCOMPARE(boxes.Seen,
             QStringList{"DO-Zaridev|Datei " + form->DocumentationPath + " kann nicht geöffnet werden."});
    QVERIFY(form->reDoku->toPlainText().isEmpty());
    QCOMPARE(form->windowTitle(), QString("DO-Zaridev 1.2.0"));
  }

  // Show File needs a current entry; relisting the folder drops the current entry and disables it
  // again.
  void showFileIsOfferedOnlyForASelectedEntry() {
    UseDirectory({{"a.txt", "x"}});
    QVERIFY(!form->miShowFile->isEnabled());
    form->clbFiles->setCurrentIndex(form->clbFilesModel->index(0));
    QVERIFY(form->miShowFile->isEnabled());
    QTest::mouseClick(form->sbRefresh, Qt::LeftButton);
    QVERIFY(!form->miShowFile->isEnabled());
  }

  void messageTextsAsShown() {
    TBoxAnswerer boxes;
    // "&&" is shown as a single "&", while the lone "& mehr" appears unchanged. Only the first two
    // boxes are compared, because the questions' texts are not checked here.
    form->ShowInfo("Suchen && Ersetzen\nzweite Zeile & mehr");
    form->ShowError("x");
    boxes.Answers = {"escape"};
    // Escape reads as No, and closing the box gives its own answer, Closed, not No.
    QCOMPARE(form->AskYesNo("Frage?"), TAnswer::No);
    boxes.Answers = {"close"};
    QCOMPARE(form->AskYesNo("Frage?"), TAnswer::Closed);
    boxes.Answers = {"yes"};
    QCOMPARE(form->AskYesNo("Frage?"), TAnswer::Yes);
    QCOMPARE(boxes.Seen.mid(0, 2),
             (QStringList{"Information|Suchen & Ersetzen\nzweite Zeile & mehr", "Fehler|x"}));
  }

  // By these rows, a message ending in '.', '!' or a blank is kept, one ending in a letter or
  // digit gets '.', and an empty message stays empty.
  void errorDisplayAddsAFullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Datei x kann nicht geöffnet werden"
                           << "Datei x kann nicht geöffnet werden.";
    QTest::newRow("full stop") << "Fertig."
                               << "Fertig.";
    QTest::newRow("exclamation sorts below") << "Achtung!"
                                             << "Achtung!";
    QTest::newRow("blank sorts below") << "Ende "
                                       << "Ende ";
    QTest::newRow("digit sorts above") << "Fehler 5"
                                       << "Fehler 5.";
    QTest::newRow("umlaut") << "Größe"
                            << "Größe.";
    QTest::newRow("empty") << ""
                           << "";
  }
  void errorDisplayAddsAFullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(WithFullStop(message), shown);
  }

  // ShowingErrors catches what the call throws and shows it under the program's name. A
  // std::runtime_error shows its text with a full stop added; bad_alloc and a thrown int each get
  // a fixed text.
  void errorDisplayShowsEveryKindOfError() {
    TBoxAnswerer boxes;
    ShowingErrors([] { throw std::runtime_error("Datei x kann nicht geöffnet werden"); });
    ShowingErrors([] { throw std::bad_alloc(); });
    ShowingErrors([] { throw 5; });
    QCOMPARE(boxes.Seen,
             (QStringList{"DO-Zaridev|Datei x kann nicht geöffnet werden.",
                          "DO-Zaridev|Nicht genügend Arbeitsspeicher.", "DO-Zaridev|Unbekannter Fehler."}));
  }

  // Busy is a flag, not a count: two true calls are undone by one false, and a further false does
  // nothing.
  void busyPointerIsIdempotent() {
    form->SetBusy(true);
    form->SetBusy(true);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    form->SetBusy(false);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    form->SetBusy(false);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // While a box is up during a run the pointer is the arrow. The 20 ms timer samples it with the
  // box open and closes the box with done(0). Afterwards the wait pointer returns because the
  // window is still busy.
  void boxesShowTheNormalPointerDuringARun() {
    form->SetBusy(true);
    QString during;
    QTimer::singleShot(20, form.get(), [&] {
      const QCursor* cursor = QGuiApplication::overrideCursor();
      during = cursor && cursor->shape() == Qt::ArrowCursor ? "normal" : "other";
      if (auto* box = qobject_cast<TMessageBox*>(QApplication::activeModalWidget())) box->done(0);
    });
    form->ShowInfo("mitten im Lauf");
    QCOMPARE(during, QString("normal"));
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);  // busy again afterwards
    form->SetBusy(false);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // F5 relists the folder from inside an edit field and from the window itself. The second press
  // picks up b.txt, written after the first listing.
  void f5ListsTheFolderAgain() {
    dir->Write("a.txt", "x");
    form->ePath->setText(QString::fromStdString(dir->Path()));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->eFileType->setFocus();
    QTest::keyClick(form->eFileType, Qt::Key_F5);
    QCOMPARE(form->clbFilesModel->rowCount(), 1);
    dir->Write("b.txt", "y");
    QTest::keyClick(form.get(), Qt::Key_F5);
    QCOMPARE(form->clbFilesModel->rowCount(), 2);
  }

  // A run over many small files repaints its bars at most every 40 ms, not
  // for every line and file (that made the window forty times slower than
  // the engine), and still ends showing where it ended.
  void aRunOverManyFilesPaintsItsBarsSparingly() {
    // 400 ticked files of three lines each, each with one match, so the run ends with 400
    // replacements in 400 files.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 400; ++i)
      files.emplace_back("f" + std::to_string(1000 + i) + ".txt", "alt\nzwei\ndrei\n");
    UseDirectory(files);
    QTest::mouseClick(form->Label6, Qt::LeftButton);  // tick all
    AddPair("alt", "neu");
    QSignalSpy fileBar(form->pbFile, &QProgressBar::valueChanged);
    QSignalSpy allBar(form->pbAllFiles, &QProgressBar::valueChanged);
    TBoxAnswerer boxes;
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(form->btStart, Qt::LeftButton);
    // One repaint is allowed per 40 ms of the run plus three. For example, 200 ms gives 200/40 + 3
    // = 8, so the file bar may change up to 16 times and the all-files bar up to 8.
    const qint64 intervals = timer.elapsed() / 40 + 3;
    QCOMPARE(boxes.Seen.last(), QString("Information|Suchen & Ersetzen erfolgreich durchgeführt.\n400 "
                                        "Ersetzungen in 400 von 400 Dateien"));
    QCOMPARE(dir->Read("f1399.txt"), std::string("neu\r\nzwei\r\ndrei\r\n"));
    QVERIFY2(fileBar.size() <= 2 * intervals, qPrintable(QString::number(fileBar.size())));
    QVERIFY2(allBar.size() <= intervals, qPrintable(QString::number(allBar.size())));
    // Sparing repaints still end exact: the all-files bar at 400 and the file bar at its maximum.
    QCOMPARE(form->pbAllFiles->value(), 400);
    QCOMPARE(form->pbFile->value(), form->pbFile->maximum());
  }

  // Escape stops a run after the file it is on: the files before are
  // changed, the rest untouched, and the closing message says how far.
  void escapeStopsARunAfterItsFile() {
    // 3000 files keep the run going long enough for the 5 ms Escape timer to catch it mid-run.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 3000; ++i) files.emplace_back("f" + std::to_string(10000 + i) + ".txt", "alt\n");
    UseDirectory(files);
    QTest::mouseClick(form->Label6, Qt::LeftButton);  // tick all
    AddPair("alt", "neu");
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    TBoxAnswerer boxes;
    boxes.Answers = {"yes"};  // on without backup copies
    // Escape once the run works on its files (the question answered).
    QTimer escape;
    bool pressed = false;
    connect(&escape, &QTimer::timeout, form.get(), [&] {
      // Escape waits until the run is working and no box is modal, so the no-backup question is
      // answered first. If the window is not active it is reactivated and the press comes on a
      // later tick. pressed makes it one press only.
      if (pressed || !form->CommandRunning() || QApplication::activeModalWidget()) return;
      if (QApplication::activeWindow() != form.get()) return form->activateWindow();
      pressed = true;
      QTest::keyClick(form.get(), Qt::Key_Escape);
    });
    escape.start(5);
    QTest::mouseClick(form->btStart, Qt::LeftButton);
    QVERIFY(pressed);
    // value() returns an empty string if no box was seen, so the regex check fails with a message
    // instead of indexing out of range.
    const QString last = boxes.Seen.value(boxes.Seen.size() - 1);
    const QRegularExpression stopped("^Information\\|Abgebrochen nach (\\d+) von 3000 Dateien\\.$");
    const QRegularExpressionMatch match = stopped.match(last);
    QVERIFY2(match.hasMatch(), qPrintable(last));
    const int done = match.captured(1).toInt();
    QVERIFY(done < 3000);
    int changed = 0;
    // Each file the run finished reads "neu" with CRLF and each other file is untouched, so this
    // count must equal the number the box reports.
    for (const auto& [name, text] : files) changed += dir->Read(name) == "neu\r\n" ? 1 : 0;
    QCOMPARE(changed, done);
  }

  void barsAreToldOnlyWhenTheyChange() {
    // A million steps may emit at most 1000 valueChanged signals, that is one per 1000 steps.
    form->SetProgressRange(TProgressBar::pbFile, 1000000);
    QSignalSpy changes(form->pbFile, &QProgressBar::valueChanged);
    for (int i = 0; i < 1000000; ++i) form->StepProgress(TProgressBar::pbFile);
    QVERIFY(changes.size() <= 1000);
    // The bars catch up at the run's next event handling, 40 ms on.
    QTest::qWait(45);
    // The bar catches up only at an event handling at least 40 ms after the last change, hence the
    // 45 ms wait before ProcessEvents. A set position is deferred the same way.
    form->ProcessEvents();
    QCOMPARE(form->pbFile->value(), 1000000);
    form->SetProgressPosition(TProgressBar::pbFile, 17);
    QTest::qWait(45);
    form->ProcessEvents();
    QCOMPARE(form->pbFile->value(), 17);
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
