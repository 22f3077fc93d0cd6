// The main window's controls and menus, built group by group, and the
// events they pass to the window.
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>

#include "accessible_items.h"
#include "controls.h"
#include "edit_btn.h"
#include "engine_text.h"
#include "file_list_model.h"
#include "form_main.h"
#include "links.h"
#include "pair_list_model.h"
#include "progress_meter.h"
#include "window_look.h"

void TFormMain::CreateControls() {
  Client = new QWidget(this);
  Client->setObjectName("Client");
  Client->setAutoFillBackground(true);
  setCentralWidget(Client);
  CreateDirectoryGroup();
  CreateSplitterGroup();
  CreatePairGroup();
  CreateReplaceGroup();
  CreateInformationPanel();
  CreateStatusGroup();
  CreateFileListGroup();
  CreateDocumentationGroup();
  WatchControls();
}

void TFormMain::CreateDirectoryGroup() {
  GroupBox2 = MakeGroup(Client, "GroupBox2", QStringLiteral("Verzeichnisauswahl"), 0, 0, 513, 49);
  Label1 = MakeLabel(GroupBox2, "Label1", QStringLiteral("Verzeichnis:"), 8, 24);
  ePath = new TEditBtn(GroupBox2);
  ePath->setObjectName("ePath");
  ePath->setGeometry(72, 20, 273, 21);
  ePath->setText(FromEngine(selection_.DirectoryText));
  Label4 = MakeLabel(GroupBox2, "Label4", QStringLiteral("Dateifilter:"), 352, 24);
  eFileType = MakeEdit(GroupBox2, "eFileType", FromEngine(selection_.FilterText), 408, 20, 65, 21);
  sbRefresh = new QToolButton(GroupBox2);
  sbRefresh->setObjectName("sbRefresh");
  sbRefresh->setGeometry(480, 18, 25, 25);
  sbRefresh->setIcon(QIcon(QStringLiteral(":/pictures/refresh.png")));
  sbRefresh->setIconSize(QSize(16, 16));
  sbRefresh->setFocusPolicy(Qt::NoFocus);
  sbRefresh->setAutoRaise(true);
  connect(ePath, &QLineEdit::textChanged, this,
          [this](const QString& text) { selection_.DirectoryText = ToEngine(text); });
  connect(eFileType, &QLineEdit::textChanged, this,
          [this](const QString& text) { selection_.FilterText = ToEngine(text); });
  connect(ePath, &TEditBtn::OnClickBtn, this, &TFormMain::ePathClickBtn);
  connect(sbRefresh, &QToolButton::clicked, this, &TFormMain::sbRefreshClick);
}

void TFormMain::CreateSplitterGroup() {
  GroupBox7 = MakeGroup(Client, "GroupBox7", QStringLiteral("Dateien aufteilen"), 0, 56, 513, 73);
  Label12 = MakeLabel(GroupBox7, "Label12", QStringLiteral("Zeilen pro neuer Datei:"), 10, 24);
  eLinesPerFile = MakeEdit(GroupBox7, "eLinesPerFile", QStringLiteral("1000"), 131, 20, 76, 21);
  ckbDeleteOrigFile = new QCheckBox(QStringLiteral("Originaldateien löschen:"), GroupBox7);
  ckbDeleteOrigFile->setObjectName("ckbDeleteOrigFile");
  ckbDeleteOrigFile->setGeometry(8, 48, 137, 17);
  ckbDeleteOrigFile->setLayoutDirection(Qt::RightToLeft);  // the text left of the box
  btSplit = MakeButton(GroupBox7, "btSplit", QStringLiteral("Dateien aufteilen"), 216, 16, 289, 49);
  btSplit->setFont(PixelFont(font(), 15, true));
  connect(btSplit, &QPushButton::clicked, this, &TFormMain::btSplitClick);
}

void TFormMain::CreatePairGroup() {
  GroupBox3 = MakeGroup(Client, "GroupBox3", QStringLiteral("Suchen && Ersetzen"), 0, 136, 513,
                        153);  // "&&" shows as "&"
  // Two views of the pairs, one column each: a screen reader hears each
  // list's own texts. A pair selected in one is selected in the other.
  lbPairsModel = new TPairListModel(pairs_, this);
  auto pairList = [this](const char* name, QAbstractItemModel* model, int x) {
    auto* view = new QListView(GroupBox3);
    view->setObjectName(name);
    view->setGeometry(x, 16, 150, 97);
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
  };
  lbSearch = pairList("lbSearch", lbPairsModel, 8);
  Label2 = MakeLabel(GroupBox3, "Label2", QStringLiteral("ersetzen durch"), 168, 56);
  lbReplace = pairList("lbReplace", new TReplaceColumnModel(lbPairsModel), 248);
  // Whatever selects a pair in one list (a click, a key, a screen reader's
  // tool) selects it in the other, and the pair list hears of it.
  auto follow = [](QListView* from, QListView* to) {
    connect(from->selectionModel(), &QItemSelectionModel::selectionChanged, to, [from, to] {
      const int row = SelectedRow(from);
      if (row == SelectedRow(to)) return;
      if (row < 0) {
        to->clearSelection();
      } else {
        to->selectionModel()->select(to->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
      }
    });
  };
  follow(lbSearch, lbReplace);
  follow(lbReplace, lbSearch);
  KeepCurrentItemWithFocus(lbSearch);
  KeepCurrentItemWithFocus(lbReplace);
  eSearch = MakeEdit(GroupBox3, "eSearch", QString(), 8, 120, 150, 21);
  Label3 = MakeLabel(GroupBox3, "Label3", QStringLiteral("ersetzen durch"), 168, 124);
  eReplace = MakeEdit(GroupBox3, "eReplace", QString(), 248, 120, 150, 21);
  btAdd = MakeButton(GroupBox3, "btAdd", QStringLiteral("Hinzufügen"), 424, 120, 75, 25);
  btDelete = MakeButton(GroupBox3, "btDelete", QStringLiteral("löschen"), 424, 16, 75, 25);
  btDeleteAll = MakeButton(GroupBox3, "btDeleteAll", QStringLiteral("alles löschen"), 424, 56, 75, 25);
  btDelete->setEnabled(false);
  btDeleteAll->setEnabled(false);
  connect(btAdd, &QPushButton::clicked, this, &TFormMain::btAddClick);
  connect(btDelete, &QPushButton::clicked, this, &TFormMain::btDeleteClick);
  connect(btDeleteAll, &QPushButton::clicked, this, &TFormMain::btDeleteAllClick);
  connect(lbSearch->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormMain::lbSearchClick);
}

void TFormMain::CreateReplaceGroup() {
  GroupBox4 = MakeGroup(Client, "GroupBox4", QString(), 0, 296, 513, 49);
  btStart = MakeButton(GroupBox4, "btStart", QStringLiteral("Er&setzen"), 40, 16, 129, 25);
  btStart->setFont(PixelFont(font(), 11, true));
  cbBackup =
      new QCheckBox(QStringLiteral("Kopien der Dateien im Unterordner \"QK_Backup\" erstellen"), GroupBox4);
  cbBackup->setObjectName("cbBackup");
  cbBackup->setGeometry(192, 20, 305, 17);
  connect(btStart, &QPushButton::clicked, this, &TFormMain::btStartClick);
}

void TFormMain::CreateInformationPanel() {
  Panel2 = new QFrame(Client);
  Panel2->setObjectName("Panel2");
  Panel2->setGeometry(0, 352, 185, 153);
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1 = new QFrame(Client);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(3, 355, 179, 147);
  Panel1->setAutoFillBackground(true);
  UseCardColours(Panel1);  // white as the logo's ground
  Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  Image1->setGeometry(16, 0, 161, 81);
  Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/logo.jpg")));
  Label5 = MakeLabel(Panel1, "Label5", Maker::Name + " " + Maker::Kind, 8, 80);
  Label5->setFont(PixelFont(font(), 13, true));
  Label5->adjustSize();
  Label8 = MakeLabel(Panel1, "Label8", Maker::Street, 16, 96);
  Label9 = MakeLabel(Panel1, "Label9", Maker::Town, 16, 112);
  Label10 = MakeLinkLabel(Panel1, "Label10", Maker::Web, 16, 128);
  Label11 = MakeLabel(Panel1, "Label11", QString(), 16, 144);
}

void TFormMain::CreateStatusGroup() {
  GroupBox1 = MakeGroup(Client, "GroupBox1", QStringLiteral("Status"), 190, 352, 323, 153);
  auto statusLabel = [this](const char* name, const QString& text, int y) {
    auto* label = new QLabel(text, GroupBox1);
    label->setObjectName(name);
    label->setGeometry(8, y, 307, 25);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(PixelFont(font(), 16, true));
    MakeBlue(label);
    return label;
  };
  auto bar = [this](std::unique_ptr<TProgressMeter>& meter, const char* name, int y) {
    meter = std::make_unique<TProgressMeter>(GroupBox1);
    meter->Bar()->setObjectName(name);
    meter->Bar()->setGeometry(8, y, 307, 16);
    return meter->Bar();
  };
  lFile = statusLabel("lFile", QStringLiteral("Datei:"), 16);
  pbFile = bar(fileMeter_, "pbFile", 56);
  lAllFiles = statusLabel("lAllFiles", QStringLiteral("Datei 0 / 0"), 88);
  pbAllFiles = bar(allFilesMeter_, "pbAllFiles", 120);
}

void TFormMain::CreateFileListGroup() {
  GroupBox5 = MakeGroup(Client, "GroupBox5", QStringLiteral("Dateiauswahl"), 520, 0, 201, kClientHeight);
  clbFiles = new QListView(GroupBox5);
  clbFiles->setObjectName("clbFiles");
  clbFiles->setGeometry(8, 16, 185, 441);
  clbFiles->setUniformItemSizes(true);
  clbFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  clbFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  clbFilesModel = new TFileListModel(selection_, this);
  clbFiles->setModel(clbFilesModel);
  connect(clbFiles->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFormMain::clbFilesClick);
  KeepCurrentItemWithFocus(clbFiles);
  Label6 = MakeLinkLabel(GroupBox5, "Label6", QStringLiteral("alles markieren"), 8, 464);
  Label7 = MakeLinkLabel(GroupBox5, "Label7", QStringLiteral("Markierung aufheben"), 8, 480);
}

void TFormMain::CreateDocumentationGroup() {
  GroupBox6 = MakeGroup(Client, "GroupBox6", QStringLiteral("Dokumentation"), 0, 512, 721, 289);
  reDoku = new QTextEdit(GroupBox6);
  reDoku->setObjectName("reDoku");
  reDoku->setGeometry(8, 16, 705, 265);
  reDoku->setReadOnly(true);
  reDoku->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  reDoku->setLineWrapMode(QTextEdit::WidgetWidth);
}

void TFormMain::NameControls() {
  // Each control is announced by its own caption or label, not by its group's.
  const std::pair<QWidget*, QString> names[] = {
      {ePath, QStringLiteral("Verzeichnis")},
      {eFileType, QStringLiteral("Dateifilter")},
      {sbRefresh, QStringLiteral("Dateiliste neu einlesen (F5)")},
      {eLinesPerFile, QStringLiteral("Zeilen pro neuer Datei")},
      {lbSearch, QStringLiteral("Suchtexte")},
      {lbReplace, QStringLiteral("Ersetzungstexte")},
      {eSearch, QStringLiteral("Suchtext")},
      {eReplace, QStringLiteral("ersetzen durch")},
      {pbFile, QStringLiteral("Fortschritt der Datei")},
      {pbAllFiles, QStringLiteral("Fortschritt aller Dateien")},
      {clbFiles, QStringLiteral("Dateiauswahl")},
      {reDoku, QStringLiteral("Dokumentation")},
      {ePath->Button(), QStringLiteral("Verzeichnis wählen")},
      {btDelete, QStringLiteral("Paar löschen")},
      {btDeleteAll, QStringLiteral("Alle Paare löschen")},
      {Image1, QStringLiteral("Logo ") + Maker::Name},
      {Info1, QStringLiteral("Hilfe")},
  };
  for (const auto& [widget, name] : names) widget->setAccessibleName(name);
  NameMenuItem(Info1->menuAction(), QStringLiteral("Hilfe"));
  NameMenuItem(Rckgngig1, QStringLiteral("Rückgängig"), QKeySequence(Qt::CTRL | Qt::Key_Z));
  NameMenuItem(Vorschau1, QStringLiteral("Vorschau"), QKeySequence(Qt::CTRL | Qt::Key_P));
}

void TFormMain::WatchControls() {
  // Ctrl+Z is the menu's undo everywhere in the window, also in the edit
  // fields, which would otherwise take it for their own undo.
  for (QLineEdit* field : {static_cast<QLineEdit*>(ePath), eFileType, eLinesPerFile, eSearch, eReplace}) {
    field->installEventFilter(this);
  }
  // Mouse moves and clicks on the link labels and the panel's background.
  for (QWidget* widget : std::initializer_list<QWidget*>{Client, Panel1, Image1, Label5, Label8, Label9,
                                                         Label10, Label6, Label7}) {
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
  }
}

void TFormMain::CreateMenus() {
  Datei1 = menuBar()->addMenu(QStringLiteral("&Programm"));
  Beenden1 = Datei1->addAction(QStringLiteral("B&eenden"), this, &TFormMain::Beenden1Click);
  Bearbeiten1 = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
  // The shortcut is shown in the menu; the key itself goes through
  // UndoShortcut, so that the menu's handler decides first.
  Rckgngig1 = Bearbeiten1->addAction(QStringLiteral("&Rückgängig\tStrg+Z"), this, &TFormMain::Rckgngig1Click);
  connect(Bearbeiten1, &QMenu::aboutToShow, this, &TFormMain::Bearbeiten1Click);
  Vorschau1 = Bearbeiten1->addAction(QStringLiteral("&Vorschau…\tStrg+P"), this, &TFormMain::Vorschau1Click);
  Info1 = menuBar()->addMenu(QStringLiteral("?"));
  Dokumentation1 = Info1->addAction(QStringLiteral("&Dokumentation"), this, &TFormMain::Dokumentation1Click);
  Dokumentation1->setCheckable(true);
  Info1->addSeparator();
  Info3 = Info1->addAction(QStringLiteral("&Info"), this, &TFormMain::Info1Click);

  pmFiles = new QMenu(this);
  miShowFile = pmFiles->addAction(QStringLiteral("Dateiinhalt anzeigen"), this, &TFormMain::miShowFileClick);
  miShowFile->setEnabled(false);
  connect(clbFiles, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmFiles->popup(clbFiles->viewport()->mapToGlobal(at)); });

  // The tray menu opens while the window is hidden in the tray: it must not
  // hang on the window, so it has no parent and the window deletes it.
  PopupMenu1 = new QMenu();
  Minimieren1 = PopupMenu1->addAction(QStringLiteral("Minimieren"), this, &TFormMain::Minimieren1Click);
  Anzeigen1 = PopupMenu1->addAction(QStringLiteral("Anzeigen"), this, &TFormMain::Anzeigen1Click);
  PopupMenu1->addSeparator();
  Info2 = PopupMenu1->addAction(QStringLiteral("Info"), this, &TFormMain::Info1Click);
  Beenden2 = PopupMenu1->addAction(QStringLiteral("Beenden"), this, &TFormMain::Beenden1Click);

  Beenden1->setObjectName("Beenden1");
  Rckgngig1->setObjectName("Rckgngig1");
  Vorschau1->setObjectName("Vorschau1");
  Dokumentation1->setObjectName("Dokumentation1");
  Info3->setObjectName("Info3");
  miShowFile->setObjectName("miShowFile");
}

void TFormMain::CreateKeys() {
  // The menu items' keys, shown in their texts.
  auto* undoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
  connect(undoKey, &QShortcut::activated, this, &TFormMain::UndoShortcut);
  auto* previewKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
  connect(previewKey, &QShortcut::activated, this, &TFormMain::Vorschau1Click);
  // F5 lists the folder again: the refresh button takes no focus, so a
  // keyboard has no other way to it.
  auto* refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
  connect(refreshKey, &QShortcut::activated, this, &TFormMain::sbRefreshClick);
  // Return in the directory field lists it too; Return in the replacement
  // field adds the pair and goes back to the search field for the next.
  connect(ePath, &QLineEdit::returnPressed, this, &TFormMain::sbRefreshClick);
  connect(eReplace, &QLineEdit::returnPressed, this, [this] {
    btAddClick();
    eSearch->setFocus();
  });
  // In the file list: Ctrl+A ticks all, Ctrl+Shift+A unticks all; Return or
  // a double click shows the file.
  auto* tickAll =
      new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), clbFiles, nullptr, nullptr, Qt::WidgetShortcut);
  connect(tickAll, &QShortcut::activated, this, &TFormMain::Label6Click);
  auto* untickAll = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), clbFiles, nullptr, nullptr,
                                  Qt::WidgetShortcut);
  connect(untickAll, &QShortcut::activated, this, &TFormMain::Label7Click);
  connect(clbFiles, &QListView::activated, this, [this] {
    clbFilesClick();
    miShowFileClick();
  });
  // Escape stops a replace run, an undo or a split after the file it is on.
  auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(stopKey, &QShortcut::activated, this, [this] {
    if (CommandRunning()) stopAsked_ = true;
  });
  // Ctrl+Q asks the quit question, as the menu's command does.
  auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  connect(quitKey, &QShortcut::activated, this, &TFormMain::Beenden1Click);
}

void TFormMain::SetTabOrder() {
  const QList<QWidget*> order = {eFileType, ePath,         lbSearch,          lbReplace, eSearch,  eReplace,
                                 btAdd,     btDelete,      btDeleteAll,       btStart,   cbBackup, clbFiles,
                                 reDoku,    eLinesPerFile, ckbDeleteOrigFile, btSplit};
  for (int i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
}

void TFormMain::SetClientHeight(int height) {
  // The pane below the window's edge is hidden, so that Tab cannot go there.
  GroupBox6->setVisible(height > kClientHeight);
  Client->setFixedSize(722, height);
  adjustSize();
  setFixedSize(sizeHint());
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Z)) {
    return true;  // not taken by the field: the window's shortcut acts
  }
  if (event->type() == QEvent::MouseMove) {
    // A move that a label takes is not passed on to the panel behind it; the
    // background counts only where no control covers it.
    auto* widget = static_cast<QWidget*>(watched);
    if (widget == Label10) {
      Label10MouseMove();
      return true;
    }
    if (widget == Image1 || widget == Label5 || widget == Label8 || widget == Label9) {
      FormMouseMove();
      return true;
    }
    if ((widget == Client || widget == Panel1) &&
        !widget->childAt(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      FormMouseMove();
    }
  } else if (event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Label10) Label10Click();
    if (watched == Label6) Label6Click();
    if (watched == Label7) Label7Click();
  }
  return QMainWindow::eventFilter(watched, event);
}
