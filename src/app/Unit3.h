// The help window: a short guide to the keypad, running, single stepping and the memory files,
// pointing to README.TXT for the rest. Created hidden at start-up and shown modeless beside the
// main window; Close only hides it, so the one instance lives as long as the program.
//
//     Form_Help->show();            // from the Help button and the Help, Help menu item
//     Form_Help->raise();           // brought to the front when it is open already
//     Form_Help->activateWindow();
#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class TForm_Help;
}

class TForm_Help : public QDialog {
    Q_OBJECT

public:
    explicit TForm_Help(QWidget* parent = nullptr);
    ~TForm_Help() override;

private:
    void btn_CloseClick();

    std::unique_ptr<Ui::TForm_Help> ui;
};
