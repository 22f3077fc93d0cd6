#pragma once

#include <QAbstractItemView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "edit_btn.h"
#include "file_list_model.h"
#include "form_main.h"
#include "temp_dir.h"

/// The main window shown on a fresh temporary folder, and the steps the
/// window tests take on it. A test class derives from it and calls Open in
/// its init() and Close in its cleanup().
class TWindowFixture : public QObject {
 protected:
  std::unique_ptr<TFormMain> form;
  std::unique_ptr<TTempDir> dir;

  void Open() {
    dir = std::make_unique<TTempDir>();
    ShowForm();
  }
  void Close() {
    form.reset();
    dir.reset();
  }
  void ShowForm() {
    form = std::make_unique<TFormMain>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }
  /// Writes the files and lists the folder in the window.
  void UseDirectory(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) dir->Write(name, bytes);
    form->ePath->setText(QString::fromStdString(dir->Path()));
    QTest::mouseClick(form->sbRefresh, Qt::LeftButton);
  }
  void Tick(int row) {
    form->clbFilesModel->setData(form->clbFilesModel->index(row), Qt::Checked, Qt::CheckStateRole);
  }
  void AddPair(const QString& search, const QString& replace) {
    form->eSearch->setText(search);
    form->eReplace->setText(replace);
    QTest::mouseClick(form->btAdd, Qt::LeftButton);
  }
  /// A list view's rows, and a row made current as a click does.
  static int Rows(const QListView* view) { return view->model()->rowCount(); }
  static void SelectRow(QListView* view, int row) {
    view->setCurrentIndex(view->model()->index(row, view->modelColumn()));
  }
};
