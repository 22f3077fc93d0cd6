// Window benchmark, offscreen: a replace run of a file of 5,000,000 lines
// through the real window against the same run with a port that does
// nothing; and listing plus first paint of a folder of 100,000 files against
// the engine's Refresh alone. Prints both ratios. With --run, one whole
// replace run through the window (for hyperfine, against zaridev).
//
//   window_bench DATA_DIR [REPEAT]
//   window_bench --run DIR FILTER SEARCH REPLACE
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "edit_btn.h"
#include "form_main.h"
#include "quiet_port.h"
#include "replace_run.h"

namespace {

// The real window, but its message boxes answer themselves: the run is
// measured, not a person reading the box.
class TBenchForm : public TFormMain {
 public:
  TAnswer AskYesNo(const std::string&) override { return TAnswer::Yes; }
  void ShowInfo(const std::string&) override {}
};

void Prepare(const std::string& source, const std::string& work) {
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  std::filesystem::copy_file(source, work + "/lines.txt");
}

// One replace run through the shown window, as a user starts it: the folder
// listed, every file ticked, one pair.
int RunThroughWindow(char* argv[]) {
  TBenchForm form;
  form.FirstShow = false;
  form.show();
  form.ePath->setText(QString::fromLocal8Bit(argv[2]));
  form.eFileType->setText(QString::fromLocal8Bit(argv[3]));
  form.sbRefreshClick();
  form.Selection().CheckAll();
  form.Pairs().Add(argv[4], argv[5]);
  ReplaceInFiles(form.Selection(), form.Pairs(), form);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 6 && std::string(argv[1]) == "--run") return RunThroughWindow(argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR [REPEAT]\n", argv[0]);
    return 2;
  }
  const std::string data = argv[1];
  const int repeat = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string lines = data + "/lines.txt";
  const std::string work = data + "/work/window";
  const std::string many = data + "/many";

  if (!std::filesystem::exists(many)) {
    std::filesystem::create_directories(many);
    for (int i = 0; i < 100000; ++i) {
      std::ofstream(many + "/datei_" + std::to_string(i * 7919 % 100000) + ".txt") << "x\n";
    }
  }

  TBenchForm form;
  form.FirstShow = false;  // no start-up work (splash, documentation) in a benchmark
  form.show();
  QTest::qWait(50);

  // Replace run: the window as the port, against a port that does nothing.
  double windowBest = 1e9, quietBest = 1e9;
  for (int r = 0; r < repeat; ++r) {
    Prepare(lines, work);
    form.ePath->setText(QString::fromStdString(work));
    form.sbRefreshClick();
    form.Selection().CheckAll();
    while (form.Pairs().Count() > 0) form.Pairs().Clear();
    form.Pairs().Add("needle", "pinned");
    QElapsedTimer timer;
    timer.start();
    ReplaceInFiles(form.Selection(), form.Pairs(), form);
    windowBest = std::min(windowBest, timer.nsecsElapsed() / 1e9);

    Prepare(lines, work);
    TQuietPort quiet;
    TFileSelection selection(quiet);
    selection.DirectoryText = work;
    selection.Refresh();
    selection.CheckAll();
    TPairList pairs;
    pairs.Add("needle", "pinned");
    timer.restart();
    ReplaceInFiles(selection, pairs, quiet);
    quietBest = std::min(quietBest, timer.nsecsElapsed() / 1e9);
  }
  std::printf("  replace run, 5,000,000 lines: window %.3f s / quiet port %.3f s = %.3f  (target <= 1.1)\n",
              windowBest, quietBest, windowBest / quietBest);

  // Listing 100,000 files and painting the list, against Refresh alone.
  double listBest = 1e9, refreshBest = 1e9;
  for (int r = 0; r < repeat; ++r) {
    form.ePath->setText(QString::fromStdString(many));
    QElapsedTimer timer;
    timer.start();
    form.sbRefreshClick();
    form.clbFiles->viewport()->repaint();
    listBest = std::min(listBest, timer.nsecsElapsed() / 1e9);

    TQuietPort quiet;
    TFileSelection selection(quiet);
    selection.DirectoryText = many;
    timer.restart();
    selection.Refresh();
    refreshBest = std::min(refreshBest, timer.nsecsElapsed() / 1e9);
  }
  std::printf(
      "  refresh + first paint, 100,000 files: window %.3f s / Refresh %.3f s = %.3f  (target <= 1.5, < 1 "
      "s)\n",
      listBest, refreshBest, listBest / refreshBest);
  std::filesystem::remove_all(work);
  return 0;
}
