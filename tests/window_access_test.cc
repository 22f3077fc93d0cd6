#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

#include "box_answerer.h"
#include "window_fixture.h"

namespace {

QAccessibleInterface* Accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// The names and selected states of a list's items as a screen reader
// reads them: "Müller*" for a selected item. (Read afresh: offscreen, no
// bridge is active to tell a list's interface of the model's changes.)
QStringList Items(QWidget* list) {
  QStringList items;
  if (!QAccessible::isActive())
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(Accessible(list)));
  QAccessibleInterface* view = Accessible(list);
  for (int i = 0; i < view->childCount(); ++i) {
    QAccessibleInterface* item = view->child(i);
    items << item->text(QAccessible::Name) + (item->state().selected ? "*" : "");
  }
  return items;
}

// The objects of the window's accessible tree that say they have the
// focus, each as its chain of names from the window down.
void CollectFocused(QAccessibleInterface* node, QStringList& focused, const QString& path = QString()) {
  if (!node || path.count('/') > 12) return;
  const QString here = path + "/" + node->text(QAccessible::Name);
  if (node->state().focused && !node->state().invisible) focused << here;
  for (int i = 0; i < node->childCount(); ++i) CollectFocused(node->child(i), focused, here);
}

}  // namespace

// The window for people who work without a mouse or without sight: what
// a screen reader hears, the keys, and the look under a dark desktop.
class WindowAccessTest : public TWindowFixture {
  Q_OBJECT

 private slots:
  void init() { Open(); }
  void cleanup() { Close(); }

  void everyControlIsAnnouncedByItsOwnName() {
    const std::pair<QWidget*, QString> expected[] = {
        {form->ePath, "Verzeichnis"},
        {form->eFileType, "Dateifilter"},
        {form->sbRefresh, "Dateiliste neu einlesen (F5)"},
        {form->eLinesPerFile, "Zeilen pro neuer Datei"},
        {form->lbSearch, "Suchtexte"},
        {form->lbReplace, "Ersetzungstexte"},
        {form->eSearch, "Suchtext"},
        {form->eReplace, "ersetzen durch"},
        {form->pbFile, "Fortschritt der Datei"},
        {form->pbAllFiles, "Fortschritt aller Dateien"},
        {form->clbFiles, "Dateiauswahl"},
        {form->btStart, "Ersetzen"},
        {form->btSplit, "Dateien aufteilen"},
        {form->cbBackup, "Kopien der Dateien im Unterordner \"QK_Backup\" erstellen"},
        {form->ePath->Button(), "Verzeichnis wählen"},
        {form->btDelete, "Paar löschen"},
        {form->btDeleteAll, "Alle Paare löschen"},
        {form->Image1, "Logo Musterfirma"},
        {form->Label6, "alles markieren"},
        {form->Label7, "Markierung aufheben"},
    };
    QSet<QString> names;
    for (const auto& [widget, name] : expected) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      QVERIFY(accessible);
      QCOMPARE(accessible->text(QAccessible::Name), name);
      names.insert(accessible->text(QAccessible::Name));
    }
    QCOMPARE(names.size(), static_cast<qsizetype>(std::size(expected)));
  }

  // Each pair list reads its own N texts, and a pair selected anywhere (a
  // click in either list, or the screen reader's own selection) is the
  // selected item of both lists and the pair the window deletes.
  void pairListsReadTheirOwnItems() {
    AddPair("Müller", "Schäfer");
    AddPair("alt", "neu");
    QCOMPARE(Items(form->lbSearch), QStringList({"Müller", "alt"}));
    QCOMPARE(Items(form->lbReplace), QStringList({"Schäfer", "neu"}));

    SelectRow(form->lbReplace, 1);
    QCOMPARE(Items(form->lbSearch), QStringList({"Müller", "alt*"}));
    QCOMPARE(Items(form->lbReplace), QStringList({"Schäfer", "neu*"}));
    QCOMPARE(form->Pairs().SelectedIndex(), 1);

    Accessible(form->lbSearch)->tableInterface()->selectRow(0);
    QCOMPARE(Items(form->lbReplace), QStringList({"Schäfer*", "neu"}));
    QCOMPARE(form->Pairs().SelectedIndex(), 0);
    QVERIFY(form->btDelete->isEnabled());

    QTest::mouseClick(form->btDelete, Qt::LeftButton);
    QCOMPARE(Items(form->lbSearch), QStringList({"alt"}));
    QCOMPARE(Items(form->lbReplace), QStringList({"neu"}));
    QCOMPARE(form->Pairs().SelectedIndex(), -1);
  }

  // The "?" menu and the undo item are announced by their words, and the
  // two labels under the file list as links a screen reader can press.
  void menusAndLinksAreAnnounced() {
    QAccessibleInterface* help = Accessible(form->Info1->menuAction());
    QCOMPARE(help->text(QAccessible::Name), QString("Hilfe"));
    QCOMPARE(help->role(), QAccessible::MenuItem);
    QCOMPARE(help->parent()->object(), form->menuBar());
    QCOMPARE(help->child(0)->object(), form->Info1);
    QAccessibleInterface* bar = Accessible(form->menuBar());
    QCOMPARE(bar->child(bar->indexOfChild(help)), help);
    QCOMPARE(Accessible(form->Rckgngig1)->text(QAccessible::Name), QString("Rückgängig"));
    QCOMPARE(form->Rckgngig1->text(), QString("&Rückgängig\tStrg+Z"));

    UseDirectory({{"a.txt", "x"}, {"b.txt", "y"}});
    QAccessibleInterface* tickAll = Accessible(form->Label6);
    QCOMPARE(tickAll->role(), QAccessible::Link);
    QVERIFY(tickAll->state().linked);
    tickAll->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(form->Selection().Checked(0) && form->Selection().Checked(1));
    Accessible(form->Label7)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!form->Selection().Checked(0) && !form->Selection().Checked(1));
  }

  // Tab goes round the visible controls only: never into the documentation
  // pane while it is hidden, and one control at a time says it has focus.
  void tabStaysOnVisibleControls() {
    AddPair("a", "b");
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->eFileType->setFocus();
    for (int i = 0; i < 20; ++i) {
      QWidget* focus = QApplication::focusWidget();
      QVERIFY2(focus && focus->isVisible(), qPrintable(focus ? focus->objectName() : "none"));
      QVERIFY(focus != form->reDoku);
      QStringList focused;
      CollectFocused(Accessible(form.get()), focused);
      // One focus: a list and its current item (its active descendant)
      // are one, two controls never.
      for (const QString& chain : focused)
        QVERIFY2(focused.last().startsWith(chain), qPrintable(focused.join(", ")));
      QTest::keyClick(focus, Qt::Key_Tab);
    }
    form->Dokumentation1->trigger();
    form->reDoku->setFocus();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->reDoku));
  }

  // The keys beside the window's menu and button keys: Return lists the folder and adds a pair,
  // Ctrl+A and Ctrl+Shift+A tick and untick all, Return on a file shows
  // it, Ctrl+Q asks the quit question.
  void keysForWorkWithoutAMouse() {
    dir->Write("a.txt", "x");
    dir->Write("b.txt", "y");
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->ePath->setText(QString::fromStdString(dir->Path()));
    form->ePath->setFocus();
    QTest::keyClick(form->ePath, Qt::Key_Return);
    QCOMPARE(form->clbFilesModel->rowCount(), 2);

    form->eSearch->setText("alt");
    form->eReplace->setText("neu");
    form->eReplace->setFocus();
    QTest::keyClick(form->eReplace, Qt::Key_Return);
    QCOMPARE(form->Pairs().Count(), 1);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->eSearch));

    form->clbFiles->setFocus();
    QTest::keyClick(form->clbFiles, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(form->Selection().Checked(0) && form->Selection().Checked(1));
    QTest::keyClick(form->clbFiles, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!form->Selection().Checked(0) && !form->Selection().Checked(1));

    SelectRow(form->clbFiles, 1);
    QString shown;
    QTimer::singleShot(200, form.get(), [&] {
      if (QWidget* viewer = QApplication::activeModalWidget()) {
        shown = viewer->windowTitle();
        viewer->close();
      }
    });
    QTest::keyClick(form->clbFiles, Qt::Key_Return);
    QCOMPARE(shown, QString("Datei-Viewer"));
    QCOMPARE(form->Selection().SelectedIndex(), 1);

    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    TBoxAnswerer boxes;
    boxes.Answers = {"no"};
    QTest::keyClick(form->clbFiles, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(boxes.Seen, QStringList{"Bestätigung|Wollen Sie das Programm wirklich beenden?"});
    QVERIFY(form->isVisible());
  }

  void readableUnderADarkDesktopPalette() {
    // A dark desktop theme: light text on dark ground.
    form.reset();
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
    dark.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
    QApplication::setPalette(dark);
    ShowForm();
    auto luminance = [](QColor c) {
      auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    auto contrast = [&](QColor a, QColor b) {
      const double la = luminance(a), lb = luminance(b);
      return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // Texts read off the window as it is painted: each label's darkest
    // pixel against the colour around it.
    const QImage shot = form->grab().toImage();
    auto check = [&](QWidget* label) {
      const QRect area(label->mapTo(form.get(), QPoint(0, 0)), label->size());
      QColor ground = shot.pixelColor(area.topLeft());
      double best = 1;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
          best = std::max(best, contrast(shot.pixelColor(x, y), ground));
      }
      QVERIFY2(best >= 4.5, qPrintable(label->objectName() + ": " + QString::number(best)));
    };
    for (QLabel* label : {form->Label5, form->Label8, form->Label9, form->Label10, form->lFile,
                          form->lAllFiles, form->Label1, form->Label6}) {
      check(label);
    }
    QApplication::setPalette(saved);
  }
};

QTEST_MAIN(WindowAccessTest)
#include "window_access_test.moc"
