/*
 * Looks for the RTF documentation in three places in turn and returns the first that exists;
 * ProgramDirectory reads the executable's location through the Linux /proc/self/exe link.
 */
#include "documentation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString FindDocumentation(const QString& programDirectory) {
  const QString beside = QDir(programDirectory).filePath(QStringLiteral("QK.rtf"));
  if (QFileInfo(beside).isFile()) return beside;
  const QString installed =
      QDir::cleanPath(QDir(programDirectory).filePath(QStringLiteral("../share/do-zaridev/QK.rtf")));
  if (QFileInfo(installed).isFile()) return installed;
  const QString shared =
      QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("do-zaridev/QK.rtf"));
  // locate returns an empty string when no data folder has the file.
  return shared.isEmpty() ? beside : shared;
}

QString ProgramDirectory() {
  // The link's target is the executable's absolute path, and absolutePath turns it into the
  // folder.
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}
