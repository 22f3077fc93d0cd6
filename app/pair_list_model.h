#pragma once

#include <QAbstractTableModel>
#include <string>

#include "pair_list.h"

/// The pairs as the two lists see them: one row per pair of the window's
/// TPairList, in its order, the search text in the first column and the
/// replacement in the second. Each list view shows one column; both share
/// one selection model, so that one selection serves both.
class TPairListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { kSearch, kReplace };

  explicit TPairListModel(TPairList& pairs, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  /// TPairList::Add; the selection the views show stays.
  bool Add(const std::string& search, const std::string& replace);
  /// TPairList::DeleteSelected and Clear; the views show no selection
  /// afterwards, and the pair list hears of none.
  void DeleteSelected();
  void Clear();

 private:
  TPairList& pairs_;
};
