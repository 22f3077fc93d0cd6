#pragma once

// Reading files as lines and writing lines into files.

#include <string>

#include "file_error.h"
#include "text_lines.h"

class TDisk;

/// Reads the whole file as lines; valid UTF-16 with its mark is decoded, and
/// bytes holding a NUL make a binary list. Takes a shared
/// advisory lock for the read: a file that another process holds
/// write-locked cannot be read. Throws TFileError("Datei <path> kann nicht
/// geöffnet werden"), or the out-of-memory error.
TLines ReadLines(const std::string& path);
/// The same from `disk` (a run's).
TLines ReadLines(const std::string& path, TDisk& disk);

/// Writes every line followed by CR LF, replacing the file as a whole: on
/// any failure the old file stays as it was. Throws
/// TFileError("Datei <path> kann nicht erstellt werden").
void WriteLines(const std::string& path, const TLines& lines);

/// WriteLines back over the file that `lines` were read from: when another
/// program has changed, replaced or removed it since, its version is kept,
/// nothing is written, and TFileError("Datei <path> wurde während der
/// Bearbeitung geändert") is thrown.
void RewriteLines(const std::string& path, const TLines& lines);

/// Throws the changed error of RewriteLines when the file at `path` is no
/// longer the one `lines` were read from.
void CheckUnchanged(const std::string& path, const TLines& lines);

/// WriteLines of a copy `name` in the open folder `folder` (made, named
/// and flushed through the descriptor; its messages say `shown`) that replaces whatever stands under
/// that name (a symbolic link or hard link is replaced, never written
/// through, a read-only copy is replaced too). It gets the permission bits
/// `mode` and, where this process may, the owner, group and extended
/// attributes (ACL) of `source`, the file `lines` were read from; it is
/// named only while `source` is still the version read, else the changed
/// error of `source` is thrown and an earlier copy stays. The folder is
/// flushed at once.
void WriteCopy(int folder, const std::string& name, const TLines& lines, unsigned mode,
               const std::string& source, const std::string& shown);
