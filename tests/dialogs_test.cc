/*
 * Qt Test cases for the main window's dialogs: the file viewer, the about box and the startup
 * splash. Each case runs between the fixture's Open and Close. Modal dialogs block inside exec or
 * a menu trigger, so each test schedules its checks and its closing click on a single-shot timer
 * before opening the dialog; TBoxAnswerer does the same for message boxes. The tests also check
 * that the override cursor is gone once a dialog closes, and that viewing leaves the file
 * untouched.
 */
#include <QGroupBox>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include "about_box.h"
#include "box_answerer.h"
#include "form_startup.h"
#include "form_viewer.h"
#include "links.h"
#include "window_fixture.h"

using namespace std::string_literals;

// form and dir come from TWindowFixture. Qt Test runs the private slots in declaration order,
// calling init before each one and cleanup after it.
class DialogsTest : public TWindowFixture {
  Q_OBJECT

  // Opens the viewer on `name` through the menu command; returns what the
  // viewer showed ("<group caption>|<text>"), or "" when it did not open.
  QString View(const std::string& name, bool refresh = true) {
    // Refreshing points the list at the test directory and rereads it. viewerErrors passes false
    // so the list still names a file that was removed after the last refresh.
    if (refresh) {
      form->ePath->setText(QString::fromStdString(dir->Path()));
      form->sbRefreshClick();
    }
    // Selects the row whose name matches. With no match, the current row stays as it was.
    for (int row = 0; row < form->clbFilesModel->rowCount(); ++row) {
      if (form->Selection().Name(row) == name)
        form->clbFiles->setCurrentIndex(form->clbFilesModel->index(row));
    }
    QString seen;
    // trigger does not return until the viewer closes, so the check must run from this timer
    // inside the dialog's loop. When an error box is shown instead, that box is the active modal
    // widget, so nothing is recorded and seen stays empty.
    QTimer::singleShot(20, form.get(), [&] {
      if (QApplication::activeModalWidget() != form->FormViewer) return;
      seen = form->FormViewer->gbFile->title() + "|" + form->FormViewer->mFile->toPlainText();
      QVERIFY(!QGuiApplication::overrideCursor());  // the normal pointer while it is open
      // This click must end the viewer, or trigger would not return and the test would hang.
      form->FormViewer->BitBtn1->click();
    });
    form->miShowFile->trigger();
    return seen;
  }
  // Sends a mouse move at (2, 2) straight to the widget, with no real pointer, to drive the about
  // box's cursor changes.
  void Move(QWidget* widget) {
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }
  // Names the override cursor. "default" means no override is set at all, whatever the widget's
  // own cursor is.
  static QString Cursor() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (!cursor) return "default";
    return cursor->shape() == Qt::PointingHandCursor ? "hand"
           : cursor->shape() == Qt::WaitCursor       ? "wait"
                                                     : "other";
  }

 private slots:
  void init() { Open(); }
  void cleanup() { Close(); }

  // The files cover an empty file, a NUL inside the text, mixed line ends, a two-byte encoding and
  // a single-byte Windows encoding. The expectations show the text cut at the first NUL, and each
  // CR, LF or CR LF turned into one line break.
  void viewerShowsTheTextAsLines() {
    dir->Write("leer.txt", "");
    dir->Write("nul.txt", "vor\0nach"s);
    dir->Write("mix.txt", "a\r\nb\rc\nd\n\re\xC3\xA4");
    dir->Write("utf16.txt", "\xFF\xFEG\0r\0\xFC\0\r\0\n\0\x3D\xD8\x00\xDE"s);
    QCOMPARE(View("utf16.txt"), QString("utf16.txt|Grü\n") + QString::fromUtf8("\xF0\x9F\x98\x80"));
    QCOMPARE(View("leer.txt"), QString("leer.txt|"));
    QCOMPARE(View("nul.txt"), QString("nul.txt|vor"));
    // "d\n\re" gives an empty line between d and e, because "\n\r" counts as two breaks while
    // "\r\n" counts as one.
    QCOMPARE(View("mix.txt"), QString("mix.txt|a\nb\nc\nd\n\neä"));
    dir->Write("brief.txt",
               "Gr\xFC\xDF"
               "e \x80 5\r\nM\xFCller\0x\xFF"s);  // saved by a Windows program
    QCOMPARE(View("brief.txt"), QString("brief.txt|Grüße € 5\nMüller"));
    // The memo is empty once the viewer is closed, so no file text stays in the dialog.
    QVERIFY(form->FormViewer->mFile->toPlainText().isEmpty());  // nothing held after closing
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(dir->Read("mix.txt"), "a\r\nb\rc\nd\n\re\xC3\xA4"s);  // the file is not touched
  }

  void viewerErrors() {
    dir->Write("weg.txt", "x");
    // One byte over TFormViewer::kCapacity, the smallest file that must be refused.
    dir->Write("gross.txt", std::string(TFormViewer::kCapacity + 1, 'x'));
    form->ePath->setText(QString::fromStdString(dir->Path()));
    form->sbRefreshClick();
    // The file is removed after the refresh, so the list still names it but opening it fails.
    std::filesystem::remove(dir->Path() + "/weg.txt");
    // The answerer must exist before View. Its timer records and closes each error box; without
    // it, a modal box would block the test.
    TBoxAnswerer boxes;
    QCOMPARE(View("weg.txt", false), QString());
    QCOMPARE(View("gross.txt", false), QString());
    // Neither file opened the viewer, so View returned "" for both. The two boxes came in this
    // order, with these exact texts.
    QCOMPARE(boxes.Seen, (QStringList{"DO-Zaridev|Datei " + QString::fromStdString(dir->Path()) +
                                          "/weg.txt kann nicht geöffnet werden.",
                                      "DO-Zaridev|Text überschreitet Memo-Kapazität."}));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // Opens the about box twice, to show that the version label is filled on every showing, not just
  // the first.
  void aboutBoxShowsTheVersionEachTime() {
    for (int i = 0; i < 2; ++i) {
      QString version;
      QTimer::singleShot(20, form.get(), [&] {
        version = form->AboutBox->Card.Label8->text();
        form->AboutBox->OKButton->click();
      });
      form->Info3->trigger();
      QCOMPARE(version, QString("1.2.0"));
    }
  }

  void aboutBoxLinks() {
    std::vector<std::string> started;
    // The recorder stands in for starting an outside program, so clicking a link starts nothing.
    // The check inside shows that the wait cursor is up while the program starts.
    SetProgramStarter([&](const std::string& program, const std::string& parameters) {
      started.push_back(program + parameters);
      QCOMPARE(Cursor(), QString("wait"));
    });
    QTest::mouseClick(form->AboutBox->Card.Label11, Qt::LeftButton);
    QTest::mouseClick(form->AboutBox->Card.Label10, Qt::LeftButton);
    QCOMPARE(started, (std::vector<std::string>{"xdg-open mailto:info@example.com?subject=DO-Zaridev(1.2.0)",
                                                "xdg-open https://www.example.com"}));
    // After the clicks no override is left, so the wait cursor was taken down again.
    QCOMPARE(Cursor(), QString("default"));
    // Cleared so that the lambda, which refers to this test's locals, is not kept past it.
    SetProgramStarter(nullptr);
  }

  // Each row names a control, the cursor expected before moving over it, and the cursor after. The
  // link labels set the hand, most other controls reset to the default, and the last three rows
  // leave the cursor as it was.
  void aboutBoxCursor_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("web link") << "Label10"
                              << "default"
                              << "hand";
    QTest::newRow("mail link") << "Label11"
                               << "default"
                               << "hand";
    QTest::newRow("picture") << "Image1"
                             << "hand"
                             << "default";
    QTest::newRow("www:") << "Label3"
                          << "hand"
                          << "default";
    QTest::newRow("fax:") << "Label4"
                          << "hand"
                          << "default";
    QTest::newRow("e-mail:") << "Label5"
                             << "hand"
                             << "default";
    QTest::newRow("fax number") << "Label6"
                                << "hand"
                                << "default";
    QTest::newRow("OK button") << "OKButton"
                               << "hand"
                               << "default";
    QTest::newRow("company name") << "Label1"
                                  << "hand"
                                  << "hand";
    QTest::newRow("version") << "Label8"
                             << "hand"
                             << "hand";
    QTest::newRow("licence group") << "GroupBox1"
                                   << "hand"
                                   << "hand";
  }
  void aboutBoxCursor() {
    QFETCH(QString, control);
    QFETCH(QString, before);
    QFETCH(QString, after);
    // Rows that expect "hand" beforehand first move over the web link to set it.
    if (before == "hand") Move(form->AboutBox->Card.Label10);
    QCOMPARE(Cursor(), before);
    Move(form->AboutBox->findChild<QWidget*>(control));
    QCOMPARE(Cursor(), after);
    // Moving over the picture resets the cursor, so the next row starts with no override.
    Move(form->AboutBox->Card.Image1);
  }

  void splashClosesOnTheThirdTick() {
    TFormStartup splash(form->Version());
    // Starting at 7 lets the check show that showing the splash resets the count to 0.
    splash.TickCount = 7;
    bool shownAndReset = false;
    // Runs once exec's loop has started. After two ticks the splash is still visible; the third
    // closes it and lets exec return.
    QTimer::singleShot(0, &splash, [&] {
      shownAndReset = splash.isVisible() && splash.TickCount == 0;
      QCOMPARE(splash.Card.Label8->text(), QString("1.2.0"));
      splash.TimerTimer();
      splash.TimerTimer();
      QVERIFY(splash.isVisible());
      splash.TimerTimer();
    });
    splash.exec();
    QVERIFY(shownAndReset);
    QVERIFY(!splash.isVisible());
    QVERIFY(!splash.Timer->isActive());
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(splash.size(), QSize(425, 289));
  }

  void mainWindowAppearsOnlyAfterTheSplash() {
    // A new main window that has not been shown yet, so WithSplash applies to its first show.
    form.reset();
    form = std::make_unique<TFormMain>();
    form->WithSplash = true;
    bool mainWindowShown = true;
    // Runs inside the splash's loop during show, so at that point the main window must not be
    // visible yet.
    QTimer::singleShot(0, [&] {
      QVERIFY(form->FormStartup);
      mainWindowShown = form->windowHandle() && form->windowHandle()->isVisible();
      for (int i = 0; i < 3; ++i) form->FormStartup->TimerTimer();
    });
    form->show();
    // show returned only after the splash had closed, and the main window was not visible while it
    // ran.
    QVERIFY(!mainWindowShown);
    QCOMPARE(form->FormStartup, nullptr);  // deleted after the first show
    QCOMPARE(form->windowTitle(), QString("DO-Zaridev 1.2.0"));
    form->hide();
    // A second show creates no new splash.
    form->show();  // never again
    QCOMPARE(form->FormStartup, nullptr);
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
