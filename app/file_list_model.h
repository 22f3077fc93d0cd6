#pragma once

#include <QAbstractListModel>

#include "file_selection.h"

/// The file list as the view sees it: the names of the window's
/// TFileSelection, in its order, each with a two-state check box that is
/// the entry's tick.
class TFileListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TFileListModel(TFileSelection& selection, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  /// After the names changed (Refresh).
  void NamesChanged();
  /// After ticks changed outside the view (CheckAll, UncheckAll).
  void TicksChanged();

 private:
  TFileSelection& selection_;
};
