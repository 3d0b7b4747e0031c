// The register window "View registers": the processor's registers and flags, and the Single Step
// button.
//
// Created once, after the main window, as a child window of it; it registers itself with that
// window, which then shows it modally from Show Registers (exec()), and refreshes its labels at
// every tick of the main window (RegistersChanged), also while it is hidden. A click on PC or S
// (name or value) copies GoAddress into PC. Single Step asks the main window for a single step:
// the next tick executes one instruction and stops the run timer.
// A screen reader hears each value label by its register's or flag's name ("A", "N flag") with the
// value as its description, and can press PC and S as a click.
//
//     TForm1 form1;
//     TForm2 form2(form1);
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>

class QLabel;
class TForm1;

namespace Ui {
class TForm2;
}

class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(TForm1& form1);
    ~TForm2() override;

    // Writes the twelve value labels from the machine state.
    void UpdateShowRegisters();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A value label and the number it shows. A refresh writes the label only when its number
    // differs: an unchanged register costs neither a new text nor a repaint.
    struct ShownValue {
        QLabel* label = nullptr;
        int number = -1;  // none yet, so the first refresh writes the label
    };

    void FormCreate();
    void FormShow();
    void ShowHex(ShownValue& value, std::uint16_t number, int digits);
    void BoolToIntStr(std::uint8_t flag, ShownValue& text);
    void btn_SingleStepClick();
    void lbl_PCClick();
    void lbl_PCcontentsClick();
    void btn_HideClick();

    std::unique_ptr<Ui::TForm2> ui;
    TForm1& m_form1;
    // The twelve value labels in the order UpdateShowRegisters writes them: A, X, Y, PC, S, then
    // the flags N, V, B, D, I, Z, C. Nothing else writes their texts.
    std::array<ShownValue, 12> m_values;
};
