#pragma once

#include <QAbstractListModel>
#include <QIdentityProxyModel>
#include <string>

#include "pair_list.h"

/// The pairs as the search list sees them: one row per pair of the window's
/// TPairList, in its order, with the search text to show and the
/// replacement under kReplaceRole. One column only, so that a screen reader
/// hears each list's own N items.
class TPairListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kReplaceRole = Qt::UserRole + 1;

  explicit TPairListModel(TPairList& pairs, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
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

/// The same rows as the replacement list sees them: the replacement texts.
class TReplaceColumnModel : public QIdentityProxyModel {
  Q_OBJECT

 public:
  explicit TReplaceColumnModel(TPairListModel* pairs);
  QVariant data(const QModelIndex& index, int role) const override;
};
