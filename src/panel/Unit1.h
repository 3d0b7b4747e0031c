// The main window of the simulator: the front panel of the ZOLT I.
//
// TForm1 owns the one MachineState of the program and carries the display (three seven-segment
// fields), the keypad monitor, the Reset button, the run timer Timer_Run and the eight port A
// lights. A program runs exactly while Timer_Run is enabled: every 20 ms tick executes one
// instruction, stops the run again if a single step was requested, then emits RegistersChanged
// (the register window refreshes, also while it is hidden) and recolours the lights. The window
// definition, its frame and menus included, is Unit1.ui; every control's objectName is its name
// there.
//
// Public entry points, all on the user-interface thread:
//   Machine()           the machine state, read and written directly by every window
//   ResetMicro()        the panel reset: reset look, keypad flags, S = $01FF, the run stopped
//   RequestSingleStep() the register window's Single Step: the next tick executes one
//                       instruction and stops the run timer
//   SetRegisterWindow() the window that Show Registers opens modally
//   MemoryMode(), GoArmed(), SingleStepPending() and their setters: the panel flags (0 or 1),
//                       kept as the property "Tag" of btn_P, btn_G and Timer_Run (a declared
//                       one there, as the tick reads it)
//   MenuOpen() ... btn_Help(), Timer_Run(): the menu actions, the Help button and the run
//                       timer, typed, for the application to connect its commands to and for
//                       tests to watch; the panel connects none of the actions or btn_Help itself
//   btn_G()             the G key, which the application presses as the student does to start
//                       a program it has just loaded
//
//     TForm1 form1;          // power-on and panel reset
//     TForm2 form2(form1);   // the register window, which form1 then refreshes and shows
//     form1.show();
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "machine_state.h"

class QAction;
class QDialog;
class QPushButton;
class QTimer;

namespace Ui {
class TForm1;
}

namespace zolt {
class Lamp;
class TagTimer;
}  // namespace zolt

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

    // Raises the single-step request and lets the run timer tick once more.
    void RequestSingleStep();
    // The register window, shown modally by Show Registers; it may be deleted before this window.
    void SetRegisterWindow(QDialog& window) { m_registerWindow = &window; }

    QAction* MenuOpen() const;
    QAction* MenuSave() const;
    QAction* MenuExit() const;
    QAction* MenuHelpAbout() const;
    QAction* Menu1Help() const;
    QPushButton* btn_Help() const;
    QPushButton* btn_G() const;
    QTimer* Timer_Run() const;

signals:
    // Emitted at every tick, after its instruction and its single-step stop and before the
    // lights; a direct connection refreshes the register window within the tick.
    void RegistersChanged();

private:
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
    void StoreAndStep(int step);
    // The address field read as "$" and its text; when that fails, shows the error box and
    // returns no value.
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
    zolt::TagTimer* m_timerRun;
    std::array<zolt::Lamp*, 8> m_lights{};
    QPointer<QDialog> m_registerWindow;
};
