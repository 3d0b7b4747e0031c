// What every window test uses to drive the front panel as a student would: the panel's keys and
// buttons by their captions or object names, the display texts, the lights as a byte, the run
// timer and a count of its ticks, and one recorder that reads and answers every message box and
// lets a test act inside any other modal window.
//
// Link a test with zolt_test_support and include this header. Panel tests create the two
// windows with Panel; tests of the whole program drive the windows it made with PanelDriver:
//
//     BoxRecorder boxes;                  // before the windows, so no box can be missed
//     Panel p;                            // TForm1 and TForm2 as the program creates them
//     p.Keys("M0200MA9+");                // M 0 2 0 0 M A 9 +
//     QCOMPARE(p.Display(), (QStringList{"A", "0201", "00"}));
//     p.Keys("G0200G");
//     QTRY_VERIFY(p.Ticks() >= 3);
//     QCOMPARE(boxes.Texts(), QStringList());
//
//     PanelDriver panel(windows.Form1, windows.Form2);   // over windows made elsewhere
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "lamp.h"

// Answers each message box shortly after it opens, keeping its caption, text and icon. While it
// lives, whatever opens a box goes on as soon as the box is answered, as if a user pressed the
// button: OK unless SetAnswer() chose another (Yes or No for the Exit question). Modal windows
// other than boxes are left open, but each one is handed once to the handler, if one is set,
// from inside that window's own event loop.
class BoxRecorder : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    BoxRecorder()
    {
        m_poll.setInterval(2);
        connect(&m_poll, &QTimer::timeout, this, &BoxRecorder::Poll);
        m_poll.start();
    }

    // The button pressed on every box from now on.
    void SetAnswer(QMessageBox::StandardButton button) { m_answer = button; }
    // Keeps each box open this long before answering it.
    void SetHoldMilliseconds(int ms) { m_holdMs = ms; }
    // Called once with each modal window that is not a box (the register window, About) while
    // it is open; the handler closes it. An empty handler leaves such windows alone.
    void SetModalWindowHandler(std::function<void(QWidget*)> handler)
    {
        m_modalHandler = std::move(handler);
        m_handed.clear();
    }

    std::vector<Box> boxes;

    QStringList Texts() const
    {
        QStringList texts;
        for (const Box& b : boxes)
            texts << b.text;
        return texts;
    }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            m_handed.clear();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            HandOver(modal);
            return;
        }
        if (box != m_seen) {
            m_seen = box;
            m_recorded = false;
            m_openedAt.start();
        }
        if (m_openedAt.elapsed() < m_holdMs)
            return;
        if (!m_recorded) {  // once, even if the press below must be repeated at the next poll
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            m_recorded = true;
            // A box shown again after it has closed is a new box.
            connect(box, &QDialog::finished, this, [this] { m_seen = nullptr; }, Qt::SingleShotConnection);
        }
        QAbstractButton* button = box->button(m_answer);
        if (!button) {
            qWarning("BoxRecorder: the box \"%s\" has no such button; closed with Escape", qPrintable(box->text()));
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void HandOver(QWidget* modal)
    {
        if (!m_modalHandler || m_inHandler)
            return;
        for (const QPointer<QWidget>& handed : m_handed)
            if (handed == modal)
                return;
        m_handed.push_back(modal);
        // Run the handler from a posted event, not inside this timer's slot: Qt does not fire a
        // timer again while its own slot is still running, and the handler may wait for boxes.
        m_inHandler = true;
        QMetaObject::invokeMethod(
            this,
            [this, modal = QPointer<QWidget>(modal)] {
                const auto handler = m_modalHandler;  // the handler may replace itself
                if (handler && modal && QApplication::activeModalWidget() == modal)
                    handler(modal);
                m_inHandler = false;
            },
            Qt::QueuedConnection);
    }

    QTimer m_poll;
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
    int m_holdMs = 0;
    QPointer<QMessageBox> m_seen;  // the box being answered
    bool m_recorded = false;
    QElapsedTimer m_openedAt;
    std::function<void(QWidget*)> m_modalHandler;
    std::vector<QPointer<QWidget>> m_handed;  // modal windows already given to the handler
    bool m_inHandler = false;
};

// Drives and reads the main window and the register window of a running program.
class PanelDriver {
public:
    PanelDriver(TForm1& form1, TForm2& form2) : form1(&form1), form2(&form2), timer(form1.Timer_Run())
    {
        // Connected after the main window's own tick, so a count includes that tick's work.
        QObject::connect(timer, &QTimer::timeout, &m_tickCounter, [this] { ++m_ticks; });
    }

    zolt::MachineState& m() const { return form1->Machine(); }

    // The ticks of Timer_Run since this driver was made.
    int Ticks() const { return m_ticks; }

    QString Text(const char* name) const { return Label(*form1, name); }
    QString Form2Text(const char* name) const { return Label(*form2, name); }
    // The mode, address and data fields.
    QStringList Display() const { return {Text("lbl_display0"), Text("lbl_display1"), Text("lbl_display2")}; }

    QPushButton* Button(const QString& name) const { return form1->findChild<QPushButton*>(name); }
    void Click(const QString& name) const { QTest::mouseClick(Button(name), Qt::LeftButton); }
    void ClickSingleStep() const
    {
        QTest::mouseClick(form2->findChild<QPushButton*>(QStringLiteral("btn_SingleStep")), Qt::LeftButton);
    }

    // A key by its caption: "0"-"9", "A"-"F", "M", "G", "+", "-"; "R" is the Reset button.
    void Key(QChar key) const
    {
        switch (key.unicode()) {
        case 'M': Click(QStringLiteral("btn_P")); break;
        case 'G': Click(QStringLiteral("btn_G")); break;
        case '+': Click(QStringLiteral("btn_plus")); break;
        case '-': Click(QStringLiteral("btn_minus")); break;
        case 'R': Click(QStringLiteral("btn_reset")); break;
        default: Click(QStringLiteral("btn_") + key); break;
        }
    }
    void Keys(const QString& keys) const
    {
        for (const QChar k : keys)
            Key(k);
    }

    // The eight lights as a byte: bit i is set when shape_PAi is lit red.
    std::uint8_t PortLights() const
    {
        std::uint8_t lit = 0;
        for (int i = 0; i < 8; ++i)
            if (form1->findChild<zolt::Lamp*>(QStringLiteral("shape_PA%1").arg(i))->fillColor() == QColor(255, 0, 0))
                lit |= std::uint8_t(1 << i);
        return lit;
    }

    void Load(std::uint16_t at, std::initializer_list<std::uint8_t> bytes) const
    {
        for (const std::uint8_t b : bytes)
            m().Memory[at++] = b;
    }

    TForm1* const form1;
    TForm2* const form2;
    QTimer* const timer;

private:
    static QString Label(const QWidget& window, const char* name)
    {
        const auto* label = window.findChild<QLabel*>(QLatin1String(name));
        if (!label)
            qFatal("no label %s in %s", name, qPrintable(window.objectName()));
        return label->text();
    }

    QObject m_tickCounter;  // ends the counting connection with the driver
    int m_ticks = 0;
};

// The two front panel windows in the program's order, the main window shown, and a driver over
// them. The register window is owned by the main window, as in the program.
class PanelWindows {
protected:
    PanelWindows() : m_form1(std::make_unique<TForm1>()), m_form2(new TForm2(*m_form1)) { m_form1->show(); }

    std::unique_ptr<TForm1> m_form1;
    TForm2* m_form2;  // owned by m_form1
};

struct Panel : private PanelWindows, PanelDriver {
    Panel() : PanelDriver(*m_form1, *m_form2) {}
};
