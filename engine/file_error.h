#pragma once

// The error of the file operations, and every German text it carries.

#include <stdexcept>
#include <string>

/// What an error of a file says beyond its text, for a front end that
/// words it in its own way.
enum class TFileErrorKind {
  kOther,
  kNotWritable,  // the file stands, and this user may not write it (or the file system is read-only)
};

/// The error of the text-file operations; what() is the German text shown
/// to the user (by the window as it stands).
class TFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  TFileError(const std::string& text, TFileErrorKind kind, std::string path)
      : std::runtime_error(text), kind_(kind), path_(std::move(path)) {}
  TFileErrorKind Kind() const { return kind_; }
  /// The file it is about, where Kind() says more than kOther.
  const std::string& Path() const { return path_; }

 private:
  TFileErrorKind kind_ = TFileErrorKind::kOther;
  std::string path_;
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
/// "Datei <path> war nach einem Abbruch nur zum Teil geschrieben und hat
/// ihren alten Inhalt zurück": a rollback copy was put back.
std::string PutBackText(const std::string& path);
/// "Nicht genügend Arbeitsspeicher für Datei <path>".
std::string OutOfMemoryText(const std::string& path);
