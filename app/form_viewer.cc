/*
 * Shows one file of a selection read-only in a fixed-font, non-wrapping text box inside a reusable
 * window-modal dialog. ShowFile reads the file's bytes, decodes them to UTF-8, cuts them at the
 * first NUL, checks them against kCapacity and turns every line end into one break through
 * ViewText before running the dialog; afterwards the text is cleared. resizeEvent keeps the file
 * group filling the window above a 49-pixel button strip.
 */
#include "form_viewer.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <stdexcept>

#include "engine_text.h"
#include "file_bytes.h"
#include "run_safety.h"
#include "text_encoding.h"
#include "window_look.h"

TFormViewer::TFormViewer(QWidget* parent) : QDialog(parent) {
  setFont(DesignFont());
  setWindowTitle(QStringLiteral("Datei-Viewer"));
  // Modal to the main window only: the tray icon stays live meanwhile.
  setWindowModality(Qt::WindowModal);
  gbFile = new QGroupBox(this);
  gbFile->setObjectName("gbFile");
  mFile = new QPlainTextEdit(gbFile);
  mFile->setObjectName("mFile");
  mFile->setGeometry(8, 15, 673, 426);
  mFile->setReadOnly(true);
  mFile->setLineWrapMode(QPlainTextEdit::NoWrap);
  mFile->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mFile->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont courier(QStringLiteral("Courier New"));
  courier.setStyleHint(QFont::Monospace);
  courier.setFamilies(
      {QStringLiteral("Courier New"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
  courier.setPixelSize(11);
  mFile->setFont(courier);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  BitBtn1 = new QPushButton(QStringLiteral("S&chließen"), GroupBox1);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(296, 16, 89, 25);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  resize(690, 505);
}

void TFormViewer::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The file's group grows with the window; the button group keeps to the
  // bottom edge.
  gbFile->setGeometry(0, 0, width() - 1, height() - 56);
  // At the initial 690 by 505 size the file group is 689 by 449 and the button strip starts at y
  // 456, seven pixels below it.
  GroupBox1->setGeometry(0, height() - 49, width() - 1, 49);
}

bool TFormViewer::CentreOnOwner() {
  QWidget* owner = parentWidget();
  // Without an owner there is nothing to centre on, which counts as success.
  return !owner || PlaceFrameCentredOn(this, owner->frameGeometry().center());
}

QString TFormViewer::ViewText(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      text += '\n';
      // CR LF gives one break because the LF after a CR is skipped: "a\r\nb\rc\nd" becomes
      // "a\nb\nc\nd".
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text += bytes[i];
    }
  }
  return FromEngine(text);
}

void TFormViewer::ShowFile(const TFileSelection& selection, TUiPort& ui) {
  TBusyScope busy(ui);
  const int index = selection.SelectedIndex();
  // A negative or out-of-range index leaves the viewer unshown.
  if (index < 0 || index >= selection.Count()) return;
  gbFile->setTitle(QString::fromLocal8Bit(selection.Name(index)));
  const std::string path = selection.FilePath(index);
  ForFile(path, [&] {
    const std::string bytes = ReadFileBytes(path);
    // UTF-16 text is shown decoded; any other file up to its first NUL, in
    // UTF-8 where its bytes are UTF-8, else as Windows-1252.
    const TTextKind kind = Utf16Kind(bytes);
    std::string decoded =
        kind == TTextKind::k8Bit ? bytes.substr(0, bytes.find('\0')) : Utf16ToUtf8(bytes, kind);
    if (kind == TTextKind::k8Bit && !IsUtf8(decoded)) decoded = Windows1252ToUtf8(decoded);
    // Cut again at the first NUL because the UTF-16 branch is not cut before decoding.
    const std::string_view text = std::string_view(decoded).substr(0, decoded.find('\0'));
    // The limit is 16 << 20, that is 16777216 bytes of decoded UTF-8.
    if (text.size() > kCapacity) throw std::runtime_error("Text überschreitet Memo-Kapazität");
    mFile->setPlainText(ViewText(text));
  });

  // Busy is switched off only while the dialog runs and switched on again after it, before busy
  // goes out of scope.
  ui.SetBusy(false);  // the normal pointer while the viewer is open
  CentreOnOwner();
  if (QWidget* owner = parentWidget()) KeepPlacing(this, [owner] { return owner->frameGeometry().center(); });
  exec();
  ui.SetBusy(true);
  mFile->clear();
}
