// The floor for the start-up figures: what any Qt Widgets program of the main window's size costs
// on this machine. A bare QMainWindow with a menu bar (File: Open, Save, Exit; Help: Help, About),
// as many labels (11) and push buttons (23) as the simulator's main window, in the same places,
// a maroon panel where the display is (which startup_measure looks for) and a 20 ms timer, at
// rest like the simulator's. No machine, no other windows, no fonts or icons of its own.
//
//     xvfb-run -a ./build-release/bench/startup_measure PROGRAM 10 ./build-release/bench/startup_floor
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open"));
    file->addAction(QStringLiteral("&Save"));
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"));
    QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&About"));

    auto* central = new QWidget;
    window.setCentralWidget(central);
    auto panel = [central](int x, int y, int w, int h, const char* colour) {
        auto* frame = new QFrame(central);
        frame->setGeometry(x, y, w, h);
        frame->setAutoFillBackground(true);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::Window, QColor(QLatin1StringView(colour)));
        frame->setPalette(palette);
        return frame;
    };
    QFrame* display = panel(72, 32, 417, 75, "#800000");
    for (int i = 0; i < 3; ++i)
        (new QLabel(QStringLiteral(".."), display))->setGeometry(16 + 130 * i, 3, 97, 66);
    QFrame* keyboard = panel(72, 114, 417, 225, "#008000");
    for (int i = 0; i < 20; ++i)
        (new QPushButton(QString::number(i, 16).toUpper(), keyboard))
            ->setGeometry(24 + 56 * (i % 5 + (i % 5 > 0)), 24 + 48 * (i / 5), 41, 33);
    QFrame* ports = panel(8, 32, 57, 307, "#008000");
    for (int i = 0; i < 8; ++i)
        (new QLabel(QStringLiteral("PA%1").arg(i), ports))->setGeometry(8, 16 + 24 * i, 24, 16);
    for (int i = 0; i < 3; ++i)
        (new QPushButton(QStringLiteral("Button"), central))->setGeometry(224 + 96 * i, 352, 75, 25);

    QTimer timer;
    timer.setInterval(20);

    window.resize(507, 410);  // the main window's client area
    window.move(191, 111);
    window.show();
    return app.exec();
}
