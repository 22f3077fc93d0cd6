#pragma once

// The error of the file operations, and every German text it carries.

#include <stdexcept>
#include <string>

/// The error of the text-file operations; what() is the German text shown
/// to the user.
class TFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// "Datei <path> kann nicht erstellt werden".
std::string CreationError(const std::string& path);
/// "Datei <path> kann nicht geöffnet werden".
std::string OpenError(const std::string& path);
/// "Datei <path> wurde während der Bearbeitung geändert".
std::string ChangedError(const std::string& path);
/// "Datei <path> wird gerade von einem anderen Programm bearbeitet": it
/// holds the file locked.
std::string InUseError(const std::string& path);
/// "Verzeichnis <path> konnte nicht auf den Datenträger geschrieben werden":
/// the flush of its names failed.
std::string FolderFlushError(const std::string& path);
/// "Nicht genügend Arbeitsspeicher für Datei <path>".
std::string OutOfMemoryText(const std::string& path);
