#pragma once

#include <QString>
#include <QTextDocument>
#include <string_view>

/// Fills `document` with the text and formats of the RTF file at `path`.
/// Throws TFileError("Datei <path> kann nicht geöffnet werden") when the
/// file cannot be read; the document is then emptied.
void LoadRtfFile(QTextDocument& document, const QString& path);

/// The same for RTF text at hand.
void SetRtfText(QTextDocument& document, std::string_view rtf);
