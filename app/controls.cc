/*
 * Creates each control as a named child of its window at fixed coordinates; labels size themselves
 * to their text. Link labels install the accessible items first, so that screen readers query them
 * as links. A focus filter, owned by its view, keeps a view's current index set only while the
 * view has the focus, restoring it on return.
 */
#include "controls.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "accessible_items.h"
#include "link_label.h"
#include "window_look.h"

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption, int x, int y, int w, int h) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  box->setGeometry(x, y, w, h);
  return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

QLabel* MakeLinkLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  // The factory has to be in place before the label exists, so that the first query already yields
  // the link interface.
  InstallAccessibleItems();
  auto* label = new TLinkLabel(text, parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  MakeLink(label);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setGeometry(x, y, w, h);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                        int h) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(x, y, w, h);
  button->setAutoDefault(false);
  return button;
}

int SelectedRow(const QAbstractItemView* view) {
  const QModelIndexList rows = view->selectionModel()->selectedIndexes();
  // Only the first selected index is read; with several selected cells, that is the first one in
  // the list.
  return rows.isEmpty() ? -1 : rows.first().row();
}

namespace {

class TCurrentItemKeeper : public QObject {
 public:
  // The view is the filter's parent, so the filter is deleted together with the view.
  explicit TCurrentItemKeeper(QAbstractItemView* view) : QObject(view), view_(view) {}

  bool eventFilter(QObject*, QEvent* event) override {
    QItemSelectionModel* selection = view_->selectionModel();
    if (!selection) return false;
    if (event->type() == QEvent::FocusOut && selection->currentIndex().isValid()) {
      // The index is persistent, so it follows row moves and becomes invalid if its row is
      // removed.
      aside_ = selection->currentIndex();
      // Blocking signals keeps the change of current index from reaching anything connected to the
      // selection model.
      const QSignalBlocker quiet(selection);
      selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else if (event->type() == QEvent::FocusIn && !selection->currentIndex().isValid()) {
      const int row = SelectedRow(view_);
      // The selected row wins, in column 0; otherwise the row that was put aside comes back; if
      // neither is valid, the current index stays unset.
      const QModelIndex back = row >= 0 ? view_->model()->index(row, 0) : QModelIndex(aside_);
      if (!back.isValid()) return false;
      const QSignalBlocker quiet(selection);
      selection->setCurrentIndex(back, QItemSelectionModel::NoUpdate);
    }
    // The filter never consumes an event, so the view handles its own focus changes as usual.
    return false;
  }

 private:
  QAbstractItemView* view_;
  QPersistentModelIndex aside_;
};

}  // namespace

void KeepCurrentItemWithFocus(QAbstractItemView* view) {
  view->installEventFilter(new TCurrentItemKeeper(view));
}
