/*
 * Shows a replace-run preview as a modal dialog: a table of files from a TPreviewModel above a
 * read-only fixed-font pane with the changed lines of the current row, and a summary beside the
 * two buttons. ShowPreview attaches the model, wires row changes to the pane, runs the dialog and
 * detaches the model again, so the model is only used during that call. Replace accepts and Close,
 * the default button, rejects.
 */
#include "form_preview.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "preview_model.h"
#include "window_look.h"

TFormPreview::TFormPreview(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("Vorschau"));
  setModal(true);
  resize(680, 520);

  tvFiles = new QTableView(this);
  tvFiles->setObjectName("tvFiles");
  tvFiles->setAccessibleName(QStringLiteral("Dateien der Vorschau"));
  tvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  tvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvFiles->verticalHeader()->hide();
  // Row height follows the dialog's font, six pixels above its line height, so rows keep their
  // spacing with larger fonts.
  tvFiles->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  tvFiles->horizontalHeader()->setStretchLastSection(true);
  mChanges = new QPlainTextEdit(this);
  mChanges->setObjectName("mChanges");
  mChanges->setAccessibleName(QStringLiteral("Geänderte Zeilen"));
  mChanges->setReadOnly(true);
  mChanges->setLineWrapMode(QPlainTextEdit::NoWrap);
  mChanges->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(tvFiles);
  split->addWidget(mChanges);
  lSummary = new QLabel(this);
  lSummary->setObjectName("lSummary");
  lSummary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  btReplace = new QPushButton(QStringLiteral("Er&setzen"), this);
  btReplace->setObjectName("btReplace");
  btClose =
      new QPushButton(QStringLiteral("S&chließen"), this);  // Alt+C, as the viewer's: Alt+S is Ersetzen's
  btClose->setObjectName("btClose");
  btClose->setDefault(true);
  connect(btReplace, &QPushButton::clicked, this, &QDialog::accept);
  connect(btClose, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lSummary, 1);
  buttons->addWidget(btReplace, 0, Qt::AlignBottom);
  buttons->addWidget(btClose, 0, Qt::AlignBottom);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);
}

// A view makes a selection model with every model it is given and keeps
// the old one.
void TFormPreview::ShowModel(QAbstractItemModel* model) {
  QItemSelectionModel* old = tvFiles->selectionModel();
  tvFiles->setModel(model);
  // Deleting the old selection model also removes the currentRowChanged connection that
  // ShowPreview made on it, so connections never pile up across calls.
  delete old;
}

bool TFormPreview::ShowPreview(TPreviewModel& model) {
  model_ = &model;
  ShowModel(&model);
  tvFiles->resizeColumnToContents(TPreviewModel::kName);
  // The name column is at least 160 pixels wide: contents of 90 pixels give 160, contents of 240
  // stay 240.
  tvFiles->setColumnWidth(TPreviewModel::kName, std::max(160, tvFiles->columnWidth(TPreviewModel::kName)));
  tvFiles->resizeColumnToContents(TPreviewModel::kReplacements);
  connect(tvFiles->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& row) { mChanges->setPlainText(model_->Changes(row.row())); });
  lSummary->setText(model.Summary());
  // Cleared before the first row is made current: that emits currentRowChanged, which fills the
  // pane through the lambda above; with no rows the pane stays empty.
  mChanges->clear();
  if (model.rowCount() > 0) tvFiles->setCurrentIndex(model.index(0, 0));
  tvFiles->setFocus();
  if (QWidget* owner = parentWidget()) {
    PlaceFrameCentredOn(this, owner->frameGeometry().center());
    KeepPlacing(this, [owner] { return owner->frameGeometry().center(); });
  }
  const bool replace = exec() == QDialog::Accepted;
  // Detaching before model_ is reset drops the lambda's connection along with the old selection
  // model, so no later row change reaches a null model_.
  ShowModel(nullptr);
  model_ = nullptr;
  return replace;
}
