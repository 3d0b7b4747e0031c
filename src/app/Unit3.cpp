/*
 * Builds the help window from its generated form, places it by its client area, and lets Close
 * simply close it.
 */
#include "Unit3.h"

#include "window_frame.h"
#include "ui_Unit3.h"

TForm_Help::TForm_Help(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm_Help>())
{
    ui->setupUi(this);
    zolt::PlaceWindowByClient(*this, QPoint(200, 108));  // the .ui gives the client area's size
    connect(ui->btn_Close, &QPushButton::clicked, this, &TForm_Help::btn_CloseClick);
}

TForm_Help::~TForm_Help() = default;

void TForm_Help::btn_CloseClick() { close(); }
