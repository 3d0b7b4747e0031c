#include "about.h"

#include <QKeyEvent>

#include "window_frame.h"
#include "ui_about.h"

namespace {

constexpr QPoint kWindowPosition(252, 143);

}  // namespace

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFormAbout>())
{
    ui->setupUi(this);
    zolt::PlaceWindow(*this, kWindowPosition, size());  // the .ui gives the outer size
    connect(ui->Button1, &QPushButton::clicked, this, &TFormAbout::Button1Click);
}

TFormAbout::~TFormAbout() = default;

// OK is the cancel button as well as the default one: Escape presses it, so the window closes
// with the same result as a click, not with QDialog's rejection.
void TFormAbout::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui->Button1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormAbout::Button1Click()
{
    done(1);  // the OK result
}
