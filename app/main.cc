#include <QApplication>
#include <QMainWindow>
#include <clocale>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  QApplication::setApplicationName("DO-Zaridev");
  QMainWindow window;
  window.setWindowTitle("DO-Zaridev");
  window.resize(722, 505);
  window.show();
  return app.exec();
}
