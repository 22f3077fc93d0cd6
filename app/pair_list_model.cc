/*
 * Exposes a TPairList to Qt views as a one-column list model, with the search text under the
 * display role and the replacement text under kReplaceRole. Each edit of the list is wrapped in
 * the model's insert or reset notifications so that attached views stay in step.
 * TReplaceColumnModel passes the same rows through but answers the display role with the
 * replacement, so a second view lists replacements row for row.
 */
#include "pair_list_model.h"

#include "engine_text.h"

TPairListModel::TPairListModel(TPairList& pairs, QObject* parent)
    : QAbstractListModel(parent), pairs_(pairs) {}

int TPairListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : pairs_.Count();
}

QVariant TPairListModel::data(const QModelIndex& index, int role) const {
  // The row check covers a view asking for a row that the list no longer holds.
  if (!index.isValid() || index.row() >= pairs_.Count()) return {};
  if (role == Qt::DisplayRole) return FromEngine(pairs_.SearchText(index.row()));
  if (role == kReplaceRole) return FromEngine(pairs_.ReplaceText(index.row()));
  return {};
}

Qt::ItemFlags TPairListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool TPairListModel::Add(const std::string& search, const std::string& replace) {
  // A rejected search text returns before any notification, so views never see a row for a pair
  // that was not added.
  if (!TPairList::Accepts(search)) return false;
  // The new row is announced at index Count(), the end; with 3 pairs it becomes row 3.
  beginInsertRows(QModelIndex(), pairs_.Count(), pairs_.Count());
  pairs_.Add(search, replace);
  endInsertRows();
  return true;
}

// A reset, not a removal of rows: a removed current row would make the
// selection move to a neighbour, which would select that pair.
void TPairListModel::DeleteSelected() {
  beginResetModel();
  pairs_.DeleteSelected();
  endResetModel();
}

void TPairListModel::Clear() {
  beginResetModel();
  pairs_.Clear();
  endResetModel();
}

TReplaceColumnModel::TReplaceColumnModel(TPairListModel* pairs) : QIdentityProxyModel(pairs) {
  setSourceModel(pairs);
}

QVariant TReplaceColumnModel::data(const QModelIndex& index, int role) const {
  // Only the display role is redirected, so every other role reaches the source unchanged.
  return QIdentityProxyModel::data(index, role == Qt::DisplayRole ? TPairListModel::kReplaceRole : role);
}
