// The zalMora program.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("zalMora");
  QMainWindow window;
  window.setWindowTitle("zalMora");
  window.resize(800, 600);
  window.show();
  return app.exec();
}
