#include "Unit3.h"

#include "ui_Unit3.h"

TForm_Help::TForm_Help(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm_Help>())
{
    ui->setupUi(this);
    move(200, 108);  // the form's own place on the screen; the window manager may still choose
    connect(ui->btn_Close, &QPushButton::clicked, this, &TForm_Help::btn_CloseClick);
}

TForm_Help::~TForm_Help() = default;

void TForm_Help::btn_CloseClick() { close(); }
