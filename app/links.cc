#include "links.h"

#include "application.h"
#include "run_program.h"

namespace {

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
  struct TRestore {
    ~TRestore() { SetDefaultApplicationCursor(); }
  } restore;
  Starter()("xdg-open", " https://" + Maker::Web.toStdString());
}

void OpenMailUrl(const QString& url) { Starter()("xdg-open", " " + url.toStdString()); }
