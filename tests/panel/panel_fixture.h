// What the window tests share: the two windows as the program creates them, clicks by
// objectName, the display texts, and a recorder that reads and closes every message box.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "lamp.h"

// Closes each message box shortly after it opens, keeping its caption, text and icon. While it
// runs, whatever opens a box goes on as soon as the box is closed, as if a user pressed OK.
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

    // Keeps each box open this long before pressing OK.
    void SetHoldMilliseconds(int ms) { m_holdMs = ms; }
    // Called with each other modal window (the register window) while it is open.
    void SetModalWindowHandler(std::function<void(QWidget*)> handler) { m_modalHandler = std::move(handler); }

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
        if (!modal)
            return;
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            // Run the handler from a posted event, not inside this timer's slot: Qt does not fire a
            // timer again while its own slot is still running, and the handler waits for boxes.
            if (m_modalHandler && !m_inHandler) {
                m_inHandler = true;
                QMetaObject::invokeMethod(this, [this, modal] {
                    if (m_modalHandler && QApplication::activeModalWidget() == modal)
                        m_modalHandler(modal);
                    m_inHandler = false;
                }, Qt::QueuedConnection);
            }
            return;
        }
        if (box != m_seen) {
            m_seen = box;
            m_openedAt.start();
        }
        if (m_openedAt.elapsed() < m_holdMs)
            return;
        boxes.push_back({box->windowTitle(), box->text(), box->icon()});
        m_seen = nullptr;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }

    QTimer m_poll;
    int m_holdMs = 0;
    QMessageBox* m_seen = nullptr;
    QElapsedTimer m_openedAt;
    std::function<void(QWidget*)> m_modalHandler;
    bool m_inHandler = false;
};

// Form1 and Form2 in the program's order, the main window shown.
struct Panel {
    Panel() : form1(std::make_unique<TForm1>())
    {
        form2 = new TForm2(*form1);  // owned by form1
        form1->show();
        timer = form1->findChild<QTimer*>(QStringLiteral("Timer_Run"));
    }

    zolt::MachineState& m() { return form1->Machine(); }

    QString Text(const char* name) const { return form1->findChild<QLabel*>(QLatin1String(name))->text(); }
    QString Form2Text(const char* name) const { return form2->findChild<QLabel*>(QLatin1String(name))->text(); }
    QStringList Display() const { return {Text("lbl_display0"), Text("lbl_display1"), Text("lbl_display2")}; }

    QPushButton* Button(const QString& name) const { return form1->findChild<QPushButton*>(name); }
    void Click(const QString& name) const { QTest::mouseClick(Button(name), Qt::LeftButton); }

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

    std::uint8_t PortLights() const
    {
        std::uint8_t lit = 0;
        for (int i = 0; i < 8; ++i)
            if (form1->findChild<zolt::Lamp*>(QStringLiteral("shape_PA%1").arg(i))->fillColor() == QColor(255, 0, 0))
                lit |= std::uint8_t(1 << i);
        return lit;
    }

    void Load(std::uint16_t at, std::initializer_list<std::uint8_t> bytes)
    {
        for (const std::uint8_t b : bytes)
            m().Memory[at++] = b;
    }

    std::unique_ptr<TForm1> form1;
    TForm2* form2;
    QTimer* timer;
};
