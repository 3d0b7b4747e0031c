// Program entry: the main window and the register window, created in that order.
#include <QApplication>

#include "Unit1.h"
#include "Unit2.h"
#include "message_boxes.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QString::fromUtf8(zolt::kApplicationTitle));

    TForm1 Form1;
    TForm2 Form2(Form1);
    Form1.show();
    return app.exec();
}
