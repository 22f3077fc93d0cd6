#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>

#include "box_answerer.h"
#include "form_preview.h"
#include "preview_model.h"
#include "window_fixture.h"

using namespace std::string_literals;

// The preview: the replace run's dry run over the ticked files, shown
// before anything is written.
class PreviewTest : public TWindowFixture {
  Q_OBJECT

  // Opens the preview (Ctrl+P) and, once it shows, hands it to `look`.
  void Preview(const std::function<void(TFormPreview&)>& look) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
      if (seen || !form->FormPreview->isVisible()) return;
      seen = true;
      look(*form->FormPreview);
    });
    poll.start();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(seen);
  }
  static QStringList Rows(const QTableView* table) {
    QStringList rows;
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      QStringList cells;
      for (int column = 0; column < model->columnCount(); ++column)
        cells << model->index(row, column).data().toString();
      rows << cells.join('|');
    }
    return rows;
  }

 private slots:
  void init() {
    Open();
    UseDirectory({{"a.txt", "alt\nx\nalt alt\n"},
                  {"b.txt", "nichts\n"},
                  {"c.bin", "alt\0"s},
                  {"d.txt", "ok\r\n"},
                  {"e.txt", "alt"}});
    for (int row = 0; row < 4; ++row) Tick(row);  // not e.txt
    AddPair("alt", "neu");
  }
  void cleanup() { Close(); }

  // The dry run moves the window's labels and bars; once the preview closes
  // (either way) they show what they showed before, so that nothing looks
  // done while the real run's first question is open.
  void theStatusIsAsBeforeOnceThePreviewCloses() {
    const QString labels = form->lFile->text() + "|" + form->lAllFiles->text();
    const QList<QProgressBar*> bars = form->findChildren<QProgressBar*>();
    QList<int> before;
    for (const QProgressBar* bar : bars) before << bar->maximum() << bar->value();
    QVERIFY(!bars.isEmpty());
    QString during;
    Preview([&](TFormPreview& preview) {
      during = form->lAllFiles->text();
      preview.btClose->click();
    });
    QCOMPARE(during, QString("Datei 4 / 4"));  // what the dry run showed
    QCOMPARE(form->lFile->text() + "|" + form->lAllFiles->text(), labels);
    QList<int> after;
    for (const QProgressBar* bar : bars) after << bar->maximum() << bar->value();
    QCOMPARE(after, before);
  }

  // One row per ticked file with its count or why it is left alone, the
  // selected file's changed lines, what the run would do in all; closed,
  // nothing is written.
  void showsTheRunWithoutWritingAnything() {
    form->cbBackup->setChecked(true);
    TBoxAnswerer boxes;
    QStringList rows;
    QString changes, summary;
    std::vector<QKeySequence> keys;
    Preview([&](TFormPreview& preview) {
      rows = Rows(preview.tvFiles);
      changes = preview.mChanges->toPlainText();
      summary = preview.lSummary->text();
      preview.tvFiles->setCurrentIndex(preview.tvFiles->model()->index(1, 0));
      changes += "#" + preview.mChanges->toPlainText();
      keys = {QKeySequence::mnemonic(preview.btReplace->text()),
              QKeySequence::mnemonic(preview.btClose->text())};
      preview.btClose->click();
    });
    QCOMPARE(rows, QStringList({"a.txt|3|", "b.txt|0|nur die Zeilenenden ändern sich (sie werden CR LF)",
                                "c.bin||nicht bearbeitet (keine Textdatei)", "d.txt|0|unverändert"}));
    QCOMPARE(changes, QString("Zeile 1\n- alt\n+ neu\n\nZeile 3\n- alt alt\n+ neu neu\n\n"
                              "#nur die Zeilenenden ändern sich (sie werden CR LF)"));
    QCOMPARE(summary, QString("3 Ersetzungen in 1 von 4 Dateien\n"
                              "1 Datei würde nur wegen der Zeilenenden neu geschrieben (sie werden CR LF)\n"
                              "1 Datei würde nicht bearbeitet"));
    // Both buttons have Alt keys of their own.
    QCOMPARE(keys, (std::vector<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_S),
                                              QKeySequence(Qt::ALT | Qt::Key_C)}));
    QCOMPARE(dir->Read("a.txt"), std::string("alt\nx\nalt alt\n"));
    QCOMPARE(dir->Read("b.txt"), std::string("nichts\n"));
    QVERIFY(!dir->Exists("QK_BACKUP"));
    QVERIFY(boxes.Seen.isEmpty());  // the dry run asks nothing
  }

  // "Ersetzen" starts the run as the main button does, with its question.
  void replaceStartsTheRunWithItsQuestions() {
    TBoxAnswerer boxes;
    Preview([](TFormPreview& preview) { preview.btReplace->click(); });
    QCOMPARE(boxes.Seen.size(), 2);
    QVERIFY(boxes.Seen[0].startsWith("Bestätigung|Mit dieser Einstellung werden keine"));
    QVERIFY(
        boxes.Seen[1].startsWith("Information|Suchen & Ersetzen erfolgreich durchgeführt.\n3 Ersetzungen"));
    QCOMPARE(dir->Read("a.txt"), std::string("neu\r\nx\r\nneu neu\r\n"));
    QCOMPARE(dir->Read("e.txt"), std::string("alt"));
  }

  // A file with many changed lines keeps the first ones and counts the
  // rest; a Windows-1252 file's lines are shown in their characters.
  void longAndWindowsFiles() {
    std::string many;
    for (size_t i = 0; i < TPreviewModel::kLinesPerFile + 5; ++i) many += "alt\n";
    dir->Write("a.txt", many);
    dir->Write("b.txt",
               "Gr\xFC\xDF"
               "e alt\n");
    QString first, second;
    Preview([&](TFormPreview& preview) {
      first = preview.mChanges->toPlainText();
      preview.tvFiles->setCurrentIndex(preview.tvFiles->model()->index(1, 0));
      second = preview.mChanges->toPlainText();
      preview.btClose->click();
    });
    QVERIFY(first.endsWith("… und 5 weitere geänderte Zeilen"));
    QCOMPARE(first.count("\n- alt\n+ neu\n"), static_cast<qsizetype>(TPreviewModel::kLinesPerFile));
    QCOMPARE(second, QString("Zeile 1\n- Grüße alt\n+ Grüße neu\n\n"));
  }
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
