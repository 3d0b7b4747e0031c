// The keypad monitor: every key in every mode, the walk-throughs at the edges of memory, the
// conversion failures, and a long run of random presses that must keep the panel's invariants.
#include <QRegularExpression>
#include <random>

#include "hex_field.h"
#include "message_boxes.h"
#include "window_driver.h"

// Keys pressed on the known machine (below) and what they leave. A member a row leaves out keeps
// the known machine's value: the reset look's flags, no run, ProgramAddress $0200 holding $4F,
// GoAddress $0300, PC $0000, no error box.
struct KeyCase {
    QString keys;
    QStringList display;
    int memoryMode = 1;
    int goArmed = 0;
    bool running = false;
    int programAddress = 0x0200;
    int goAddress = 0x0300;
    int pc = 0x0000;
    int byte200 = 0x4F;
    QString error = {};  // no box
};
Q_DECLARE_METATYPE(KeyCase)

class KeypadTest : public QObject {
    Q_OBJECT

private:
    // A known machine under the fresh panel: ProgramAddress $0200 holding $4F (then $11, and $22
    // just below), GoAddress $0300 holding a loop (JMP $0300) so a started run goes on for ever.
    static void KnownMachine(Panel& p)
    {
        zolt::MachineState& m = p.m();
        m.ProgramAddress = 0x0200;
        m.GoAddress = 0x0300;
        m.PC = 0x0000;
        p.Load(0x01FF, {0x22, 0x4F, 0x11});
        p.Load(0x0300, {0x4C, 0x00, 0x03});  // JMP $0300
    }

private slots:
    void startUpShowsResetLook()
    {
        Panel p;
        QCOMPARE(p.Display(), (QStringList{".", "....", ".."}));
        QCOMPARE(p.form1->MemoryMode(), 1);
        QCOMPARE(p.form1->GoArmed(), 0);
        QCOMPARE(p.form1->SingleStepPending(), 0);
        QCOMPARE(p.m().S, zolt::kStackTop);
        QVERIFY(!p.timer->isActive());
        QCOMPARE(p.timer->interval(), 20);
        QCOMPARE(p.timer->timerType(), Qt::PreciseTimer);
    }

    void keyInEachMode_data()
    {
        QTest::addColumn<KeyCase>("row");
        // Reset look: the data field scrolls; M leaves for address entry; + needs two digits.
        QTest::newRow("reset look, digit") << KeyCase{.keys = "5", .display = {".", "....", ".5"}};
        QTest::newRow("reset look, two digits") << KeyCase{.keys = "57", .display = {".", "....", "57"}};
        QTest::newRow("reset look, M") << KeyCase{.keys = "M", .display = {"A", "0200", ""}, .memoryMode = 0};
        QTest::newRow("reset look, digits M")
            << KeyCase{.keys = "57M", .display = {"A", "0200", ""}, .memoryMode = 0, .byte200 = 0x57};
        QTest::newRow("reset look, digit M")
            << KeyCase{.keys = "5M", .display = {".", "....", ".5"}, .error = "'$0.5' is not a valid integer value."};
        QTest::newRow("reset look, +")
            << KeyCase{.keys = "+", .display = {".", "....", ".."}, .error = "'$0..' is not a valid integer value."};
        QTest::newRow("reset look, -")
            << KeyCase{.keys = "-", .display = {".", "....", ".."}, .error = "'$0..' is not a valid integer value."};
        QTest::newRow("reset look, digit +")
            << KeyCase{.keys = "5+", .display = {".", "....", ".5"}, .error = "'$0.5' is not a valid integer value."};
        QTest::newRow("reset look, digit -")
            << KeyCase{.keys = "5-", .display = {".", "....", ".5"}, .error = "'$0.5' is not a valid integer value."};
        QTest::newRow("reset look, digits +")
            << KeyCase{.keys = "57+", .display = {".", "0201", "11"}, .programAddress = 0x0201, .byte200 = 0x57};
        QTest::newRow("reset look, digits -")
            << KeyCase{.keys = "57-", .display = {".", "01FF", "22"}, .programAddress = 0x01FF, .byte200 = 0x57};
        QTest::newRow("reset look, G")
            << KeyCase{.keys = "G", .display = {"G", "0300", ""}, .memoryMode = 0, .goArmed = 1};
        // Address entry: digits scroll into the address and ProgramAddress follows.
        QTest::newRow("address entry, digit")
            << KeyCase{.keys = "M1", .display = {"A", "2001", ""}, .memoryMode = 0, .programAddress = 0x2001};
        QTest::newRow("address entry, M") << KeyCase{.keys = "MM", .display = {"A", "0200", "4F"}};
        QTest::newRow("address entry, +") << KeyCase{.keys = "M+", .display = {"A", "0200", ""}, .memoryMode = 0};
        QTest::newRow("address entry, G")
            << KeyCase{.keys = "MG", .display = {"G", "0300", ""}, .memoryMode = 0, .goArmed = 1};
        // Data entry: the old low digit moves up; M, + and - store.
        QTest::newRow("data entry, digit") << KeyCase{.keys = "MM3", .display = {"A", "0200", "F3"}};
        QTest::newRow("data entry, M")
            << KeyCase{.keys = "MM3M", .display = {"A", "0200", ""}, .memoryMode = 0, .byte200 = 0xF3};
        QTest::newRow("data entry, +")
            << KeyCase{.keys = "MM3+", .display = {"A", "0201", "11"}, .programAddress = 0x0201, .byte200 = 0xF3};
        QTest::newRow("data entry, -")
            << KeyCase{.keys = "MM3-", .display = {"A", "01FF", "22"}, .programAddress = 0x01FF, .byte200 = 0xF3};
        QTest::newRow("data entry, G drops byte")
            << KeyCase{.keys = "MM3G", .display = {"G", "0300", ""}, .memoryMode = 0, .goArmed = 1};
        // Go entry: every digit moves GoAddress and PC at once; the second G starts the run.
        QTest::newRow("go entry, digit")
            << KeyCase{.keys = "G4", .display = {"G", "3004", ""}, .memoryMode = 0, .goArmed = 1, .goAddress = 0x3004, .pc = 0x3004};
        QTest::newRow("go entry, M") << KeyCase{.keys = "GM", .display = {"A", "0200", "4F"}};
        QTest::newRow("go entry, +")
            << KeyCase{.keys = "G+", .display = {"G", "0300", ""}, .memoryMode = 0, .goArmed = 1};
        QTest::newRow("go entry, G")
            << KeyCase{.keys = "GG", .display = {"", "", ""}, .memoryMode = 0, .running = true, .pc = 0x0300};
        // Run display: digits show alone and convert nothing; M and + do nothing; G re-arms.
        QTest::newRow("run display, digit")
            << KeyCase{.keys = "GG5", .display = {"", "5", ""}, .memoryMode = 0, .running = true, .pc = 0x0300};
        QTest::newRow("run display, two digits")
            << KeyCase{.keys = "GG56", .display = {"", "6", ""}, .memoryMode = 0, .running = true, .pc = 0x0300};
        QTest::newRow("run display, M")
            << KeyCase{.keys = "GGM", .display = {"", "", ""}, .memoryMode = 0, .running = true, .pc = 0x0300};
        QTest::newRow("run display, +")
            << KeyCase{.keys = "GG+", .display = {"", "", ""}, .memoryMode = 0, .running = true, .pc = 0x0300};
        QTest::newRow("run display, -")
            << KeyCase{.keys = "GG-", .display = {"", "", ""}, .memoryMode = 0, .running = true, .pc = 0x0300};
        QTest::newRow("run display, G")
            << KeyCase{.keys = "GGG", .display = {"G", "0300", ""}, .memoryMode = 0, .goArmed = 1, .running = true, .pc = 0x0300};
        // Reset from any mode returns to the reset look and drops what was typed.
        QTest::newRow("data entry, reset") << KeyCase{.keys = "MM3R", .display = {".", "....", ".."}};
        QTest::newRow("go entry, reset")
            << KeyCase{.keys = "G4R", .display = {".", "....", ".."}, .goAddress = 0x3004, .pc = 0x3004};
    }

    void keyInEachMode()
    {
        QFETCH(KeyCase, row);
        BoxRecorder boxes;
        Panel p;
        KnownMachine(p);
        p.Keys(row.keys);
        if (row.running)
            QTest::qWait(70);  // a few ticks of the loop; they must leave the panel alone

        QCOMPARE(p.Display(), row.display);
        QCOMPARE(p.form1->MemoryMode(), row.memoryMode);
        QCOMPARE(p.form1->GoArmed(), row.goArmed);
        QCOMPARE(p.timer->isActive(), row.running);
        QCOMPARE(p.m().ProgramAddress, row.programAddress);
        QCOMPARE(p.m().GoAddress, row.goAddress);
        QCOMPARE(p.m().PC, row.pc);
        QCOMPARE(p.m().Memory[0x0200], row.byte200);
        QCOMPARE(p.m().Memory[0x0201], 0x11);
        QCOMPARE(p.m().Memory[0x01FF], 0x22);
        if (row.error.isEmpty()) {
            QCOMPARE(boxes.Texts(), QStringList());
        } else {
            QCOMPARE(boxes.Texts(), QStringList{row.error});
            QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
            QCOMPARE(boxes.boxes[0].title, QString::fromUtf8(zolt::kApplicationTitle));
        }
    }

    void fifthAddressDigitScrollsAndMShowsItsByte()
    {
        Panel p;
        p.m().Memory[0x2345] = 0xA7;
        p.Keys("M12345");
        QCOMPARE(p.Text("lbl_display1"), QString("2345"));
        QCOMPARE(p.m().ProgramAddress, 0x2345);
        p.Keys("M");
        QCOMPARE(p.Display(), (QStringList{"A", "2345", "A7"}));
    }

    void romBoundaryRefusesStoresAndStepsOn()
    {
        Panel p;
        const std::uint8_t romByte = p.m().Memory[0xF800];
        p.Keys("MF7FFM42+");
        QCOMPARE(p.m().Memory[0xF7FF], 0x42);
        QCOMPARE(p.Display(), (QStringList{"A", "F800", zolt::HexByte(romByte)}));
        p.Keys("42+");
        QCOMPARE(p.m().Memory[0xF800], romByte);
        QCOMPARE(p.Text("lbl_display1"), QString("F801"));
        QCOMPARE(p.m().ProgramAddress, 0xF801);
    }

    void plusAndMinusWrapAtTheEndsOfMemory()
    {
        Panel p;
        p.Keys("MFFFFM+");
        QCOMPARE(p.Display(), (QStringList{"A", "0000", "00"}));
        p.Keys("-");
        QCOMPARE(p.Text("lbl_display1"), QString("FFFF"));
        QCOMPARE(p.m().ProgramAddress, 0xFFFF);
    }

    // Thousands of presses of every key, Reset and Single Step, with ticks in between. Whatever
    // the order, the flags stay 0 or 1, the keypad never changes the ROM region, and the display
    // only ever shows the texts the panel has.
    void randomKeysKeepTheInvariants()
    {
        BoxRecorder boxes;
        Panel p;
        p.form2->show();  // so Single Step can be clicked between the keys
        auto* singleStep = p.form2->findChild<QPushButton*>("btn_SingleStep");
        for (std::size_t a = 0; a < zolt::kRomFirst; ++a)
            p.m().Memory[a] = 0xEA;  // NOP everywhere, so runs last until a typed byte stops them

        const QRegularExpression mode("^(|\\.|A|G)$");
        const QRegularExpression address("^(\\.\\.\\.\\.|[0-9A-F]{0,1}|[0-9A-F]{4})$");
        const QRegularExpression data("^(|\\.\\.|\\.[0-9A-F]|[0-9A-F]{2})$");
        const QString keys = "0123456789ABCDEFMG+-RS";
        std::mt19937 rng(20261216);
        for (int press = 0; press < 3000; ++press) {
            const QChar key = keys[int(rng() % keys.size())];
            const std::array<std::uint8_t, 0x800> rom = [&] {
                std::array<std::uint8_t, 0x800> copy;
                std::copy_n(p.m().Memory.begin() + zolt::kRomFirst, copy.size(), copy.begin());
                return copy;
            }();
            const int ticksBefore = p.Ticks();
            if (key == 'S')
                QTest::mouseClick(singleStep, Qt::LeftButton);
            else
                p.Key(key);
            // A tick may run inside an error box; only a press without one is held to the ROM.
            if (p.Ticks() == ticksBefore)
                QVERIFY2(std::equal(rom.begin(), rom.end(), p.m().Memory.begin() + zolt::kRomFirst),
                         qPrintable(QString("press %1 (%2) changed the ROM region").arg(press).arg(key)));
            QVERIFY(p.form1->MemoryMode() == 0 || p.form1->MemoryMode() == 1);
            QVERIFY(p.form1->GoArmed() == 0 || p.form1->GoArmed() == 1);
            QVERIFY(p.form1->SingleStepPending() == 0 || p.form1->SingleStepPending() == 1);
            QVERIFY2(mode.match(p.Text("lbl_display0")).hasMatch(), qPrintable(p.Display().join('|')));
            QVERIFY2(address.match(p.Text("lbl_display1")).hasMatch(), qPrintable(p.Display().join('|')));
            QVERIFY2(data.match(p.Text("lbl_display2")).hasMatch(), qPrintable(p.Display().join('|')));
            if (rng() % 8 == 0)
                QTest::qWait(21);
            else
                QCoreApplication::processEvents();
        }
        const QRegularExpression known("^('\\$0?[.0-9A-F]*' is not a valid integer value\\.|Break instruction encountered"
                                       "|instruction code at [0-9A-F]{4} not implemented)$");
        for (const QString& text : boxes.Texts())
            QVERIFY2(known.match(text).hasMatch(), qPrintable(text));
        QVERIFY(p.Ticks() > 0);
    }
};

QTEST_MAIN(KeypadTest)
#include "keypad_test.moc"
