// The About window: the board's picture, the product name and "Version 2.0". Created hidden at
// start-up and shown modally from Help, About; OK (also Enter and Escape) closes it with the
// result 1. A running program goes on behind it, as behind every modal window.
//
//     FormAbout->exec();
#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class TFormAbout;
}

class TFormAbout : public QDialog {
    Q_OBJECT

public:
    explicit TFormAbout(QWidget* parent = nullptr);
    ~TFormAbout() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Button1Click();

    std::unique_ptr<Ui::TFormAbout> ui;
};
