// Programs named on the command line on the real windows: a source assembled and its image
// loaded as File, Open loads an image (the panel reset, the whole memory replaced), an assembly
// error in the standard error box with every error on standard error, and --watch loading the
// file again when an editor saves it by rewriting it or by renaming a new file over it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "assembler.h"
#include "message_boxes.h"
#include "program_watcher.h"
#include "startup.h"
#include "window_driver.h"

namespace {

// A program at `origin` that puts value on the lights and then waits in a loop.
QByteArray LightsProgram(int value, int origin = 0x0200)
{
    return QStringLiteral("        .org $%1\nSTART:  LDA #$%2\n        STA PORT_A\nHERE:   JMP HERE\n")
        .arg(origin, 4, 16, QLatin1Char('0'))
        .arg(value, 2, 16, QLatin1Char('0'))
        .toLatin1();
}

// LDA #value / STA $0901 / BRK at $0200: A9 vv 8D 01 09 00.
QByteArray Program(int value)
{
    return QStringLiteral("        .org $0200\nSTART:  LDA #$%1\n        STA $0901\n        BRK\n")
        .arg(value, 2, 16, QLatin1Char('0'))
        .toLatin1();
}

// Two errors: an instruction the board lacks on line 2, an unknown one on line 3.
const QByteArray kTwoErrors = "        .org $0200\n        STZ $10\n        FOO\n";

void Write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(text), text.size());
}

// Saves as editors that write a new file and rename it over the old name do.
void SaveByRename(const QString& path, const QByteArray& text)
{
    const QString temporary = path + QStringLiteral(".new~");
    Write(temporary, text);
    QVERIFY(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0);
}

// Whatever the code under test writes to standard error while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() : m_file(std::tmpfile())
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(::fileno(m_file), 2);
    }
    ~StandardErrorCapture()
    {
        Restore();
        std::fclose(m_file);
    }
    QString Text()
    {
        Restore();
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, m_file))
            bytes.append(buffer, qsizetype(n));
        return QString::fromLocal8Bit(bytes);
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    std::FILE* m_file;
    int m_saved = -1;
};

}  // namespace

class SourceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BoxRecorder> boxes;
    std::unique_ptr<Windows> w;
    std::unique_ptr<QTemporaryDir> dir;

    zolt::MachineState& m() { return w->Form1.Machine(); }
    QString Path(const QString& name) { return dir->filePath(name); }

    // Memory full of $EE and a program running, which a load stops.
    void RunSomething()
    {
        m().Memory.fill(0xEE);
        m().Memory[0x0300] = 0x4C, m().Memory[0x0301] = 0x00, m().Memory[0x0302] = 0x03;  // JMP $0300
        m().PC = 0x0300;
        w->Form1.Timer_Run()->start();
        m().S = 0x01F0;
    }

    void VerifyPanelReset()
    {
        QVERIFY(!w->Form1.Timer_Run()->isActive());
        QCOMPARE(m().S, std::uint16_t(0x01FF));
    }

    // The assembled image of Program(value): its six bytes at $0200, zero everywhere else.
    void VerifyProgramLoaded(int value)
    {
        const std::uint8_t want[] = {0xA9, std::uint8_t(value), 0x8D, 0x01, 0x09, 0x00};
        for (int a = 0; a < 65536; ++a) {
            const std::uint8_t expected = a >= 0x0200 && a < 0x0206 ? want[a - 0x0200] : 0;
            if (m().Memory[a] != expected)
                QFAIL(qPrintable(QStringLiteral("byte at $%1 is %2").arg(a, 4, 16).arg(m().Memory[a], 2, 16)));
        }
    }

private slots:
    void initTestCase() { SetUpApplication(); }

    void init()
    {
        boxes = std::make_unique<BoxRecorder>();
        w = std::make_unique<Windows>();
        w->Form1.show();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void cleanup()
    {
        w.reset();
        boxes.reset();
        dir.reset();
    }

    // The name decides: .ZLT in any case is an image read as it is; any other name is assembled.
    void nameDecidesImageOrSource_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::newRow(".ZLT") << "PROG.ZLT" << true;
        QTest::newRow(".zlt") << "prog.zlt" << true;
        QTest::newRow(".asm") << "prog.asm" << false;
        QTest::newRow("no extension") << "prog" << false;
        QTest::newRow(".zlt.s") << "prog.zlt.s" << false;
    }

    void nameDecidesImageOrSource()
    {
        QFETCH(QString, name);
        QFETCH(bool, image);
        const QString path = Path(name);
        Write(path, Program(0x5A));
        RunSomething();
        const QStringList files = w->Commands.OpenFile(path);
        QCOMPARE(files, QStringList{path});
        VerifyPanelReset();
        if (image) {  // the text's bytes from $0000, the rest kept, and the short file's message
            QCOMPARE(m().Memory[0], std::uint8_t(' '));
            QCOMPARE(m().Memory[0x0200], std::uint8_t(0xEE));
            QCOMPARE(boxes->Texts(), QStringList{QStringLiteral("Complete file not read")});
        } else {
            VerifyProgramLoaded(0x5A);
            QCOMPARE(boxes->Texts(), QStringList());
        }
    }

    // An assembly error: the panel reset as for any load, memory as it was, the first error
    // (in the assembler's words) and the count in the standard error box, every error on
    // standard error.
    void assemblyErrorKeepsMemory_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("box");  // %1: the source's path, %2: the first error's text
        QTest::addColumn<int>("errorLines");  // on standard error
        QTest::newRow("two errors") << kTwoErrors << "%1:2:9: %2\n2 errors." << 2;
        QTest::newRow("one error") << QByteArray("        .org $0200\n        LDA #\n") << "%1:2:14: %2\n1 error."
                                   << 1;
    }

    void assemblyErrorKeepsMemory()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, box);
        QFETCH(int, errorLines);
        const QString path = Path(QStringLiteral("bad.asm"));
        Write(path, source);
        RunSomething();
        const zolt::MemoryImage before = m().Memory;
        QString written;
        {
            StandardErrorCapture capture;
            w->Commands.OpenFile(path);
            written = capture.Text();
        }
        VerifyPanelReset();
        QVERIFY(m().Memory == before);
        QCOMPARE(boxes->boxes.size(), std::size_t(1));
        const zolt::AssembleResult assembled = zolt::Assemble(source.toStdString(), path.toStdString());
        QVERIFY(!assembled.ok());
        QCOMPARE(boxes->boxes[0].text, box.arg(path, QString::fromStdString(assembled.diagnostics[0].message)));
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes->boxes[0].title, QString::fromUtf8(zolt::kApplicationTitle));
        const QStringList lines = written.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), errorLines);
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(path + QLatin1Char(':')) && line.contains(QLatin1String(": error: ")),
                     qPrintable(line));
    }

    void unreadableSourceIsAnErrorBox()
    {
        const QString path = Path(QStringLiteral("missing.asm"));
        RunSomething();
        const zolt::MemoryImage before = m().Memory;
        w->Commands.OpenFile(path);
        QVERIFY(m().Memory == before);
        QCOMPARE(boxes->Texts(), QStringList{QStringLiteral("Cannot open file \"%1\": No such file or directory.").arg(path)});
    }

    // --watch: the first load, then one load per save, however the editor saves.
    void watchLoadsEverySave_data()
    {
        QTest::addColumn<bool>("byRename");
        QTest::addColumn<QString>("name");
        QTest::newRow("source, rewritten") << false << "prog.asm";
        QTest::newRow("source, renamed over") << true << "prog.asm";
        QTest::newRow("image, renamed over") << true << "PROG.ZLT";
    }

    void watchLoadsEverySave()
    {
        QFETCH(bool, byRename);
        QFETCH(QString, name);
        const bool image = name.endsWith(QLatin1String(".ZLT"));
        // An image is the assembled bytes as a whole 64 KiB file.
        auto content = [&](int value) {
            if (!image)
                return Program(value);
            QByteArray bytes(65536, '\0');
            const QByteArray code{"\xA9" + QByteArray(1, char(value)) + "\x8D\x01\x09\x00"};
            bytes.replace(0x0200, code.size(), code);
            return bytes;
        };
        const QString path = Path(name);
        Write(path, content(0x11));
        ProgramWatcher watcher([&](const std::string& p) { return w->Commands.ReloadFile(p); });
        QSignalSpy loads(&watcher, &ProgramWatcher::Loaded);
        watcher.Start(path.toStdString());
        QCOMPARE(loads.size(), 1);
        VerifyProgramLoaded(0x11);

        for (const int value : {0x22, 0x33}) {
            RunSomething();
            if (byRename)
                SaveByRename(path, content(value));
            else
                Write(path, content(value));
            QTRY_COMPARE_WITH_TIMEOUT(loads.size(), value / 0x11, 1000);
            VerifyPanelReset();
            VerifyProgramLoaded(value);
        }
        // A change beside it in the folder is no save of the program.
        Write(Path(QStringLiteral("other.txt")), "x");
        QTest::qWait(3 * ProgramWatcher::kSettleMilliseconds);
        QCOMPARE(loads.size(), 3);
        QCOMPARE(boxes->Texts(), QStringList());
    }

    // A name that is not UTF-8 (and an include of one) is watched and loaded by its bytes, as
    // the command line names it, saved in place or by a rename.
    void watchTakesANameThatIsNotUtf8()
    {
        const std::string folder = QFile::encodeName(dir->path()).toStdString();
        const std::string path = folder + "/prog\xFF\xFE.asm", part = folder + "/part\xFF.inc";
        const auto write = [](const std::string& name, const QByteArray& text) {
            std::FILE* file = std::fopen(name.c_str(), "wb");
            QVERIFY(file);
            QCOMPARE(std::fwrite(text.constData(), 1, std::size_t(text.size()), file), std::size_t(text.size()));
            QCOMPARE(std::fclose(file), 0);
        };
        write(path, "        .org $0200\n        .include \"part\xFF.inc\"\n        STA $0901\n        BRK\n");
        write(part, "        LDA #$11\n");
        ProgramWatcher watcher([&](const std::string& p) { return w->Commands.ReloadFile(p); });
        QSignalSpy loads(&watcher, &ProgramWatcher::Loaded);
        watcher.Start(path);
        QCOMPARE(loads.size(), 1);
        QVERIFY(watcher.Files() == (std::vector<std::string>{path, part}));
        VerifyProgramLoaded(0x11);

        write(part, "        LDA #$22\n");
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 2, 1000);
        VerifyProgramLoaded(0x22);
        write(path + ".new~", Program(0x33));
        QCOMPARE(std::rename((path + ".new~").c_str(), path.c_str()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 3, 1000);
        VerifyProgramLoaded(0x33);
        QCOMPARE(boxes->Texts(), QStringList());
    }

    // A saved include loads the source again; so does an include that was missing and is
    // written at last.
    void watchLoadsWhenAnIncludeIsSaved()
    {
        const QString path = Path(QStringLiteral("main.asm"));
        const QString part = Path(QStringLiteral("part.inc"));
        const QString later = Path(QStringLiteral("later.inc"));
        Write(path, "        .org $0200\n        .include \"part.inc\"\n        STA $0901\n        BRK\n"
                    "        .include \"later.inc\"\n");
        Write(part, "START:  LDA #$11\n");
        ProgramWatcher watcher([&](const std::string& p) { return w->Commands.ReloadFile(p); });
        QSignalSpy loads(&watcher, &ProgramWatcher::Loaded);
        watcher.Start(path.toStdString());
        QVERIFY(watcher.Files() == (std::vector<std::string>{path.toStdString(), part.toStdString(), later.toStdString()}));
        QCOMPARE(boxes->boxes.size(), std::size_t(1));  // later.inc is not there yet
        const zolt::MemoryImage before = m().Memory;

        SaveByRename(part, "START:  LDA #$22\n");
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 2, 1000);
        QCOMPARE(boxes->boxes.size(), std::size_t(2));  // still missing
        QVERIFY(m().Memory == before);

        Write(later, "; nothing yet\n");
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 3, 1000);
        VerifyProgramLoaded(0x22);
        QCOMPARE(boxes->boxes.size(), std::size_t(2));
    }

    // A failing save: its error once, memory as the last good load left it; the next good save
    // loads again.
    void watchShowsAFailedSaveOnce()
    {
        const QString path = Path(QStringLiteral("prog.asm"));
        Write(path, Program(0x11));
        ProgramWatcher watcher([&](const std::string& p) { return w->Commands.ReloadFile(p); });
        QSignalSpy loads(&watcher, &ProgramWatcher::Loaded);
        watcher.Start(path.toStdString());
        boxes->SetHoldMilliseconds(4 * ProgramWatcher::kSettleMilliseconds);  // a student reading it

        // A slow save, written in two parts: still one load and one box.
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(kTwoErrors.left(20));
            file.flush();
            QTest::qWait(ProgramWatcher::kSettleMilliseconds / 3);
            file.write(kTwoErrors.mid(20));
        }
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 2, 1000);
        QTest::qWait(2 * ProgramWatcher::kSettleMilliseconds);
        QCOMPARE(boxes->boxes.size(), std::size_t(1));
        QVERIFY(boxes->boxes[0].text.endsWith(QLatin1String("2 errors.")));
        VerifyProgramLoaded(0x11);

        SaveByRename(path, Program(0x44));
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 3, 1500);
        VerifyProgramLoaded(0x44);
        QCOMPARE(boxes->boxes.size(), std::size_t(1));
    }

    // A save that leaves every file's bytes as they were, however it is made, loads nothing:
    // a byte changed on the keypad since the load stays.
    void watchIgnoresASaveOfTheSameBytes_data()
    {
        QTest::addColumn<QString>("saved");  // main.asm or part.inc
        QTest::addColumn<bool>("byRename");
        QTest::newRow("source rewritten") << "main.asm" << false;
        QTest::newRow("source renamed over") << "main.asm" << true;
        QTest::newRow("include rewritten") << "part.inc" << false;
    }

    void watchIgnoresASaveOfTheSameBytes()
    {
        QFETCH(QString, saved);
        QFETCH(bool, byRename);
        const QByteArray source = "        .org $0200\n        .include \"part.inc\"\nHERE:   JMP HERE\n";
        const QByteArray part = "        LDA #$11\n";
        Write(Path(QStringLiteral("main.asm")), source);
        Write(Path(QStringLiteral("part.inc")), part);
        ProgramWatcher watcher([&](const std::string& p) { return w->Commands.ReloadFile(p); });
        QSignalSpy loads(&watcher, &ProgramWatcher::Loaded);
        watcher.Start(Path(QStringLiteral("main.asm")).toStdString());
        QCOMPARE(loads.size(), 1);
        PanelDriver panel(w->Form1, w->Form2);
        panel.Keys("M0300M42+");
        QCOMPARE(m().Memory[0x0300], std::uint8_t(0x42));

        QTest::qWait(20);  // a later modification time than the load saw
        const QByteArray& same = saved == QLatin1String("part.inc") ? part : source;
        if (byRename)
            SaveByRename(Path(saved), same);
        else
            Write(Path(saved), same);
        QTest::qWait(4 * ProgramWatcher::kSettleMilliseconds);
        QCOMPARE(loads.size(), 1);
        QCOMPARE(m().Memory[0x0300], std::uint8_t(0x42));
        QCOMPARE(panel.Display(), (QStringList{"A", "0301", "00"}));

        // A save that does change a byte still loads.
        Write(Path(QStringLiteral("part.inc")), "        LDA #$22\n");
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 2, 1000);
        QCOMPARE(m().Memory[0x0300], std::uint8_t(0));
        QCOMPARE(m().Memory[0x0201], std::uint8_t(0x22));
        QCOMPARE(boxes->Texts(), QStringList());
    }

    // A save that does not assemble: its box once, and behind it and after it the program runs on
    // in the memory it had; the same failing bytes saved again show nothing.
    void watchFailingSaveKeepsTheProgramRunning()
    {
        const QString path = Path(QStringLiteral("count.asm"));
        Write(path, "        .org $0200\nLOOP:   INX\n        JMP LOOP\n");
        ProgramWatcher watcher([&](const std::string& p) { return w->Commands.ReloadFile(p); });
        QSignalSpy loads(&watcher, &ProgramWatcher::Loaded);
        watcher.Start(path.toStdString());
        PanelDriver panel(w->Form1, w->Form2);
        panel.Keys("M0300M42+");  // a byte of the student's own beside the program
        panel.Keys("G0200G");
        QTRY_VERIFY(panel.Ticks() >= 3);
        const zolt::MemoryImage before = m().Memory;
        const std::uint16_t stack = m().S;

        int ticksBehindTheBox = -1;
        boxes->SetHoldMilliseconds(10 * 20);  // ten ticks' time
        const int ticksBefore = panel.Ticks();
        QTimer probe;  // counts the ticks while the box is open
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                ticksBehindTheBox = panel.Ticks() - ticksBefore;
        });
        probe.start(5);
        Write(path, kTwoErrors);
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 2, 2000);
        QCOMPARE(boxes->boxes.size(), std::size_t(1));
        QVERIFY(boxes->boxes[0].text.endsWith(QLatin1String("2 errors.")));
        QVERIFY2(ticksBehindTheBox >= 3, qPrintable(QString::number(ticksBehindTheBox)));
        QVERIFY(w->Form1.Timer_Run()->isActive());
        QVERIFY(m().Memory == before);
        QCOMPARE(m().S, stack);
        QCOMPARE(panel.Display(), (QStringList{"", "", ""}));

        // The same failing bytes again: no load, no box, the run going on.
        Write(path, kTwoErrors);
        const int ticks = panel.Ticks();
        QTest::qWait(4 * ProgramWatcher::kSettleMilliseconds);
        QCOMPARE(loads.size(), 2);
        QCOMPARE(boxes->boxes.size(), std::size_t(1));
        QVERIFY(w->Form1.Timer_Run()->isActive());
        QVERIFY(panel.Ticks() > ticks);
        QVERIFY(m().Memory == before);
    }

    // After a source is loaded, any way, G offers its first instruction; an image leaves G's
    // offer as it was.
    void goOffersTheFirstInstruction_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("offer");
        const QByteArray dataFirst =
            "        .org $0300\nTABLE:  .byte $81\nSTART:  LDA TABLE\n        STA PORT_A\nHERE:   JMP HERE\n";
        QTest::newRow("command line") << "command line" << "prog.asm" << LightsProgram(0x81, 0x0300) << "0300";
        QTest::newRow("File, Open") << "File, Open" << "prog.asm" << LightsProgram(0x81, 0x0300) << "0300";
        QTest::newRow("data before the code") << "command line" << "prog.asm" << dataFirst << "0301";
        QTest::newRow("watched, .org moved") << "watched" << "prog.asm" << LightsProgram(0x81, 0x0300) << "0300";
        QTest::newRow("image") << "command line" << "PROG.ZLT" << QByteArray(65536, '\0') << "1234";
        QTest::newRow("image, File, Open") << "File, Open" << "PROG.ZLT" << QByteArray(65536, '\0') << "1234";
    }

    void goOffersTheFirstInstruction()
    {
        QFETCH(QString, how);
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QFETCH(QString, offer);
        const QString path = Path(name);
        m().GoAddress = 0x1234;
        ProgramWatcher watcher([&](const std::string& p) { return w->Commands.ReloadFile(p); });
        QSignalSpy loads(&watcher, &ProgramWatcher::Loaded);
        if (how == QLatin1String("watched")) {  // first at $0200, then saved at $0300
            Write(path, LightsProgram(0x81));
            watcher.Start(path.toStdString());
            QCOMPARE(m().GoAddress, std::uint16_t(0x0200));
            Write(path, text);
            QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 2, 1000);
        } else {
            Write(path, text);
            if (how == QLatin1String("File, Open")) {
                w->Commands.SetDialogRunner([&](QFileDialog&) { return path; });
                w->Commands.MenuOpenClick();
            } else {
                w->Commands.OpenFile(path.toStdString());
            }
        }
        QCOMPARE(boxes->Texts(), QStringList());
        PanelDriver panel(w->Form1, w->Form2);
        panel.Key('G');
        QCOMPARE(panel.Display(), (QStringList{"G", offer, ""}));
        if (name.endsWith(QLatin1String(".ZLT")))
            return;
        panel.Key('G');  // and G again runs it from there
        QTRY_COMPARE(panel.PortLights(), std::uint8_t(0x81));
        QCOMPARE(boxes->Texts(), QStringList());
    }

    // Asked to run after every load, the watched source runs from its first instruction at the
    // start and after each save that loads, as G, G would start it; a save that fails runs
    // nothing new.
    void runAfterEveryLoad()
    {
        const QString path = Path(QStringLiteral("lights.asm"));
        Write(path, LightsProgram(0x81));
        w->Commands.SetRunAfterLoad(true);
        ProgramWatcher watcher([&](const std::string& p) { return w->Commands.ReloadFile(p); });
        QSignalSpy loads(&watcher, &ProgramWatcher::Loaded);
        PanelDriver panel(w->Form1, w->Form2);
        watcher.Start(path.toStdString());
        QVERIFY(w->Form1.Timer_Run()->isActive());
        QCOMPARE(panel.Display(), (QStringList{"", "", ""}));
        QTRY_COMPARE(panel.PortLights(), std::uint8_t(0x81));

        Write(path, LightsProgram(0x3C, 0x0400));
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 2, 1000);
        QTRY_COMPARE(panel.PortLights(), std::uint8_t(0x3C));
        QVERIFY(m().PC >= 0x0400 && m().PC < 0x0408);
        QCOMPARE(m().GoAddress, std::uint16_t(0x0400));

        Write(path, kTwoErrors);
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 3, 1000);
        QTRY_COMPARE(boxes->boxes.size(), std::size_t(1));
        QVERIFY(w->Form1.Timer_Run()->isActive());
        QVERIFY(m().PC >= 0x0400 && m().PC < 0x0408);
    }
};

QTEST_MAIN(SourceTest)
#include "source_test.moc"
