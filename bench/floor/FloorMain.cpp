// The floor of bench/run: the least a Qt 6 desktop program with a main window
// costs on this machine. It shows an empty main window of Tarn's default size and
// waits; closing the window ends it. "/min" keeps the window hidden, as Tarn's
// "/min" switch does.
//
//   bench_floor [/min]
#include <QApplication>
#include <QMainWindow>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(900, 600);
    const bool hidden = argc > 1 && std::strcmp(argv[1], "/min") == 0;
    if (!hidden)
        window.show();
    return app.exec();
}
