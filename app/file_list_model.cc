/*
 * Presents the window's TFileSelection, held by reference, as a flat list model, reading names and
 * ticks from it on every call and writing check-state edits back to it. The model does not watch
 * the selection: its owner must call NamesChanged after the names change and TicksChanged after
 * ticks change elsewhere.
 */
#include "file_list_model.h"

TFileListModel::TFileListModel(TFileSelection& selection, QObject* parent)
    : QAbstractListModel(parent), selection_(selection) {}

int TFileListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent has no children, which keeps the list flat.
  return parent.isValid() ? 0 : selection_.Count();
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= selection_.Count()) return {};
  if (role == Qt::DisplayRole) return QString::fromLocal8Bit(selection_.Name(index.row()));
  if (role == Qt::CheckStateRole) return selection_.Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= selection_.Count()) return false;
  // Any value other than Qt::Checked, partially checked included, clears the tick.
  selection_.SetChecked(index.row(), value.toInt() == Qt::Checked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void TFileListModel::NamesChanged() {
  // The empty reset pair makes every view drop its rows and read the count and data again.
  beginResetModel();
  endResetModel();
}

void TFileListModel::TicksChanged() {
  // One signal covers every row; an empty list sends none.
  if (selection_.Count() > 0) emit dataChanged(index(0), index(selection_.Count() - 1), {Qt::CheckStateRole});
}
