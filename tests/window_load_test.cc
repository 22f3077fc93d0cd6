// The window under load: run with every flush of the disk made slow
// (ZD_SLOW_FLUSH_MS through the fault shim), as on a busy USB disk. The
// window must keep answering while a run waits for the disk, and Escape
// must stop a run at the file it is on.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "box_answerer.h"
#include "window_fixture.h"

class WindowLoadTest : public TWindowFixture {
  Q_OBJECT

 private:
  // The largest gap between two turns of the event loop while `run`
  // works, in milliseconds: a timer asks every 10 ms.
  qint64 LargestGap(const std::function<void()>& run) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    qint64 largest = 0;
    QTimer beat;
    connect(&beat, &QTimer::timeout, this, [&] {
      const qint64 now = clock.elapsed();
      if (last >= 0 && form->CommandRunning()) largest = std::max(largest, now - last);
      last = now;
    });
    beat.start(10);
    run();
    return largest;
  }

  std::vector<std::pair<std::string, std::string>> Files(int count) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < count; ++i)
      files.emplace_back("f" + std::to_string(10000 + i) + ".txt", "alt\nzwei\n");
    return files;
  }

 private slots:
  void init() { Open(); }
  void cleanup() { Close(); }

  // Replace with backup copies and its undo, on 3,000 files: the window
  // answers all along, though each flush takes long.
  void theWindowAnswersWhileTheDiskIsSlow() {
    QVERIFY2(qEnvironmentVariableIntValue("ZD_SLOW_FLUSH_MS") > 0,
             "run with the fault shim and a slow flush");
    UseDirectory(Files(3000));
    QTest::mouseClick(form->Label6, Qt::LeftButton);  // tick all
    AddPair("alt", "neu");
    form->cbBackup->setChecked(true);
    TBoxAnswerer boxes;
    const qint64 replace = LargestGap([&] { QTest::mouseClick(form->btStart, Qt::LeftButton); });
    QCOMPARE(boxes.Seen.last().section('\n', 0, 0),
             QString("Information|Suchen & Ersetzen erfolgreich durchgeführt."));
    QCOMPARE(dir->Read("f12999.txt"), std::string("neu\r\nzwei\r\n"));

    const qint64 undo = LargestGap([&] { form->Rckgngig1->trigger(); });
    QCOMPARE(boxes.Seen.last(), QString("Information|Dateien wurden wieder hergestellt."));
    qInfo("largest gaps: replace %lld ms, undo %lld ms", replace, undo);
    QCOMPARE(dir->Read("f12999.txt"), std::string("alt\r\nzwei\r\n"));  // the copy holds the lines as read
    QVERIFY2(replace < 250, qPrintable(QString::number(replace)));
    QVERIFY2(undo < 250, qPrintable(QString::number(undo)));
  }

  // A split into 3,000 pieces likewise.
  void theWindowAnswersWhileASplitWaits() {
    std::string lines;
    for (int i = 0; i < 1500; ++i) lines += "Zeile " + std::to_string(i) + "\n";
    UseDirectory({{"a.txt", lines}, {"b.txt", lines}});
    QTest::mouseClick(form->Label6, Qt::LeftButton);
    form->eLinesPerFile->setText("1");
    TBoxAnswerer boxes;
    boxes.Answers = {"no"};  // where asked: the originals stay
    const qint64 split = LargestGap([&] { QTest::mouseClick(form->btSplit, Qt::LeftButton); });
    QCOMPARE(dir->Read("1500_b.txt"), std::string("Zeile 1499\r\n"));
    qInfo("largest gap: split %lld ms", split);
    QVERIFY2(split < 250, qPrintable(QString::number(split)));
  }

  // Escape pressed while file k is worked on stops the run after at most
  // file k + 1: early in the first group, and later, where a group's
  // flush is waited for; in a replace run and in the undo.
  void escapeStopsAtTheFileInHand_data() {
    QTest::addColumn<bool>("undo");
    QTest::addColumn<int>("from");
    QTest::newRow("replace, in the first group") << false << 300;
    QTest::newRow("replace, past a group") << false << 1100;
    QTest::newRow("undo, in the first group") << true << 300;
    QTest::newRow("undo, past a group") << true << 1100;
  }
  void escapeStopsAtTheFileInHand() {
    QFETCH(bool, undo);
    QFETCH(int, from);
    const auto files = Files(3000);
    UseDirectory(files);
    QTest::mouseClick(form->Label6, Qt::LeftButton);
    AddPair("alt", "neu");
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    TBoxAnswerer boxes;
    form->cbBackup->setChecked(undo);
    if (undo) QTest::mouseClick(form->btStart, Qt::LeftButton);
    boxes.Answers = {"yes"};  // the replace run: on without backup copies
    QTimer escape;
    int pressedAt = -1;
    connect(&escape, &QTimer::timeout, form.get(), [&] {
      if (pressedAt >= 0 || !form->CommandRunning() || QApplication::activeModalWidget()) return;
      const int at = form->FilesTakenUp();
      if (at < from) return;
      if (QApplication::activeWindow() != form.get()) return form->activateWindow();
      pressedAt = at;
      QTest::keyClick(form.get(), Qt::Key_Escape);
    });
    escape.start(5);
    if (undo) {
      form->Rckgngig1->trigger();
    } else {
      QTest::mouseClick(form->btStart, Qt::LeftButton);
    }
    QVERIFY(pressedAt >= 0);
    const QRegularExpression stopped("^Information\\|Abgebrochen nach (\\d+) von 3000 Dateien\\.$");
    const QRegularExpressionMatch match = stopped.match(boxes.Seen.last());
    QVERIFY2(match.hasMatch(), qPrintable(boxes.Seen.last()));
    const int done = match.captured(1).toInt();
    qInfo("Escape at file %d, stopped after %d", pressedAt, done);
    QVERIFY2(done <= pressedAt + 1, qPrintable(QString("%1 > %2 + 1").arg(done).arg(pressedAt)));
    // The files the run finished are changed (given back), the others not.
    const std::string finished = undo ? "alt\r\nzwei\r\n" : "neu\r\nzwei\r\n";
    int changed = 0;
    for (const auto& [name, text] : files) changed += dir->Read(name) == finished ? 1 : 0;
    QCOMPARE(changed, done);
  }
};

QTEST_MAIN(WindowLoadTest)
#include "window_load_test.moc"
