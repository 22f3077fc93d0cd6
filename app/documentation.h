#pragma once

#include <QString>

/// Where "QK.rtf" lies: beside the executable in `programDirectory` (the
/// build tree), else in ../share/do-zaridev from there (an installed
/// program), else in do-zaridev/ of the XDG data folders. When none has it,
/// the path beside the executable, whose open error then names it.
QString FindDocumentation(const QString& programDirectory);

/// The folder of the running executable, without the application object.
QString ProgramDirectory();
