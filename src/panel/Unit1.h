// The main window of the simulator: the front panel of the ZOLT I.
//
// TForm1 owns the one MachineState of the program and carries the display (three seven-segment
// fields), the keypad monitor, the Reset button, the run timer Timer_Run and the eight port A
// lights. A program runs exactly while Timer_Run is enabled: every 20 ms tick executes one
// instruction, then refreshes the register window and the lights. The window definition, its
// frame and menus included, is Unit1.ui; every control's objectName is its name there.
//
// Public entry points, all on the user-interface thread:
//   Machine()           the machine state, read and written directly by every window
//   ResetMicro()        the panel reset: reset look, keypad flags, S = $01FF, the run stopped
//   MemoryMode(), GoArmed(), SingleStepPending() and their setters: the panel flags (0 or 1),
//                       kept as the dynamic property "Tag" of btn_P, btn_G and Timer_Run
// The menu actions (MenuOpen, MenuSave, MenuExit, MenuHelpAbout, Menu1Help) and btn_Help are
// left unconnected for the application to find by objectName; so is Timer_Run
// (findChild<QTimer*>("Timer_Run")).
//
//     TForm1 form1;          // power-on and panel reset
//     TForm2 form2(form1);   // the register window, which form1 then refreshes and shows
//     form1.show();
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "machine_state.h"

class QLabel;
class QTimer;

namespace Ui {
class TForm1;
}

namespace zolt {
class Lamp;
}

class TForm2;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    zolt::MachineState& Machine() { return *m_machine; }

    void ResetMicro();

    int MemoryMode() const;
    void SetMemoryMode(int value);
    int GoArmed() const;
    void SetGoArmed(int value);
    int SingleStepPending() const;
    void SetSingleStepPending(int value);

private:
    friend class TForm2;  // registers itself in Form2 and raises the single-step request

    void FormCreate();

    // The keypad monitor.
    void btn_PClick();
    void btn_GClick();
    void btn_plusClick();
    void btn_minusClick();
    void NumberButton(QChar digit);
    bool EnterPValue();
    void DisplayUpdate();
    bool StoreValue();
    bool StoreAndStep(int step);
    std::optional<std::uint16_t> AddressFieldValue();

    // Reset, run control, lights and the register window.
    void btn_resetClick();
    void btn_ShowRegistersClick();
    void EnableTimer_Run();
    void Timer_RunTimer();
    void ExecuteInstruction();
    void SetPortA();
    void LEDOnOrOff(std::uint8_t bit, zolt::Lamp& light);

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<zolt::MachineState> m_machine;
    QTimer* Timer_Run;
    std::array<zolt::Lamp*, 8> m_lights{};
    TForm2* Form2 = nullptr;
};
