/*
 * Builds the German texts TFileError carries, each placing the path, unchanged, inside a fixed
 * sentence.
 */
#include "file_error.h"

// A path holding quotes or line breaks shows up as it is, since nothing here escapes or shortens
// it.
std::string CreationError(const std::string& path) { return "Datei " + path + " kann nicht erstellt werden"; }

std::string OpenError(const std::string& path) { return "Datei " + path + " kann nicht geöffnet werden"; }

std::string ChangedError(const std::string& path) {
  return "Datei " + path + " wurde während der Bearbeitung geändert";
}

std::string InUseError(const std::string& path) {
  return "Datei " + path + " wird gerade von einem anderen Programm bearbeitet";
}

std::string OutOfMemoryText(const std::string& path) {
  return "Nicht genügend Arbeitsspeicher für Datei " + path;
}

std::string FolderFlushError(const std::string& path) {
  return "Verzeichnis " + path + " konnte nicht auf den Datenträger geschrieben werden";
}

std::string PutBackText(const std::string& path) {
  return "Datei " + path +
         " war nach einem Abbruch nur zum Teil geschrieben und hat ihren alten Inhalt zurück";
}
