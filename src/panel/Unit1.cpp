/*
 * Drives the keypad monitor window of a simulated board. Hex digit keys fill the address and data
 * fields; P, + and − store bytes into the machine's memory and move the program address; G sets
 * the go address and starts a 20 ms timer that executes one instruction per tick. The mode state
 * lives in integer Tag properties: memory mode on the P key, the armed go on the G key and a
 * pending single step on the timer. The mode letter in the first field decides what a digit
 * updates. Each tick also refreshes the registers and the eight port A lamps.
 */
#include "Unit1.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "board.h"
#include "focus_ring_style.h"
#include "fonts.h"
#include "hex_field.h"
#include "lamp.h"
#include "message_boxes.h"
#include "tag_timer.h"
#include "window_frame.h"
#include "ui_Unit1.h"

namespace {

constexpr QPoint kWindowPosition(191, 111);
constexpr int kTickMilliseconds = 20;
// The dynamic property holding each Tag; an unset one reads as 0, as QVariant::toInt gives for an
// invalid variant.
constexpr char kTag[] = "Tag";

// The three display texts of the reset look.
const QString kResetMode = QStringLiteral(".");
const QString kResetAddress = QStringLiteral("....");
const QString kResetData = QStringLiteral("..");

int TagOf(const QObject* object) { return object->property(kTag).toInt(); }

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), m_machine(std::make_unique<zolt::MachineState>())
{
    zolt::UseStandInFonts();  // before the window definition asks for its faces
    ui->setupUi(this);
    zolt::PlaceWindow(*this, kWindowPosition, size());  // a form's .ui geometry sets only its size

    // Parented to the window, which deletes it; it must exist before FormCreate, since ResetMicro
    // stops it.
    m_timerRun = new zolt::TagTimer(this);
    m_timerRun->setObjectName(QStringLiteral("Timer_Run"));
    m_timerRun->setInterval(kTickMilliseconds);
    m_timerRun->setTimerType(Qt::PreciseTimer);  // keeps the 20 ms cadence; a late tick is not made up
    connect(m_timerRun, &QTimer::timeout, this, &TForm1::Timer_RunTimer);

    // Lamp i shows bit i of port A, in the order SetPortA walks them.
    m_lights = {ui->shape_PA0, ui->shape_PA1, ui->shape_PA2, ui->shape_PA3,
                ui->shape_PA4, ui->shape_PA5, ui->shape_PA6, ui->shape_PA7};

    const std::array<QPushButton*, 16> digitKeys = {ui->btn_0, ui->btn_1, ui->btn_2, ui->btn_3, ui->btn_4, ui->btn_5,
                                                    ui->btn_6, ui->btn_7, ui->btn_8, ui->btn_9, ui->btn_A, ui->btn_B,
                                                    ui->btn_C, ui->btn_D, ui->btn_E, ui->btn_F};
    const QString digits = QStringLiteral("0123456789ABCDEF");
    // Key i sends digits[i], so btn_A types 'A'.
    for (std::size_t i = 0; i < digitKeys.size(); ++i) {
        const QChar digit = digits[qsizetype(i)];
        connect(digitKeys[i], &QPushButton::clicked, this, [this, digit] { NumberButton(digit); });
    }
    // The keypad's captions take the desktop's button text colour, not the window's red; the
    // focused key wears a ring that can be seen.
    auto* keyStyle = new zolt::FocusRingStyle(this);
    // Every button in the keypad panel is restyled, not only the sixteen digit keys.
    for (QPushButton* key : ui->pnl_keyboard->findChildren<QPushButton*>()) {
        QPalette keyPalette = key->palette();
        keyPalette.setColor(QPalette::ButtonText, QApplication::palette(key).color(QPalette::ButtonText));
        key->setPalette(keyPalette);
        key->setStyle(keyStyle);
    }
    connect(ui->btn_P, &QPushButton::clicked, this, &TForm1::btn_PClick);
    connect(ui->btn_G, &QPushButton::clicked, this, &TForm1::btn_GClick);
    connect(ui->btn_plus, &QPushButton::clicked, this, &TForm1::btn_plusClick);
    connect(ui->btn_minus, &QPushButton::clicked, this, &TForm1::btn_minusClick);
    connect(ui->btn_reset, &QPushButton::clicked, this, &TForm1::btn_resetClick);
    connect(ui->btn_ShowRegisters, &QPushButton::clicked, this, &TForm1::btn_ShowRegistersClick);

    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    std::mt19937 rng = zolt::ClockSeededGenerator();
    zolt::PowerOn(*m_machine, rng);
    ResetMicro();
}

// Memory mode 0 sends typed digits to the address field and 1 to the data field; GoArmed is 1
// between the first and second G press.
int TForm1::MemoryMode() const { return TagOf(ui->btn_P); }
void TForm1::SetMemoryMode(int value) { ui->btn_P->setProperty(kTag, value); }
int TForm1::GoArmed() const { return TagOf(ui->btn_G); }
void TForm1::SetGoArmed(int value) { ui->btn_G->setProperty(kTag, value); }
int TForm1::SingleStepPending() const { return m_timerRun->Tag(); }
void TForm1::SetSingleStepPending(int value) { m_timerRun->SetTag(value); }

QAction* TForm1::MenuOpen() const { return ui->MenuOpen; }
QAction* TForm1::MenuSave() const { return ui->MenuSave; }
QAction* TForm1::MenuExit() const { return ui->MenuExit; }
QAction* TForm1::MenuHelpAbout() const { return ui->MenuHelpAbout; }
QAction* TForm1::Menu1Help() const { return ui->Menu1Help; }
QPushButton* TForm1::btn_Help() const { return ui->btn_Help; }
QPushButton* TForm1::btn_G() const { return ui->btn_G; }
QTimer* TForm1::Timer_Run() const { return m_timerRun; }

// --- The keypad monitor ---------------------------------------------------------------------
// A handler whose conversion fails shows the error box and ends there, keeping what it changed
// before; the helpers that convert return false (or no value) to say so.

std::optional<std::uint16_t> TForm1::AddressFieldValue()
{
    // The address field is read as hex through the "$" prefix: "1F00" is parsed as "$1F00".
    const QString text = QStringLiteral("$") + ui->lbl_display1->text();
    const auto value = zolt::ParseHexText(text);
    if (!value) {
        zolt::ShowErrorBox(this, zolt::InvalidIntegerMessage(text));
        return std::nullopt;
    }
    // Only the low 16 bits of the parsed value are kept.
    return std::uint16_t(*value);
}

bool TForm1::StoreValue()
{
    // "$0" lets an empty data field read as 0.
    const QString text = QStringLiteral("$0") + ui->lbl_display2->text();
    const auto value = zolt::ParseHexText(text);
    if (!value) {
        zolt::ShowErrorBox(this, zolt::InvalidIntegerMessage(text));
        return false;
    }
    zolt::MachineState& m = *m_machine;
    if (m.ProgramAddress < zolt::kRomFirst)  // the ROM region refuses stores in silence
        m.Memory[m.ProgramAddress] = std::uint8_t(*value);
    return true;
}

void TForm1::DisplayUpdate()
{
    // Only memory mode 1 shows the address and the byte stored there; in mode 0 the fields keep
    // what was typed.
    if (MemoryMode() != 1)
        return;
    const zolt::MachineState& m = *m_machine;
    ui->lbl_display1->setText(zolt::HexWord(m.ProgramAddress));
    ui->lbl_display2->setText(zolt::HexByte(m.Memory[m.ProgramAddress]));
}

bool TForm1::EnterPValue()
{
    // The mode letter is set before converting, so a failed conversion still leaves "A" shown.
    ui->lbl_display0->setText(QStringLiteral("A"));
    const auto address = AddressFieldValue();
    if (!address)
        return false;
    m_machine->ProgramAddress = *address;
    SetMemoryMode(1);
    DisplayUpdate();
    return true;
}

void TForm1::NumberButton(QChar digit)
{
    // The typed digit enters at the right; a full field loses its first character.
    if (MemoryMode() == 0)
        ui->lbl_display1->setText(ui->lbl_display1->text().mid(1, 4) + digit);
    if (MemoryMode() == 1)
        ui->lbl_display2->setText(ui->lbl_display2->text().mid(1, 2) + digit);

    const QString mode = ui->lbl_display0->text();
    // Under "G" each keypress moves GoAddress and PC at once. Under "A" it moves ProgramAddress. A
    // field that fails to convert shows the error box.
    if (mode == QLatin1String("G")) {
        const auto address = AddressFieldValue();
        if (!address)
            return;
        m_machine->GoAddress = *address;
        m_machine->PC = m_machine->GoAddress;
    } else if (mode == QLatin1String("A")) {
        const auto address = AddressFieldValue();
        if (!address)
            return;
        m_machine->ProgramAddress = *address;
    }
}

void TForm1::btn_PClick()
{
    // P does nothing while a program runs.
    if (m_timerRun->isActive())
        return;
    SetGoArmed(0);
    if (ui->lbl_display0->text() == QLatin1String("G"))
        ui->lbl_display1->setText(zolt::HexWord(m_machine->ProgramAddress));
    // From the reset look this makes M store nothing.
    if (ui->lbl_display2->text() == kResetData)
        ui->lbl_display2->setText(QStringLiteral("0"));
    if (MemoryMode() != 0) {
        // A data field of exactly "0" stores nothing, whether typed or set from the reset look;
        // otherwise a failed store keeps memory mode 1.
        if (ui->lbl_display2->text() != QLatin1String("0") && !StoreValue())
            return;
        ui->lbl_display2->clear();
        ui->lbl_display1->setText(zolt::HexWord(m_machine->ProgramAddress));
        SetMemoryMode(0);
    } else if (!EnterPValue()) {
        return;
    }
    ui->lbl_display0->setText(QStringLiteral("A"));
}

void TForm1::StoreAndStep(int step)
{
    if (MemoryMode() != 1 || !StoreValue())
        return;
    // The 16-bit cast wraps: $FFFF + 1 gives $0000, and $0000 − 1 gives $FFFF.
    m_machine->ProgramAddress = std::uint16_t(m_machine->ProgramAddress + step);
    DisplayUpdate();
}

void TForm1::btn_plusClick() { StoreAndStep(+1); }
void TForm1::btn_minusClick() { StoreAndStep(-1); }

void TForm1::btn_GClick()
{
    SetMemoryMode(0);
    ui->lbl_display2->clear();  // a byte typed but not stored is dropped
    // The first G press only arms and shows the current go address; digits typed before the second
    // press change it through NumberButton.
    if (GoArmed() == 0) {
        SetGoArmed(1);
        ui->lbl_display1->setText(zolt::HexWord(m_machine->GoAddress));
        ui->lbl_display0->setText(QStringLiteral("G"));
        return;
    }
    SetGoArmed(0);
    // A failed conversion leaves the run unstarted and the go disarmed.
    const auto address = AddressFieldValue();
    if (!address)
        return;
    m_machine->GoAddress = *address;
    m_machine->PC = m_machine->GoAddress;
    ui->lbl_display0->clear();
    ui->lbl_display1->clear();
    ui->lbl_display2->clear();
    EnableTimer_Run();
}

// --- Reset, run control, lights -------------------------------------------------------------

void TForm1::ResetMicro()
{
    // The reset look leaves memory mode 1 without calling DisplayUpdate, so the dots stay until a
    // key changes them.
    ui->lbl_display0->setText(kResetMode);
    ui->lbl_display1->setText(kResetAddress);
    ui->lbl_display2->setText(kResetData);
    SetMemoryMode(1);
    SetGoArmed(0);
    m_machine->S = zolt::kStackTop;
    m_timerRun->stop();
    SetSingleStepPending(0);
}

void TForm1::btn_resetClick() { ResetMicro(); }

void TForm1::EnableTimer_Run()
{
    // start() on a running timer would restart its interval; a running program simply goes on.
    if (!m_timerRun->isActive())
        m_timerRun->start();
}

void TForm1::RequestSingleStep()
{
    // The flag makes the next tick stop the timer after its one instruction, even when a program
    // was already running.
    SetSingleStepPending(1);
    EnableTimer_Run();
}

void TForm1::btn_ShowRegistersClick()
{
    // With no register window set, the key does nothing.
    if (m_registerWindow)
        m_registerWindow->exec();
}

void TForm1::ExecuteInstruction()
{
    const zolt::BoardStep step = zolt::StepBoard(*m_machine);
    // Any outcome but Executed ends the run and shows its stop message.
    if (step.outcome == zolt::StepOutcome::Executed)
        return;
    ResetMicro();  // stops the run before the box opens
    zolt::ShowPlainMessage(this, QString::fromStdString(zolt::StopMessage(step)));
}

void TForm1::Timer_RunTimer()
{
    ExecuteInstruction();
    // When ExecuteInstruction has reset, the flag is already 0 and the timer stopped; the
    // registers and lamps are still refreshed.
    if (SingleStepPending() == 1) {
        m_timerRun->stop();
        SetSingleStepPending(0);
    }
    emit RegistersChanged();
    SetPortA();
}

void TForm1::SetPortA()
{
    const std::uint8_t port = m_machine->Memory[zolt::PORT_A];
    // Shift binds tighter than '&', so lamp i gets bit i: port $05 lights lamps 0 and 2.
    for (std::size_t i = 0; i < m_lights.size(); ++i)
        LEDOnOrOff(std::uint8_t(port >> i & 1), *m_lights[i]);
}

void TForm1::LEDOnOrOff(std::uint8_t bit, zolt::Lamp& light)
{
    // A set bit lights the lamp red; a clear bit turns it black.
    light.setFillColor(bit != 0 ? QColor(255, 0, 0) : QColor(0, 0, 0));
}
