#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

#include "about_box.h"
#include "box_answerer.h"
#include "form_viewer.h"
#include "window_fixture.h"
#include "window_look.h"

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
    // Their keys, as the other menus' items give theirs.
    const QString press = QAccessibleActionInterface::pressAction();
    QCOMPARE(Accessible(form->Rckgngig1)->actionInterface()->keyBindingsForAction(press),
             QStringList({"Alt+R", "Ctrl+Z"}));
    QCOMPARE(Accessible(form->Vorschau1)->actionInterface()->keyBindingsForAction(press),
             QStringList({"Alt+V", "Ctrl+P"}));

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

  // Under a dark desktop theme every window and menu follows the desktop's
  // palette, and every text keeps a contrast of 4.5:1 at least: the blue
  // labels and links take the palette's link colour, lightened where it is
  // too dark (here it is); the maker's cards keep their dark text.
  void readableUnderADarkDesktopPalette() {
    form.reset();
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    const QColor ground(0x30, 0x30, 0x30);
    dark.setColor(QPalette::Window, ground);
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
    dark.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Link, QColor(0x20, 0x40, 0xa0));
    QApplication::setPalette(dark);
    ShowForm();
    for (QWidget* widget : std::initializer_list<QWidget*>{form.get(), form->menuBar(), form->Bearbeiten1,
                                                           form->pmFiles, form->AboutBox, form->FormViewer}) {
      QVERIFY2(widget->palette().color(QPalette::Window) == ground, qPrintable(widget->objectName()));
    }
    // Texts read off the windows as they are painted: each label's darkest
    // pixel against the colour around it.
    auto check = [&](QWidget* window, QWidget* label) {
      const QImage shot = window->grab().toImage();
      const QRect area(label->mapTo(window, QPoint(0, 0)), label->size());
      const QColor around = shot.pixelColor(area.topLeft());
      double best = 1;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
          best = std::max(best, ContrastRatio(shot.pixelColor(x, y), around));
      }
      QVERIFY2(best >= 4.5, qPrintable(label->objectName() + ": " + QString::number(best)));
    };
    for (QLabel* label : {form->Label5, form->Label8, form->Label9, form->Label10, form->lFile,
                          form->lAllFiles, form->Label1, form->Label6, form->Label7}) {
      check(form.get(), label);
    }
    for (QLabel* label : {form->AboutBox->Card.Label1, form->AboutBox->Card.Label10})
      check(form->AboutBox, label);
    QApplication::setPalette(saved);
  }

  // A window larger than the screen's free area (large fonts, a small
  // screen) starts at the area's top left instead of above or left of it.
  void aWindowLargerThanTheScreenStaysOnIt() {
    const QRect area = form->screen()->availableGeometry();
    QVERIFY2(area.height() < 850, "the test screen is taller than the window with its documentation");
    form->Dokumentation1->trigger();
    QVERIFY(form->frameGeometry().height() > area.height());
    QCOMPARE(form->frameGeometry().top(), area.top());
    QVERIFY(form->frameGeometry().left() >= area.left());
    form->Dokumentation1->trigger();
    QCOMPARE(form->frameGeometry().center().y(), area.center().y());  // fits again: in the middle
  }
};

QTEST_MAIN(WindowAccessTest)
#include "window_access_test.moc"
