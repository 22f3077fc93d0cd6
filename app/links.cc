/*
 * Opens the maker's web page or a mail URL by handing xdg-open and a parameter string to a
 * replaceable starter, which by default calls RunProgram.
 */
#include "links.h"

#include <QScopeGuard>

#include "run_program.h"
#include "window_look.h"

namespace {

// A function-local static built on first use, so SetProgramStarter and both links share one
// starter.
TProgramStarter& Starter() {
  static TProgramStarter starter = [](const std::string& program, const std::string& parameters) {
    RunProgram(program, parameters, "", 0, "", false, false);
  };
  return starter;
}

}  // namespace

void SetProgramStarter(TProgramStarter starter) { Starter() = std::move(starter); }

void OpenMakerWebPage() {
  SetApplicationCursor(Qt::WaitCursor);
  // The guard restores the default pointer on every exit, also when the starter throws.
  const auto restore = qScopeGuard(SetDefaultApplicationCursor);
  // Appended rather than "..." + text: GCC 12 sees a false overlap there.
  std::string address = " https://";
  address += Maker::Web.toStdString();
  Starter()("xdg-open", address);
}

void OpenMailUrl(const QString& url) {
  std::string address = " ";
  address += url.toStdString();
  Starter()("xdg-open", address);
}
