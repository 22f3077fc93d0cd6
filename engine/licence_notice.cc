/*
 * Returns one fixed German licence notice, built from adjacent string literals that the compiler
 * joins into one text.
 */
#include "licence_notice.h"

std::string LicenceNotice() {
  return "Copyright (C) 2026 Musterfirma GmbH\n"
         "Lizenz GPLv3+: GNU General Public License, Version 3 oder jede spätere\n"
         "<https://www.gnu.org/licenses/gpl-3.0.html>, auf Debian-Systemen in\n"
         "/usr/share/common-licenses/GPL-3.\n"
         "Dies ist freie Software: Sie dürfen sie verändern und weitergeben.\n"
         "Es gibt KEINE GEWÄHRLEISTUNG, soweit das Gesetz es zulässt.\n";
}
