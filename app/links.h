#pragma once

#include <QString>
#include <functional>
#include <string>

/// The maker's data shown on the information panel and in the about box.
namespace Maker {
inline const QString Name = QStringLiteral("Musterfirma");
inline const QString Kind = QStringLiteral("GmbH");
inline const QString Street = QStringLiteral("Musterstraße 1");
inline const QString Town = QStringLiteral("12345 Musterstadt");
inline const QString Fax = QStringLiteral("01234 567890");
inline const QString Web = QStringLiteral("www.example.com");
inline const QString Mail = QStringLiteral("info@example.com");
}  // namespace Maker

/// Starts a program the way RunProgram does, without waiting: `program`
/// and `parameters` as RunProgram takes them.
using TProgramStarter = std::function<void(const std::string& program, const std::string& parameters)>;

/// Opens the maker's web page in the desktop's browser (xdg-open), without
/// waiting for it, with the hourglass pointer while it is started.
void OpenMakerWebPage();

/// Hands a "mailto:" URL, exactly as given, to the desktop's mail program
/// (xdg-open), without waiting.
void OpenMailUrl(const QString& url);

/// Replaces how the links start programs (tests record instead).
void SetProgramStarter(TProgramStarter starter);
