#pragma once

// Text between the window and the engine: the engine's bytes are UTF-8,
// the desktop's 8-bit encoding.

#include <QString>
#include <string>

inline std::string ToEngine(const QString& text) { return text.toLocal8Bit().toStdString(); }

inline QString FromEngine(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}
