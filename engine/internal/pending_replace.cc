#include "pending_replace.h"

#include "file_error.h"

std::string WriteErrorText(TWriteResult result, const std::string& shown, const TSourceFile* source) {
  switch (result) {
    case TWriteResult::kWritten:
      return {};
    case TWriteResult::kChanged:
      return ChangedError(shown);
    case TWriteResult::kFailed:
      return CreationError(shown);
    case TWriteResult::kNotWritable:  // in the window's words: it cannot be made anew
      return CreationError(shown);
    case TWriteResult::kInUse:
      return InUseError(shown);
    case TWriteResult::kSourceChanged:
      return ChangedError(source ? source->path : shown);
    case TWriteResult::kHalfWritten:
      return CreationError(shown) +
             "; ihr alter Inhalt wird beim nächsten Lauf in ihrem Verzeichnis zurückgeschrieben";
  }
  return CreationError(shown);
}

void ThrowFor(TWriteResult result, const std::string& shown, const TSourceFile* source) {
  if (result == TWriteResult::kNotWritable) {
    throw TFileError(WriteErrorText(result, shown, source), TFileErrorKind::kNotWritable, shown);
  }
  if (result != TWriteResult::kWritten) throw TFileError(WriteErrorText(result, shown, source));
}
