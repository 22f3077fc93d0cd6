/*
 * Renders ReadRtf's paragraphs into a QTextDocument: the document is cleared, and each paragraph
 * becomes a block with every run inserted under a character format built from its flags, size and
 * colour. LoadRtfFile reads the file's bytes first and empties the document before passing on a
 * read failure.
 */
#include "rtf_view.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>

#include "file_bytes.h"
#include "rtf_reader.h"

void SetRtfText(QTextDocument& document, std::string_view rtf) {
  document.clear();
  QTextCursor cursor(&document);
  bool first = true;
  for (const TRtfParagraph& paragraph : ReadRtf(rtf)) {
    // The first paragraph uses the cleared document's existing block; each later paragraph starts
    // a new one.
    if (!first) cursor.insertBlock();
    first = false;
    for (const TRtfRun& run : paragraph.runs) {
      QTextCharFormat format;
      format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
      format.setFontItalic(run.italic);
      format.setFontUnderline(run.underline);
      // Half points become points, so 21 gives 10.5.
      if (run.halfPoints > 0) format.setFontPointSize(run.halfPoints / 2.0);
      // "& 255" keeps each component within 0 to 255, so 256 becomes 0.
      if (run.hasColor) format.setForeground(QColor(run.red & 255, run.green & 255, run.blue & 255));
      cursor.insertText(QString::fromUtf8(run.text.data(), static_cast<qsizetype>(run.text.size())), format);
    }
  }
}

void LoadRtfFile(QTextDocument& document, const QString& path) {
  std::string bytes;
  try {
    bytes = ReadFileBytes(path.toLocal8Bit().toStdString());
  } catch (...) {
    document.clear();
    throw;
  }
  SetRtfText(document, bytes);
}
