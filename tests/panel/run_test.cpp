// Run control and the register window: the tick, its single-step stop, the stops with their
// messages, the lights, and ticks that go on behind modal windows and boxes.
#include "hex_field.h"
#include "message_boxes.h"
#include "window_driver.h"

class RunTest : public QObject {
    Q_OBJECT

private:
    // A loop that counts X out to port A:
    //   $0200 E8        INX
    //   $0201 8E 01 09  STX $0901
    //   $0204 4C 00 02  JMP $0200
    static void LoadCounter(Panel& p)
    {
        p.Load(0x0200, {0xE8, 0x8E, 0x01, 0x09, 0x4C, 0x00, 0x02});
        p.m().X = 0;
    }

    // Opens the register window with Show Registers, runs `whileOpen` inside its modal loop, then
    // presses Hide. Returns when the window has closed.
    static void WithRegisterWindow(Panel& p, BoxRecorder& boxes, const std::function<void()>& whileOpen)
    {
        bool opened = false;
        boxes.SetModalWindowHandler([&](QWidget* modal) {
            if (modal != p.form2 || opened)
                return;
            opened = true;
            whileOpen();
            QTest::mouseClick(p.form2->findChild<QPushButton*>("btn_Hide"), Qt::LeftButton);
        });
        p.Click("btn_ShowRegisters");
        boxes.SetModalWindowHandler({});
        QVERIFY(opened);
        QVERIFY(!p.form2->isVisible());
    }

private slots:
    void goAddressGoRunsAndTheLightsFollowEveryTick()
    {
        BoxRecorder boxes;
        Panel p;
        LoadCounter(p);
        std::vector<std::pair<std::uint8_t, std::uint8_t>> afterTick;  // (lights, port byte)
        connect(p.timer, &QTimer::timeout, this, [&] { afterTick.emplace_back(p.PortLights(), p.m().Memory[zolt::PORT_A]); });

        p.Keys("G0200G");
        QCOMPARE(p.Display(), (QStringList{"", "", ""}));
        QVERIFY(p.timer->isActive());
        QCOMPARE(p.m().GoAddress, 0x0200);
        QTRY_VERIFY(afterTick.size() >= 13);

        // INX, STX, JMP: the port counts up every third tick and the lights show it right away.
        QSet<std::uint8_t> shown;
        for (const auto& [lights, port] : afterTick) {
            QCOMPARE(lights, port);
            shown.insert(lights);
        }
        QVERIFY(shown.size() >= 4);
        QCOMPARE(boxes.Texts(), QStringList());
    }

    void resetStopsTheRunAndLeavesTheLights()
    {
        Panel p;
        LoadCounter(p);
        p.m().A = 0x12;
        p.m().C = 1;
        p.Keys("G0200G");
        QTRY_VERIFY(p.m().X >= 3);
        p.Key('R');
        QVERIFY(!p.timer->isActive());
        const std::uint8_t lights = p.PortLights();
        const std::uint16_t pc = p.m().PC;
        const std::uint8_t x = p.m().X;
        QVERIFY(lights != 0);
        QTest::qWait(80);
        QCOMPARE(p.PortLights(), lights);
        QCOMPARE(p.m().PC, pc);
        QCOMPARE(p.m().X, x);
        QCOMPARE(p.m().A, 0x12);
        QCOMPARE(p.m().C, 1);
        QCOMPARE(p.m().S, zolt::kStackTop);
        QCOMPARE(p.Display(), (QStringList{".", "....", ".."}));
    }

    // A store to the port from the keypad shows only after the next instruction.
    void lightsChangeOnlyAtATick()
    {
        BoxRecorder boxes;
        Panel p;
        p.Load(0x0400, {0xEA});  // $0400 NOP
        p.Keys("M0901MFF+");
        QCOMPARE(p.m().Memory[zolt::PORT_A], 0xFF);
        QCOMPARE(p.PortLights(), 0x00);
        p.Keys("G0400");  // go entry sets PC
        WithRegisterWindow(p, boxes, [&] {
            p.ClickSingleStep();
            QTRY_VERIFY(!p.timer->isActive());
        });
        QCOMPARE(p.m().PC, 0x0401);
        QCOMPARE(p.PortLights(), 0xFF);
    }

    void lightsShowThePortBits_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("lit");
        QTest::newRow("$01: PA0 alone, at the top") << 0x01 << QStringList{"shape_PA0"};
        QTest::newRow("$80: PA7 alone, at the bottom") << 0x80 << QStringList{"shape_PA7"};
        QTest::newRow("$55") << 0x55 << QStringList{"shape_PA0", "shape_PA2", "shape_PA4", "shape_PA6"};
        QTest::newRow("$FF: all") << 0xFF << QStringList{"shape_PA0", "shape_PA1", "shape_PA2", "shape_PA3",
                                                         "shape_PA4", "shape_PA5", "shape_PA6", "shape_PA7"};
        QTest::newRow("$00: none") << 0x00 << QStringList{};
    }

    // A program's store to the port lights the lamps right after that instruction.
    void lightsShowThePortBits()
    {
        QFETCH(int, port);
        QFETCH(QStringList, lit);
        BoxRecorder boxes;
        Panel p;
        p.Load(0x0300, {0xA9, std::uint8_t(port), 0x8D, 0x01, 0x09});  // LDA #port; STA $0901
        p.m().Memory[zolt::PORT_A] = std::uint8_t(~port);
        p.Keys("G0300");
        WithRegisterWindow(p, boxes, [&] {
            for (int step = 0; step < 2; ++step) {
                p.ClickSingleStep();
                QTRY_VERIFY(!p.timer->isActive());
            }
        });
        QCOMPARE(p.m().PC, 0x0305);
        QStringList shown;
        for (const zolt::Lamp* lamp : p.form1->findChildren<zolt::Lamp*>()) {
            QVERIFY(lamp->fillColor() == QColor(255, 0, 0) || lamp->fillColor() == QColor(0, 0, 0));
            if (lamp->fillColor() == QColor(255, 0, 0))
                shown << lamp->objectName();
        }
        shown.sort();
        QCOMPARE(shown, lit);
    }

    void singleStepWhileStoppedRunsExactlyOneInstruction()
    {
        BoxRecorder boxes;
        Panel p;
        LoadCounter(p);
        p.Keys("G0200");
        QCOMPARE(p.m().PC, 0x0200);
        WithRegisterWindow(p, boxes, [&] {
            p.ClickSingleStep();
            QCOMPARE(p.form1->SingleStepPending(), 1);
            QVERIFY(p.timer->isActive());
            QTRY_VERIFY(!p.timer->isActive());
            QTest::qWait(60);
            QCOMPARE(p.Form2Text("lbl_PCcontents"), QString("0201"));
            QCOMPARE(p.Form2Text("lbl_Xcontents"), QString("01"));
        });
        QCOMPARE(p.Ticks(), 1);
        QCOMPARE(p.m().PC, 0x0201);
        QCOMPARE(p.m().X, 1);
        QCOMPARE(p.form1->SingleStepPending(), 0);
        QCOMPARE(p.Display(), (QStringList{"G", "0200", ""}));  // a single step leaves the display alone
    }

    // Opened during a run, the register window follows every tick; Single Step then stops the run
    // after one more instruction and the display stays blank.
    void singleStepDuringARunStopsAfterOneMore()
    {
        BoxRecorder boxes;
        Panel p;
        LoadCounter(p);
        p.Keys("G0200G");
        WithRegisterWindow(p, boxes, [&] {
            QStringList shown, expected;  // the PC label right after each tick, and PC then
            const auto watch = connect(p.timer, &QTimer::timeout, this, [&] {
                shown << p.Form2Text("lbl_PCcontents");
                expected << zolt::HexWord(p.m().PC);
            });
            QTRY_VERIFY(shown.size() >= 6);
            disconnect(watch);
            QCOMPARE(shown, expected);
            for (int i = 1; i < shown.size(); ++i)
                QVERIFY(shown[i] != shown[i - 1]);
            const int before = p.Ticks();
            p.ClickSingleStep();
            QTRY_VERIFY(!p.timer->isActive());
            QTest::qWait(60);
            QCOMPARE(p.Ticks(), before + 1);
        });
        QCOMPARE(p.Display(), (QStringList{"", "", ""}));
        QCOMPARE(p.form1->SingleStepPending(), 0);
        QCOMPARE(boxes.Texts(), QStringList());
    }

    // Right after start-up PC is $0000 and memory there is 0: the break instruction.
    void singleStepAfterStartUpMeetsTheBreakOnce()
    {
        BoxRecorder boxes;
        Panel p;
        WithRegisterWindow(p, boxes, [&] {
            p.ClickSingleStep();
            QTRY_COMPARE(boxes.Texts(), QStringList{"Break instruction encountered"});
            QTest::qWait(60);
            QCOMPARE(p.Form2Text("lbl_PCcontents"), QString("0001"));
        });
        QCOMPARE(p.Ticks(), 1);
        QCOMPARE(boxes.Texts(), QStringList{"Break instruction encountered"});
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes.boxes[0].title, QString::fromUtf8(zolt::kApplicationTitle));
        QVERIFY(!p.timer->isActive());
        QCOMPARE(p.form1->SingleStepPending(), 0);
        QCOMPARE(p.m().PC, 0x0001);
        QCOMPARE(p.Display(), (QStringList{".", "....", ".."}));
    }

    // The run is stopped before the box opens, so nothing runs while it is up.
    void unimplementedOpcodeStopsTheRunBeforeItsMessage()
    {
        BoxRecorder boxes;
        boxes.SetHoldMilliseconds(120);
        Panel p;
        p.Load(0x0200, {0xEA, 0xEA, 0xEA, 0xFF});  // NOP NOP NOP, then $FF at $0203
        const std::uint8_t a = p.m().A;
        bool runningWhileBoxOpen = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) && p.timer->isActive())
                runningWhileBoxOpen = true;
        });
        watch.start(5);
        p.Keys("G0200G");
        QTRY_COMPARE(boxes.Texts(), QStringList{"instruction code at 0203 not implemented"});
        QVERIFY(!runningWhileBoxOpen);
        QCOMPARE(p.Ticks(), 4);
        QCOMPARE(p.m().PC, 0x0204);
        QCOMPARE(p.m().S, zolt::kStackTop);
        QCOMPARE(p.m().A, a);
        QCOMPARE(p.Display(), (QStringList{".", "....", ".."}));
    }

    void ticksGoOnBehindAMessageBox()
    {
        BoxRecorder boxes;
        boxes.SetHoldMilliseconds(200);
        Panel p;
        LoadCounter(p);
        p.Keys("G0200G");
        const int before = p.Ticks();
        zolt::ShowPlainMessage(p.form1, "A box in the way");
        QVERIFY2(p.Ticks() - before >= 6, qPrintable(QString::number(p.Ticks() - before)));
        QVERIFY(p.timer->isActive());
    }

    // After a single step has stopped a run the address field is empty: M fails on "$" and leaves
    // address entry with an empty field, which the next digit fills.
    void mAfterASingleStepStopFailsOnAnEmptyAddress()
    {
        BoxRecorder boxes;
        Panel p;
        LoadCounter(p);
        p.Keys("G0200G");
        WithRegisterWindow(p, boxes, [&] {
            p.ClickSingleStep();
            QTRY_VERIFY(!p.timer->isActive());
        });
        const std::uint16_t programAddress = p.m().ProgramAddress;
        p.Key('M');
        QCOMPARE(boxes.Texts(), QStringList{"'$' is not a valid integer value."});
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(p.Display(), (QStringList{"A", "", ""}));
        QCOMPARE(p.form1->MemoryMode(), 0);
        QCOMPARE(p.m().ProgramAddress, programAddress);
        p.Key('5');
        QCOMPARE(p.Text("lbl_display1"), QString("5"));
        QCOMPARE(p.m().ProgramAddress, 0x0005);
    }

    void registerWindowAfterStartUp()
    {
        BoxRecorder boxes;
        Panel p;
        const zolt::MachineState& m = p.m();
        const auto check = [&] {
            QCOMPARE(p.Form2Text("lbl_AContents"), zolt::HexByte(m.A));
            QCOMPARE(p.Form2Text("lbl_Xcontents"), zolt::HexByte(m.X));
            QCOMPARE(p.Form2Text("lbl_Ycontents"), zolt::HexByte(m.Y));
            QCOMPARE(p.Form2Text("lbl_PCcontents"), QString("0000"));
            QCOMPARE(p.Form2Text("lbl_Scontents"), QString("01FF"));
            for (const char* flag : {"lbl_Ncontents", "lbl_Vcontents", "lbl_Bcontents", "lbl_Dcontents",
                                     "lbl_Icontents", "lbl_Zcontents", "lbl_Ccontents"})
                QCOMPARE(p.Form2Text(flag), QString("0"));
        };
        check();  // filled when the window was created
        WithRegisterWindow(p, boxes, check);
    }

    void flagLabelsShowZeroOrOne()
    {
        BoxRecorder boxes;
        Panel p;
        zolt::MachineState& m = p.m();
        m.N = 1;
        m.V = 0;
        m.B = 2;  // any byte but 0 shows "1"
        m.D = 0;
        m.I = 1;
        m.Z = 0xFF;
        m.C = 0;
        m.A = 0xAB;
        m.X = 0xC6;  // wider than the "00" the label is laid out for
        WithRegisterWindow(p, boxes, [&] {  // shown: current values at once
            QStringList flags;
            for (const char* f : {"N", "V", "B", "D", "I", "Z", "C"})
                flags << p.Form2Text(qPrintable(QString("lbl_%1contents").arg(f)));
            QCOMPARE(flags.join(""), QString("1010110"));
            QCOMPARE(p.Form2Text("lbl_AContents"), QString("AB"));
            auto* x = p.form2->findChild<QLabel*>("lbl_Xcontents");
            QCOMPARE(x->text(), QString("C6"));
            QVERIFY(x->width() >= x->sizeHint().width());  // never clipped
        });
    }

    void pcAndSClicksCopyGoAddressIntoPC_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("PC") << "lbl_PC";
        QTest::newRow("PC value") << "lbl_PCcontents";
        QTest::newRow("S") << "lbl_S";
        QTest::newRow("S value") << "lbl_Scontents";
    }

    void pcAndSClicksCopyGoAddressIntoPC()
    {
        QFETCH(QString, label);
        BoxRecorder boxes;
        Panel p;
        p.m().GoAddress = 0x1234;
        p.m().PC = 0x0042;
        WithRegisterWindow(p, boxes, [&] {
            QCOMPARE(p.Form2Text("lbl_PCcontents"), QString("0042"));
            QTest::mouseClick(p.form2->findChild<QLabel*>(label), Qt::LeftButton);
            QCOMPARE(p.m().PC, 0x1234);
            QCOMPARE(p.Form2Text("lbl_PCcontents"), QString("1234"));
            QCOMPARE(p.m().S, zolt::kStackTop);
            QCOMPARE(p.Form2Text("lbl_Scontents"), QString("01FF"));
        });
    }

    // The main window does not keep a dangling register window: once it is gone, Show Registers
    // opens nothing and the ticks go on.
    void registerWindowDeletedBeforeTheMainWindow()
    {
        BoxRecorder boxes;
        Panel p;
        LoadCounter(p);
        delete p.form2;
        p.Click("btn_ShowRegisters");  // returns at once: no modal window to close
        QVERIFY(!QApplication::activeModalWidget());
        p.Keys("G0200G");
        QTRY_VERIFY(p.Ticks() >= 3);
        QVERIFY(p.m().X >= 1);
        QCOMPARE(boxes.Texts(), QStringList());
    }

    // After every tick all twelve value labels show the state, values that change, stay and come
    // back alike, with the window hidden: A, X, Y and the flags go to a value, away and back again,
    // and PC returns to $0200 at each turn.
    void everyValueLabelFollowsEachTick()
    {
        BoxRecorder boxes;
        Panel p;
        p.Load(0x0200, {0xA9, 0x48,         // LDA #$48
                        0xA9, 0x00,         // LDA #$00   Z set, then cleared again
                        0xA9, 0x48,         // LDA #$48
                        0xAA,               // TAX
                        0xA2, 0x00,         // LDX #$00
                        0xA8,               // TAY
                        0x38, 0x18, 0x38,   // SEC CLC SEC
                        0xA9, 0x80,         // LDA #$80   N set
                        0x4C, 0x00, 0x02}); // JMP $0200
        const auto labels = [&] {
            QStringList texts;
            for (const char* name : {"lbl_AContents", "lbl_Xcontents", "lbl_Ycontents", "lbl_PCcontents",
                                     "lbl_Scontents", "lbl_Ncontents", "lbl_Vcontents", "lbl_Bcontents",
                                     "lbl_Dcontents", "lbl_Icontents", "lbl_Zcontents", "lbl_Ccontents"})
                texts << p.Form2Text(name);
            return texts.join(' ');
        };
        const auto state = [&] {
            const zolt::MachineState& m = p.m();
            QStringList texts{zolt::HexByte(m.A), zolt::HexByte(m.X), zolt::HexByte(m.Y), zolt::HexWord(m.PC),
                              zolt::HexWord(m.S)};
            for (const std::uint8_t flag : {m.N, m.V, m.B, m.D, m.I, m.Z, m.C})
                texts << (flag != 0 ? "1" : "0");
            return texts.join(' ');
        };
        QStringList shown, expected;
        connect(p.timer, &QTimer::timeout, this, [&] {
            shown << labels();
            expected << state();
        });
        p.Keys("G0200G");
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 24, 10000);  // two turns of the loop
        p.Key('R');
        QVERIFY(!p.form2->isVisible());
        QCOMPARE(shown, expected);
        // A went to $48, away and back; after the jump PC is back at $0200 with C still set.
        QCOMPARE(QStringList({shown[0].left(2), shown[1].left(2), shown[2].left(2)}), QStringList({"48", "00", "48"}));
        QCOMPARE(shown[10].mid(9, 4), QString("0200"));
        QCOMPARE(shown[10].right(1), QString("1"));
        QCOMPARE(boxes.Texts(), QStringList());
    }

    // The labels follow every tick while the window is hidden too.
    void registerWindowIsRefreshedWhileHidden()
    {
        BoxRecorder boxes;
        Panel p;
        LoadCounter(p);
        p.Keys("G0200G");
        QTRY_VERIFY(p.m().X >= 2);
        p.Key('R');
        QVERIFY(!p.form2->isVisible());
        QCOMPARE(p.Form2Text("lbl_Xcontents"), zolt::HexByte(p.m().X));
        QCOMPARE(p.Form2Text("lbl_PCcontents"), zolt::HexWord(p.m().PC));
    }
};

QTEST_MAIN(RunTest)
#include "run_test.moc"
