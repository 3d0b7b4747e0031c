#include "Unit2.h"

#include <QMouseEvent>

#include "Unit1.h"
#include "hex_field.h"
#include "spoken_label.h"
#include "window_frame.h"
#include "ui_Unit2.h"

namespace {

constexpr QPoint kWindowPosition(200, 112);

// A label counts as clicked when the left button is released over it, as a button does.
bool IsClick(const QObject* watched, const QEvent* event)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const auto* label = static_cast<const QWidget*>(watched);
    return mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint());
}

// Widens a value label, once, to its widest possible text, so "C6" is never clipped to the width
// laid out for "00" whatever face stands in, and no tick has to measure text again.
void FitWidestHex(QLabel& label, int digits)
{
    const QFontMetrics metrics(label.font());
    int widest = 0;
    for (const QChar digit : QStringLiteral("0123456789ABCDEF"))
        widest = qMax(widest, metrics.horizontalAdvance(digit));
    label.resize(qMax(label.width(), widest * digits + 1), label.height());
}

}  // namespace

TForm2::TForm2(TForm1& form1) : QDialog(&form1), ui(std::make_unique<Ui::TForm2>()), m_form1(form1)
{
    ui->setupUi(this);
    zolt::PlaceWindow(*this, kWindowPosition, size());

    connect(ui->btn_Hide, &QPushButton::clicked, this, &TForm2::btn_HideClick);
    connect(ui->btn_SingleStep, &QPushButton::clicked, this, &TForm2::btn_SingleStepClick);
    for (QLabel* label : {ui->lbl_PC, ui->lbl_S, ui->lbl_PCcontents, ui->lbl_Scontents})
        label->installEventFilter(this);
    for (QLabel* label : {ui->lbl_AContents, ui->lbl_Xcontents, ui->lbl_Ycontents})
        FitWidestHex(*label, 2);
    for (QLabel* label : {ui->lbl_PCcontents, ui->lbl_Scontents})
        FitWidestHex(*label, 4);
    // A screen reader hears each value under its register's or flag's name, and can press PC or S.
    const std::array<QLabel*, 12> values = {ui->lbl_AContents, ui->lbl_Xcontents, ui->lbl_Ycontents, ui->lbl_PCcontents,
                                            ui->lbl_Scontents, ui->lbl_Ncontents, ui->lbl_Vcontents, ui->lbl_Bcontents,
                                            ui->lbl_Dcontents, ui->lbl_Icontents, ui->lbl_Zcontents, ui->lbl_Ccontents};
    for (std::size_t i = 0; i < values.size(); ++i) {
        zolt::DescribeByShownText(*values[i]);
        values[i]->setTextFormat(Qt::PlainText);  // digits only: no guess at rich text at each change
        m_values[i].label = values[i];
    }
    for (QLabel* label : {ui->lbl_PC, ui->lbl_S, ui->lbl_PCcontents, ui->lbl_Scontents})
        zolt::OfferClickAction(*label, QStringLiteral("Set PC to the start address"));

    // Direct, so the labels are rewritten inside the tick, before the lights.
    connect(&m_form1, &TForm1::RegistersChanged, this, &TForm2::UpdateShowRegisters, Qt::DirectConnection);
    m_form1.SetRegisterWindow(*this);
    FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::FormCreate() { UpdateShowRegisters(); }
void TForm2::FormShow() { UpdateShowRegisters(); }

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (IsClick(watched, event)) {
        if (watched == ui->lbl_PC || watched == ui->lbl_S)
            lbl_PCClick();
        else
            lbl_PCcontentsClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm2::UpdateShowRegisters()
{
    const zolt::MachineState& m = m_form1.Machine();
    ShowHex(m_values[0], m.A, 2);
    ShowHex(m_values[1], m.X, 2);
    ShowHex(m_values[2], m.Y, 2);
    ShowHex(m_values[3], m.PC, 4);
    ShowHex(m_values[4], m.S, 4);
    BoolToIntStr(m.N, m_values[5]);
    BoolToIntStr(m.V, m_values[6]);
    BoolToIntStr(m.B, m_values[7]);
    BoolToIntStr(m.D, m_values[8]);
    BoolToIntStr(m.I, m_values[9]);
    BoolToIntStr(m.Z, m_values[10]);
    BoolToIntStr(m.C, m_values[11]);
}

void TForm2::ShowHex(ShownValue& value, std::uint16_t number, int digits)
{
    if (value.number == number)
        return;
    value.number = number;
    zolt::SetShownText(*value.label, digits == 2 ? zolt::HexByte(std::uint8_t(number)) : zolt::HexWord(number));
}

void TForm2::BoolToIntStr(std::uint8_t flag, ShownValue& text)
{
    const int number = flag != 0 ? 1 : 0;
    if (text.number == number)
        return;
    text.number = number;
    zolt::SetShownText(*text.label, number != 0 ? QStringLiteral("1") : QStringLiteral("0"));
}

void TForm2::btn_SingleStepClick() { m_form1.RequestSingleStep(); }

void TForm2::lbl_PCClick()
{
    m_form1.Machine().PC = m_form1.Machine().GoAddress;
    UpdateShowRegisters();
}

// The value labels do what the name labels do.
void TForm2::lbl_PCcontentsClick() { lbl_PCClick(); }

void TForm2::btn_HideClick() { close(); }
