// What a screen reader learns from the panel, read through QAccessible as the accessibility bus
// reads it: the display fields and the register values by their roles with their shown texts and
// the PC and S labels' press action (the lights are in the widgets test); and a keyboard focus on
// the keypad that can be seen.
#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QStyleOption>

#include "window_driver.h"

namespace {

QAccessibleInterface* Accessible(QWidget* parent, const QString& name)
{
    QWidget* widget = parent->findChild<QWidget*>(name);
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void displayFieldsSpeakTheirRoleAndTheirText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("resetLook");
        QTest::addColumn<QString>("afterM");  // M in the reset look: address entry at $0000
        QTest::newRow("mode") << "lbl_display0" << "mode field" << "." << "A";
        QTest::newRow("address") << "lbl_display1" << "address field" << "...." << "0000";
        QTest::newRow("data") << "lbl_display2" << "data field" << ".." << "";
    }

    void displayFieldsSpeakTheirRoleAndTheirText()
    {
        QFETCH(QString, field);
        QFETCH(QString, name);
        QFETCH(QString, resetLook);
        QFETCH(QString, afterM);
        Panel p;
        p.m().ProgramAddress = 0x0000;
        QAccessibleInterface* accessible = Accessible(p.form1, field);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->role(), QAccessible::StaticText);
        QCOMPARE(accessible->text(QAccessible::Description), resetLook);
        QCOMPARE(accessible->text(QAccessible::Value), resetLook);

        p.Keys("M");
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->text(QAccessible::Description), afterM);
        QCOMPARE(accessible->text(QAccessible::Value), afterM);
        p.Keys("R");
        QCOMPARE(accessible->text(QAccessible::Description), resetLook);
    }

    void registerValuesSpeakTheirRegisterOrFlag_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");  // with the state set below
        QTest::newRow("A") << "lbl_AContents" << "A" << "48";
        QTest::newRow("X") << "lbl_Xcontents" << "X" << "C6";
        QTest::newRow("Y") << "lbl_Ycontents" << "Y" << "07";
        QTest::newRow("PC") << "lbl_PCcontents" << "PC" << "0203";
        QTest::newRow("S") << "lbl_Scontents" << "S" << "01FD";
        QTest::newRow("N") << "lbl_Ncontents" << "N flag" << "1";
        QTest::newRow("V") << "lbl_Vcontents" << "V flag" << "0";
        QTest::newRow("B") << "lbl_Bcontents" << "B flag" << "0";
        QTest::newRow("D") << "lbl_Dcontents" << "D flag" << "1";
        QTest::newRow("I") << "lbl_Icontents" << "I flag" << "0";
        QTest::newRow("Z") << "lbl_Zcontents" << "Z flag" << "0";
        QTest::newRow("C") << "lbl_Ccontents" << "C flag" << "1";
    }

    void registerValuesSpeakTheirRegisterOrFlag()
    {
        QFETCH(QString, label);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Panel p;
        zolt::MachineState& m = p.m();
        m.A = 0x48, m.X = 0xC6, m.Y = 0x07, m.PC = 0x0203, m.S = 0x01FD;
        m.N = 1, m.V = 0, m.B = 0, m.D = 1, m.I = 0, m.Z = 0, m.C = 5;  // any byte but 0 shows 1
        QAccessibleInterface* accessible = Accessible(p.form2, label);
        QVERIFY(accessible);
        p.form2->UpdateShowRegisters();
        QCOMPARE(p.Form2Text(qPrintable(label)), shown);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->role(), QAccessible::StaticText);
        QCOMPARE(accessible->text(QAccessible::Description), shown);
        QCOMPARE(accessible->text(QAccessible::Value), shown);
    }

    // The four labels that set PC to the start address on a click offer that as their press action.
    void pcAndSLabelsOfferTheirClickAsAnAction_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("PC") << "lbl_PC";
        QTest::newRow("PC value") << "lbl_PCcontents";
        QTest::newRow("S") << "lbl_S";
        QTest::newRow("S value") << "lbl_Scontents";
    }

    void pcAndSLabelsOfferTheirClickAsAnAction()
    {
        QFETCH(QString, label);
        Panel p;
        p.m().GoAddress = 0x0240;
        p.m().PC = 0x1234;
        p.m().S = 0x01F8;
        p.form2->UpdateShowRegisters();
        QAccessibleInterface* accessible = Accessible(p.form2, label);
        QVERIFY(accessible);
        QAccessibleActionInterface* actions = accessible->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QCOMPARE(actions->localizedActionDescription(QAccessibleActionInterface::pressAction()),
                 QString("Set PC to the start address"));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(p.m().PC, std::uint16_t(0x0240));
        QCOMPARE(p.m().S, std::uint16_t(0x01F8));
        QCOMPARE(p.Form2Text("lbl_PCcontents"), QString("0240"));
    }

    // Labels that do nothing on a click offer no press action.
    void otherRegisterLabelsOfferNoPress()
    {
        Panel p;
        for (const char* label : {"lbl_A", "lbl_AContents", "lbl_SR", "lbl_Ncontents"}) {
            QAccessibleInterface* accessible = Accessible(p.form2, QLatin1String(label));
            QVERIFY2(accessible, label);
            const QStringList names =
                accessible->actionInterface() ? accessible->actionInterface()->actionNames() : QStringList();
            QVERIFY2(!names.contains(QAccessibleActionInterface::pressAction()), label);
        }
    }

    // The key that the keyboard focused wears a ring at least three pixels wide all round; a key
    // clicked with the mouse, or one without the focus, looks as the desktop style draws it.
    void keyboardFocusOnAKeyIsPlainlyMarked()
    {
        Panel p;
        QVERIFY(QTest::qWaitForWindowActive(p.form1));
        QPushButton* clicked = p.Button("btn_5");
        QPushButton* next = p.Button("btn_6");  // after btn_5 in the focus order
        const QImage clickedBefore = clicked->grab().toImage();
        const QImage nextBefore = next->grab().toImage();

        QTest::mouseClick(clicked, Qt::LeftButton);
        QTRY_VERIFY(clicked->hasFocus());
        QCOMPARE(clicked->grab().toImage(), clickedBefore);

        QTest::keyClick(clicked, Qt::Key_Tab);
        QTRY_VERIFY(next->hasFocus());
        const QImage focused = next->grab().toImage();
        QCOMPARE(focused.size(), nextBefore.size());
        // Dark pixels that the focus adds along the middle row and column, near each edge.
        const auto darkAdded = [&](QPoint from, QPoint step, int count) {
            int added = 0;
            for (QPoint at = from; count-- > 0; at += step)
                added += qGray(focused.pixel(at)) < 128 && qGray(nextBefore.pixel(at)) >= 128;
            return added;
        };
        const int w = focused.width(), h = focused.height();
        QVERIFY(darkAdded({0, h / 2}, {1, 0}, w / 4) >= 3);          // left
        QVERIFY(darkAdded({w - w / 4, h / 2}, {1, 0}, w / 4) >= 3);  // right
        QVERIFY(darkAdded({w / 2, 0}, {0, 1}, h / 4) >= 3);          // top
        QVERIFY(darkAdded({w / 2, h - h / 4}, {0, 1}, h / 4) >= 3);  // bottom

        // Without the focus, a key is drawn exactly as the application's style draws a button.
        QStyleOptionButton option;
        option.initFrom(clicked);
        option.text = clicked->text();
        const auto render = [&](QStyle* style) {
            QImage image(clicked->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setFont(clicked->font());
            style->drawControl(QStyle::CE_PushButton, &option, &painter, clicked);
            return image;
        };
        QVERIFY(clicked->style() != QApplication::style());
        QCOMPARE(render(clicked->style()), render(QApplication::style()));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
