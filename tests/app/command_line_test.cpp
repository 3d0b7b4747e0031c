// The command line, zolt-simulator [FILE]: what each form of it asks for, and a file named on it
// loading into the real windows as File, Open loads a chosen file (the panel reset, the bytes,
// the same message and error boxes).
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "command_line.h"
#include "memory_image.h"
#include "startup.h"

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }

    // The command line as the program receives it: the words after its name, as bytes.
    static zolt::CommandLine Parse(const QStringList& arguments)
    {
        std::vector<std::string> words;
        // toStdString gives UTF-8, so a name that is not valid UTF-8 cannot pass through this
        // helper; the last test hands such bytes to ParseCommandLine directly.
        for (const QString& argument : arguments)
            words.push_back(argument.toStdString());
        return zolt::ParseCommandLine(words);
    }

    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("startWindows");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("output");  // the start of standard output
        QTest::addColumn<QString>("error");   // all of standard error
        // Each error row ends with this text, and the leading space makes it follow the sentence's
        // full stop, as in "unknown option '--bogus'. Try …".
        const QString tryHelp = QStringLiteral(" Try 'zolt-simulator --help'.\n");
        QTest::newRow("nothing") << QStringList{} << true << "" << 0 << "" << "";
        QTest::newRow("one file") << QStringList{"CHASER.ZLT"} << true << "CHASER.ZLT" << 0 << "" << "";
        // After "--", a word beginning with a dash is taken as the file; the row "a file name with
        // one dash" shows the same kind of word refused without it.
        QTest::newRow("a file named like an option, after --")
            << QStringList{"--", "-x.ZLT"} << true << "-x.ZLT" << 0 << "" << "";
        QTest::newRow("--help") << QStringList{"--help"} << false << "" << 0
                                << "Usage: zolt-simulator [options] [FILE]\n" << "";
        // With -h, the windows do not start and the file is dropped even though one was named;
        // only the help's first words are compared.
        QTest::newRow("-h with a file") << QStringList{"-h", "CHASER.ZLT"} << false << "" << 0
                                        << "Usage: zolt-simulator" << "";
        // ZOLT_VERSION joins the adjacent literals at compile time, so the expected text is one
        // literal.
        QTest::newRow("--version") << QStringList{"--version"} << false << "" << 0
                                   << QStringLiteral("zolt-simulator " ZOLT_VERSION "\n") << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << false << "" << 2 << ""
                                        << "zolt-simulator: unknown option '--bogus'." + tryHelp;
        QTest::newRow("a file name with one dash") << QStringList{"-dash.ZLT"} << false << "" << 2 << ""
                                                   << "zolt-simulator: unknown option '-dash.ZLT'." + tryHelp;
        // An option that Qt itself knows is still reported here as unknown, with exit status 2,
        // like any other.
        QTest::newRow("Qt's own option") << QStringList{"-platform", "offscreen"} << false << "" << 2 << ""
                                         << "zolt-simulator: unknown option '-platform'." + tryHelp;
        // The message gives the count of words that were taken as files.
        QTest::newRow("two files") << QStringList{"A.ZLT", "B.ZLT"} << false << "" << 2 << ""
                                   << "zolt-simulator: one file at most, but 2 were given." + tryHelp;
        QTest::newRow("empty file name") << QStringList{""} << false << "" << 2 << ""
                                         << "zolt-simulator: the file name is empty." + tryHelp;
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, startWindows);
        QFETCH(QString, file);
        QFETCH(int, exitStatus);
        QFETCH(QString, output);
        QFETCH(QString, error);
        const zolt::CommandLine command = Parse(arguments);
        QCOMPARE(command.startWindows, startWindows);
        QCOMPARE(command.file, file);
        QCOMPARE(command.exitStatus, exitStatus);
        const QString standardOutput = QString::fromStdString(command.standardOutput);
        // An empty output column means nothing at all may be written; otherwise only a prefix is
        // checked, so the full help text is not repeated. qPrintable puts the actual output in the
        // failure message.
        if (output.isEmpty())
            QVERIFY2(standardOutput.isEmpty(), qPrintable(standardOutput));
        else
            QVERIFY2(standardOutput.startsWith(output), qPrintable(standardOutput));
        // Unlike standard output, standard error is compared whole.
        QCOMPARE(QString::fromStdString(command.standardError), error);
    }

    // --watch asks for the file's reloading, and needs a file; --run asks for a run after every
    // load, with or without one (a file opened or dropped later runs too).
    void watchAndRunOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("watch");
        QTest::addColumn<bool>("run");
        QTest::addColumn<QString>("error");
        QTest::newRow("--watch FILE") << QStringList{"--watch", "prog.asm"} << true << false << "";
        QTest::newRow("FILE -w") << QStringList{"prog.asm", "-w"} << true << false << "";
        QTest::newRow("FILE alone") << QStringList{"prog.asm"} << false << false << "";
        QTest::newRow("--watch alone") << QStringList{"--watch"} << false << false
                                       << "zolt-simulator: --watch needs a FILE. Try 'zolt-simulator --help'.\n";
        QTest::newRow("-w -r FILE") << QStringList{"-w", "-r", "prog.asm"} << true << true << "";
        QTest::newRow("--run FILE") << QStringList{"--run", "PROG.ZLT"} << false << true << "";
        QTest::newRow("--run alone") << QStringList{"--run"} << false << true << "";
    }

    void watchAndRunOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, watch);
        QFETCH(bool, run);
        QFETCH(QString, error);
        const zolt::CommandLine command = Parse(arguments);
        QCOMPARE(command.watch, watch);
        QCOMPARE(command.run, run);
        QCOMPARE(QString::fromStdString(command.standardError), error);
        // The windows start exactly when no error was written: "--watch alone" is refused, while
        // "--run alone" starts them.
        QCOMPARE(command.startWindows, error.isEmpty());
    }

    // The help names the file argument and the options; nothing of Qt's options.
    void helpDescribesTheCommandLine()
    {
        const QString help = QString::fromStdString(Parse({QStringLiteral("--help")}).standardOutput);
        for (const char* part : {"-h, --help", "-v, --version", "-w, --watch", "-r, --run", "FILE", ".ZLT"})
            QVERIFY2(help.contains(QLatin1String(part)), part);
        QVERIFY(!help.contains(QLatin1String("help-all")));
    }

    void fileOnTheCommandLineLoadsAsOpenDoes_data()
    {
        QTest::addColumn<int>("size");  // -1: no such file
        QTest::addColumn<QString>("box");
        QTest::newRow("a whole image") << 65536 << "";
        QTest::newRow("100 bytes") << 100 << "Complete file not read";
        QTest::newRow("no such file") << -1 << "Cannot open file \"%1\": No such file or directory.";
    }

    void fileOnTheCommandLineLoadsAsOpenDoes()
    {
        QFETCH(int, size);
        QFETCH(QString, box);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("PROG.ZLT"));
        // qMax turns the -1 of the missing-file row into an empty array, so every address there is
        // compared with the state before the open.
        QByteArray bytes(qMax(size, 0), '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(3 + i * 5);
        if (size >= 0) {
            QFile file(path);
            // The file must be written whole, or the expected memory would not match what is on
            // disk.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == size);
        }

        Windows windows;
        windows.Form1.show();
        zolt::MachineState& m = windows.Form1.Machine();
        // The 0xEE fill marks the bytes that the load must leave alone, past the end of a short
        // file.
        m.Memory.fill(0xEE);
        // A run in progress and a half-typed go entry, which the panel reset clears.
        auto* timer = windows.Form1.findChild<QTimer*>(QStringLiteral("Timer_Run"));
        // A jump to its own address keeps the run going for as long as the timer fires; the comma
        // expression writes all three bytes.
        m.Memory[0x0200] = 0x4C, m.Memory[0x0201] = 0x00, m.Memory[0x0202] = 0x02;  // JMP $0200
        timer->start();
        windows.Form1.SetGoArmed(1);
        // S is moved away from 0x01FF, so the check below shows that the panel reset put it back.
        m.S = 0x01F0;

        // The copy includes the JMP bytes, so in the 100-byte row address 0x0201 must still hold
        // 0x00 afterwards.
        const zolt::MemoryImage before = m.Memory;
        QString shown;
        // A zero-delay timer fires from inside the event loop of the modal box, so it finds the
        // box while OpenFile has not yet returned. If no box opens, shown stays empty, as the
        // empty box column expects.
        QTimer::singleShot(0, [&] {
            if (auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = message->text();
                QVERIFY(!timer->isActive());  // stopped before the box opened
                message->accept();
            }
        });
        windows.Commands.OpenFile(path);

        // For the missing file, %1 becomes the full path, giving the message Cannot open file
        // "<dir>/PROG.ZLT": No such file or directory.
        QCOMPARE(shown, box.contains(QLatin1String("%1")) ? box.arg(path) : box);
        QVERIFY(!timer->isActive());
        QCOMPARE(windows.Form1.GoArmed(), 0);
        QCOMPARE(m.S, std::uint16_t(0x01FF));
        // All 65,536 addresses are checked: those below the file's size against the file, the rest
        // against the snapshot.
        for (int a = 0; a < 65536; ++a) {
            const std::uint8_t want = a < bytes.size() ? std::uint8_t(bytes[a]) : before[a];
            if (m.Memory[a] != want)
                QFAIL(qPrintable(QStringLiteral("byte at %1").arg(a)));
        }
    }

    // A name that is not valid UTF-8 has no QString that leads back to it: its own bytes are
    // kept from the command line to the load, and the error box shows U+FFFD for such a byte.
    void fileNameThatIsNotUtf8LoadsByItsBytes()
    {
        QTemporaryDir dir;
        // The folder goes through encodeName, so the only byte outside UTF-8 is the 0xFF that is
        // appended.
        const std::string name = QFile::encodeName(dir.path()).toStdString() + "/PROG\xFF.ZLT";
        const zolt::CommandLine command = zolt::ParseCommandLine({name});
        QVERIFY(command.startWindows);
        // nativeFile keeps the name's exact bytes, where a QString would lose the 0xFF.
        QCOMPARE(command.nativeFile, name);
        zolt::MemoryImage image{};
        // A single nonzero byte in an otherwise zero image, so the match below shows that the 0xEE
        // fill was replaced.
        image[0x0200] = 0xA9;
        QVERIFY(zolt::SaveMemoryImageAt(name, image).complete());

        Windows windows;
        windows.Form1.show();
        windows.Form1.Machine().Memory.fill(0xEE);
        // The file is opened by its byte name from the command line, not by a QString.
        windows.Commands.OpenFile(command.nativeFile);
        QVERIFY(windows.Form1.Machine().Memory == image);

        QString shown;
        QTimer::singleShot(0, [&] {
            if (auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = message->text();
                message->accept();
            }
        });
        // A further 0xFE byte names a file that does not exist; in the message, each invalid byte,
        // 0xFF and 0xFE, appears as U+FFFD.
        windows.Commands.OpenFile(name + "\xFE");
        QCOMPARE(shown, QStringLiteral("Cannot open file \"%1/PROG\uFFFD.ZLT\uFFFD\": No such file or directory.")
                            .arg(dir.path()));
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot, once for each row of its _data
// function.
QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
