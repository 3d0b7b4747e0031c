// zolt-run and the panel end a run the same way: the same program, run on the real main window
// (G, the address, G, then its 20 ms timer) and by the runner, stops with the same message, the
// same registers, flags, stack pointer and memory, and the same lights.
#include <memory>

#include "window_driver.h"
#include "runner.h"
#include "trace.h"

class PanelAgreementTest : public QObject {
    Q_OBJECT

private slots:
    void runnerStopsAsThePanelDoes_data()
    {
        QTest::addColumn<QByteArray>("program");  // at $0200
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("c");

        // A loop that calls a subroutine, which saves A on the stack and puts X on the lights; a
        // break at the end.
        QTest::newRow("break after subroutine calls") << QByteArray("\xA2\x03"      // $0200 LDX #$03
                                                                    "\x20\x10\x02"  // $0202 JSR $0210
                                                                    "\xCA"          // $0205 DEX
                                                                    "\xD0\xFA"      // $0206 BNE $0202
                                                                    "\x00"          // $0208 BRK
                                                                    "\xEA\xEA\xEA\xEA\xEA\xEA\xEA"
                                                                    "\x48"          // $0210 PHA
                                                                    "\x8E\x01\x09"  // $0211 STX $0901
                                                                    "\x68"          // $0214 PLA
                                                                    "\x69\x11"      // $0215 ADC #$11
                                                                    "\x60",         // $0217 RTS
                                                                    24)
                                                      << 0x20 << 1;
        // The break inside a subroutine, with A still on the stack: the reset puts S back.
        QTest::newRow("break inside subroutine") << QByteArray("\x20\x04\x02"  // $0200 JSR $0204
                                                               "\xEA"          // $0203 NOP
                                                               "\x48"          // $0204 PHA
                                                               "\x0A"          // $0205 ASL A
                                                               "\x8D\x01\x09"  // $0206 STA $0901
                                                               "\x00",         // $0209 BRK
                                                               10)
                                                 << 0xC1 << 0;
        QTest::newRow("unimplemented opcode") << QByteArray("\xA9\x80"      // $0200 LDA #$80
                                                            "\x8D\x01\x09"  // $0202 STA $0901
                                                            "\x48"          // $0205 PHA
                                                            "\xFF",         // $0206 not an instruction
                                                            7)
                                              << 0x00 << 1;
    }

    void runnerStopsAsThePanelDoes()
    {
        QFETCH(QByteArray, program);
        QFETCH(int, a);
        QFETCH(int, c);

        BoxRecorder boxes;
        Panel p;
        zolt::MachineState& m = p.m();
        for (int i = 0; i < program.size(); ++i)
            m.Memory[std::size_t(0x0200 + i)] = std::uint8_t(program[i]);
        // The runner's start state, given to the panel through the state it keeps between runs.
        m.A = std::uint8_t(a), m.X = 0, m.Y = 0, m.C = std::uint8_t(c);
        m.N = m.V = m.B = m.D = m.I = m.Z = 0;
        auto runner = std::make_unique<zolt::MachineState>(m);

        p.Keys("G0200G");
        QTRY_VERIFY_WITH_TIMEOUT(!p.timer->isActive() && boxes.boxes.size() == 1, 10000);

        zolt::run::StartState start;
        start.A = std::uint8_t(a), start.C = std::uint8_t(c);
        zolt::run::ApplyStartState(*runner, start);
        const zolt::run::RunResult result = zolt::run::Run(*runner, 1000);
        QVERIFY(result.reason != zolt::run::StopReason::StepLimit);

        QCOMPARE(boxes.boxes.front().text, QString::fromStdString(zolt::run::StopText(result)));
        QCOMPARE(QString::fromStdString(zolt::run::FormatState(*runner)), QString::fromStdString(zolt::run::FormatState(m)));
        QVERIFY(runner->Memory == m.Memory);
        QCOMPARE(p.PortLights(), runner->Memory[zolt::PORT_A]);
    }
};

QTEST_MAIN(PanelAgreementTest)
#include "panel_agreement_test.moc"
