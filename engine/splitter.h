#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "file_selection.h"
#include "run_disk.h"
#include "ui_port.h"

/// The runtime's integer rule: leading blanks, one optional sign, decimal
/// digits; or, with no sign, a hexadecimal number after "$", "x" or "0x".
/// Empty text, other characters (a trailing blank too) and values outside
/// the signed 32-bit range give no value; so does a hexadecimal number
/// above 0x7FFFFFFF.
std::optional<int32_t> StrToInt(std::string_view text);

/// Cuts every ticked file into pieces of `linesPerFileText` lines (one line
/// per piece for 0 or less), named "<number>_<name>" beside it, and deletes
/// each source afterwards while the delete option is on. Errors of the
/// text-file operations leave it: pieces written so far stay, the current
/// source is not deleted.
void SplitFiles(const TFileSelection& selection, const std::string& linesPerFileText, TUiPort& ui);

/// The splitter for front ends that want more.
struct TSplitOptions {
  /// Each piece's lines keep their own line ends (TLines::KeepLineEnds).
  bool keepLineEnds = false;
  /// When set, a file that fails (TFileError) does not stop the split: it
  /// is reported here with its error, the split goes on with the next file,
  /// and the closing message is not shown when any failed.
  std::function<void(const std::string& name, const std::string& error)> onFailed;
  /// When set, a source that could not be deleted is told here (with the
  /// error's text) rather than named in the closing message.
  std::function<void(const std::string& name, const std::string& error)> onNotDeleted;
  /// A file that stands under a piece's name, or appears there during the
  /// split, is kept and that piece fails (the window replaces it).
  bool keepExisting = false;
  /// The disk the split writes to, and its write groups' size.
  TRunDisk on;
};
void SplitFiles(const TFileSelection& selection, const std::string& linesPerFileText, TUiPort& ui,
                const TSplitOptions& options);
