// The application shell on the real windows: start-up order, Exit, About and Help during a run,
// File, Open and File, Save through the real dialogs' set-up (only running the dialog is
// replaced, by a runner that returns the chosen path), and files dropped on the main window.
#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <QTreeView>
#include <cstdio>
#include <functional>
#include <memory>

#include <sys/stat.h>

#include "memory_image.h"
#include "startup.h"
#include "window_driver.h"

namespace {

QByteArray Bytes(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

}  // namespace

class ShellTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BoxRecorder> boxes;  // answers every box with OK unless told otherwise
    std::unique_ptr<Windows> w;
    std::unique_ptr<PanelDriver> panel;
    std::unique_ptr<QTemporaryDir> dir;  // a fresh one for each test
    QStringList chosen;        // the paths the dialog runner hands out, one per use
    QFileDialog* lastDialog = nullptr;

    zolt::MachineState& m() { return w->Form1.Machine(); }
    QTimer* Timer() { return w->Form1.Timer_Run(); }
    QAction* Action(const char* name) { return w->Form1.findChild<QAction*>(QLatin1String(name)); }

    // A loop that counts on port A, started from the keypad: G 0 2 0 0 G.
    void StartCounting()
    {
        panel->Load(0x0200, {0xEE, 0x01, 0x09,    // $0200 INC $0901
                             0x4C, 0x00, 0x02});  // $0203 JMP $0200
        panel->Keys(QStringLiteral("G0200G"));
        QVERIFY(Timer()->isActive());
    }

    QString Path(const char* name) { return dir->filePath(QLatin1String(name)); }

    // Drags data onto the main window over the key 5 and drops it there, delivered to the window
    // as the window system delivers a drag and drop, so the keypad and panels it passes over
    // take part. Returns whether the window took the drag; false ends before the drop.
    bool DragAndDrop(QMimeData& data)
    {
        auto* key = w->Form1.findChild<QWidget*>(QStringLiteral("btn_5"));
        const QPoint at = key->mapTo(&w->Form1, key->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(w->Form1.windowHandle(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(w->Form1.windowHandle(), &drop);
        return drop.isAccepted();
    }

private slots:
    void initTestCase() { SetUpApplication(); }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        boxes = std::make_unique<BoxRecorder>();
        w = std::make_unique<Windows>();
        panel = std::make_unique<PanelDriver>(w->Form1, w->Form2);
        w->Form1.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w->Form1));
        chosen.clear();
        lastDialog = nullptr;
        w->Commands.SetDialogRunner([this](QFileDialog& dialog) {
            lastDialog = &dialog;
            return chosen.isEmpty() ? QString() : chosen.takeFirst();
        });
    }
    void cleanup()
    {
        panel.reset();
        w.reset();
        boxes.reset();
    }

    void startUpShowsThePoweredOnMachine()
    {
        QCOMPARE(panel->Display(), (QStringList{".", "....", ".."}));
        QVERIFY(!Timer()->isActive());
        QVERIFY(w->Form2.isHidden() && w->Form_Help.isHidden() && w->FormAbout.isHidden());
        // The register window was filled after the main window powered the machine on.
        QCOMPARE(panel->Form2Text("lbl_Scontents"), QStringLiteral("01FF"));
        QCOMPARE(panel->Form2Text("lbl_PCcontents"), QStringLiteral("0000"));
        QCOMPARE(panel->Form2Text("lbl_AContents"), QStringLiteral("%1").arg(m().A, 2, 16, QChar('0')).toUpper());
        QCOMPARE(w->Form1.windowTitle(), QStringLiteral("ZOLT I simulator"));
        QCOMPARE(QApplication::applicationName(), QStringLiteral("ZOLT 6502 microprocessor emulator"));
        // The embedded window icon, in the small sizes only.
        QCOMPARE(QApplication::windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
    }

    void exitAnsweredNoKeepsARunGoing()
    {
        StartCounting();
        boxes->SetAnswer(QMessageBox::No);
        boxes->SetHoldMilliseconds(200);  // the run goes on behind the question
        const std::uint8_t port = m().Memory[zolt::PORT_A];
        const int ticks = panel->Ticks();
        Action("MenuExit")->trigger();  // returns once the box is answered
        QVERIFY2(panel->Ticks() - ticks >= 2, qPrintable(QString::number(panel->Ticks() - ticks)));
        QVERIFY(m().Memory[zolt::PORT_A] != port);
        QCOMPARE(boxes->Texts(), QStringList{"Do you really want to close this application?"});
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("Warning"));
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Warning);
        QVERIFY(w->Form1.isVisible());
        QVERIFY(Timer()->isActive());
    }

    void exitAnsweredYesEndsTheProgramDuringARun()
    {
        StartCounting();
        w->Form_Help.show();  // a modeless window open beside it does not keep the program alive
        // The program's own event loop, which ends when the main window closes; a watchdog ends
        // it with 99 otherwise. The watchdog dies with this test: firing later, its exit() would
        // end whatever event loops a later test runs, a message box's among them.
        boxes->SetAnswer(QMessageBox::Yes);
        QTimer::singleShot(0, Action("MenuExit"), &QAction::trigger);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        watchdog.start(5000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!w->Form1.isVisible());
        QCOMPARE(boxes->Texts(), QStringList{"Do you really want to close this application?"});
    }

    void aboutDuringARunLetsItGoOn()
    {
        StartCounting();
        std::uint8_t lightsAtOpen = 0, lightsLater = 0;
        int result = -1;
        boxes->SetModalWindowHandler([&](QWidget* modal) {
            QCOMPARE(modal, static_cast<QWidget*>(&w->FormAbout));
            lightsAtOpen = panel->PortLights();
            QTest::qWait(200);
            lightsLater = panel->PortLights();
            QTest::mouseClick(w->FormAbout.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
        });
        QObject::connect(&w->FormAbout, &QDialog::finished, this, [&](int r) { result = r; });
        Action("MenuHelpAbout")->trigger();
        QVERIFY(lightsAtOpen != lightsLater);
        QCOMPARE(result, 1);
        QVERIFY(Timer()->isActive());
    }

    void helpIsModelessBesideTheKeypad()
    {
        Action("Menu1Help")->trigger();
        QVERIFY(w->Form_Help.isVisible());
        QVERIFY(!w->Form_Help.isModal());
        panel->Key('M');  // the keypad still works
        QCOMPARE(panel->Text("lbl_display0"), QStringLiteral("A"));
        w->Form_Help.hide();
        panel->Click(QStringLiteral("btn_Help"));
        QVERIFY(w->Form_Help.isVisible());
    }

    void saveThenOpenRestoresEveryByteAndNoRegister()
    {
        for (std::size_t a = 0; a < zolt::kMemorySize; ++a)
            m().Memory[a] = std::uint8_t(a * 31 + (a >> 8));
        const zolt::MemoryImage saved = m().Memory;
        chosen = {Path("PROG.ZLT")};
        Action("MenuSave")->trigger();
        QCOMPARE(QFileInfo(Path("PROG.ZLT")).size(), qint64(zolt::kMemorySize));

        m().Memory.fill(0);
        m().A = 0x12, m().X = 0x34, m().Y = 0x56, m().PC = 0x789A, m().C = 1;
        chosen = {Path("PROG.ZLT")};
        Action("MenuOpen")->trigger();
        QVERIFY(m().Memory == saved);  // the ROM region included
        QCOMPARE(m().A, 0x12);
        QCOMPARE(m().X, 0x34);
        QCOMPARE(m().Y, 0x56);
        QCOMPARE(m().PC, 0x789A);
        QCOMPARE(m().C, 1);
    }

    void openLoadsWhatTheFileHolds_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("complete");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("100 bytes") << 100 << false;
        QTest::newRow("exactly 64 KiB") << 65536 << true;
        QTest::newRow("70,000 bytes") << 70000 << true;
    }
    void openLoadsWhatTheFileHolds()
    {
        QFETCH(int, size);
        QFETCH(bool, complete);
        const QByteArray bytes = Bytes(size, 1);
        QFile file(Path("IN.ZLT"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == size);
        file.close();
        m().Memory.fill(0xEE);

        chosen = {Path("IN.ZLT")};
        Action("MenuOpen")->trigger();
        QCOMPARE(boxes->Texts(), complete ? QStringList() : QStringList{"Complete file not read"});
        for (int a = 0; a < 65536; ++a) {
            const std::uint8_t want = a < size ? std::uint8_t(bytes[a]) : 0xEE;
            if (m().Memory[a] != want)
                QFAIL(qPrintable(QStringLiteral("byte at %1").arg(a)));
        }
    }

    void fileCommandsStopARunAlsoWhenCancelled_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("choose");
        QTest::newRow("open, cancelled") << "MenuOpen" << false;
        QTest::newRow("save, cancelled") << "MenuSave" << false;
        QTest::newRow("open, a file chosen") << "MenuOpen" << true;
        QTest::newRow("save, a file chosen") << "MenuSave" << true;
    }
    void fileCommandsStopARunAlsoWhenCancelled()
    {
        QFETCH(QString, command);
        QFETCH(bool, choose);
        QVERIFY(zolt::SaveMemoryImage(Path("RUN.ZLT"), m().Memory).complete());
        StartCounting();
        bool stoppedBeforeTheDialog = false;
        w->Commands.SetDialogRunner([&](QFileDialog&) {
            stoppedBeforeTheDialog = !Timer()->isActive() && panel->Display() == QStringList{".", "....", ".."};
            return choose ? Path("RUN.ZLT") : QString();
        });
        Action(qPrintable(command))->trigger();
        QVERIFY(stoppedBeforeTheDialog);
        QVERIFY(!Timer()->isActive());
        QCOMPARE(m().S, 0x01FF);
    }

    void dialogsAreSetUpForMemoryImagesAndKeepTheLastName()
    {
        QVERIFY(zolt::SaveMemoryImage(Path("FIRST.ZLT"), m().Memory).complete());
        for (const auto& [action, title, object] :
             {std::tuple{"MenuOpen", "Load Program", "OpenDialog1"}, std::tuple{"MenuSave", "Save Program", "SaveDialog1"}}) {
            chosen = {Path("FIRST.ZLT")};
            Action(action)->trigger();
            QVERIFY(lastDialog);
            QCOMPARE(lastDialog->objectName(), QLatin1String(object));
            QCOMPARE(lastDialog->windowTitle(), QLatin1String(title));
            QCOMPARE(lastDialog->defaultSuffix(), QStringLiteral("ZLT"));
            QCOMPARE(lastDialog->nameFilters(), QStringList{"ZOLT Simulator Program (*.ZLT)"});
            QVERIFY(lastDialog->testOption(QFileDialog::DontConfirmOverwrite));
            chosen.clear();  // cancelled the second time: the name chosen before is offered
            Action(action)->trigger();
            QCOMPARE(lastDialog->selectedFiles().value(0), Path("FIRST.ZLT"));
        }
    }

    void openDialogOffersUpperAndLowerCaseNames()
    {
        for (const char* name : {"A.ZLT", "b.zlt", "c.txt"}) {
            QFile f(Path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QStringList listed;
        w->Commands.SetDialogRunner([&](QFileDialog& dialog) {
            dialog.setDirectory(dir->path());
            dialog.open();
            auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            // The folder is read in the background; wait until both names have come.
            if (!QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) >= 2; }, 5000))
                return QString();
            QTest::qWait(100);  // and a moment for a third one, if it wrongly came too
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            dialog.reject();
            return QString();
        });
        Action("MenuOpen")->trigger();
        listed.sort(Qt::CaseInsensitive);
        QCOMPARE(listed, (QStringList{"A.ZLT", "b.zlt"}));
    }

    // What a drop brings: made in the test's folder by `what`; the box it leads to (%1: the
    // path), or none; how many bytes of the file land in memory; whether the run was stopped.
    void aDroppedFileLoadsAsOpenLoadsIt_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("an image") << "image" << "" << 65536 << true;
        QTest::newRow("a short file") << "short" << "Complete file not read" << 100 << true;
        QTest::newRow("a 2 GiB file") << "huge" << "" << 65536 << true;
        QTest::newRow("a folder") << "folder" << "Cannot open file \"%1\": Is a directory." << 0 << true;
        QTest::newRow("a named pipe") << "fifo" << "Cannot open file \"%1\": Not a regular file." << 0 << true;
        QTest::newRow("a file gone by the drop") << "gone" << "Cannot open file \"%1\": No such file or directory."
                                                 << 0 << true;
        QTest::newRow("two files") << "two" << "Only one file can be opened at a time." << 0 << false;
        QTest::newRow("a web address") << "web"
                                       << "Only a file on this computer can be opened, not https://example.org/P.ZLT."
                                       << 0 << false;
        QTest::newRow("a file of another computer")
            << "otherhost" << "Only a file on this computer can be opened, not file://otherhost/etc/passwd.ZLT."
            << 0 << false;
        QTest::newRow("a name that is not UTF-8") << "bytes" << "" << 65536 << true;
    }
    void aDroppedFileLoadsAsOpenLoadsIt()
    {
        QFETCH(QString, what);
        QFETCH(QString, box);
        QFETCH(int, loaded);
        QFETCH(bool, stopped);
        const QString path = Path("DROP.ZLT");
        const QByteArray bytes = Bytes(65536, 3);
        QList<QUrl> urls{QUrl::fromLocalFile(path)};
        if (what == "bytes") {  // %FF%FE.ZLT: bytes that no UTF-8 name holds
            const QByteArray native = QFile::encodeName(dir->path()) + "/\xFF\xFE.ZLT";
            std::FILE* file = std::fopen(native.constData(), "wb");
            QVERIFY(file);
            QCOMPARE(std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file), std::size_t(bytes.size()));
            std::fclose(file);
            urls = {QUrl(QStringLiteral("file://") + QUrl::toPercentEncoding(dir->path(), "/") + "/%FF%FE.ZLT")};
        } else if (what == "image" || what == "short" || what == "huge") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(bytes.left(what == "short" ? 100 : 65536)) > 0);
            if (what == "huge")
                QVERIFY(file.resize(qint64(2) << 30));  // sparse: no 2 GiB of disk needed
        } else if (what == "folder") {
            QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("DROP.ZLT")));
        } else if (what == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (what == "two") {
            urls << QUrl::fromLocalFile(Path("OTHER.ZLT"));
        } else if (what == "web") {
            urls = {QUrl(QStringLiteral("https://example.org/P.ZLT"))};
        } else if (what == "otherhost") {
            urls = {QUrl(QStringLiteral("file://otherhost/etc/passwd.ZLT"))};
        }  // "gone": nothing was ever there by the time the drop is handled
        StartCounting();
        const zolt::MemoryImage before = m().Memory;

        QMimeData data;
        data.setUrls(urls);
        QVERIFY(DragAndDrop(data));
        const QStringList expected = box.isEmpty() ? QStringList() : QStringList{box.contains("%1") ? box.arg(path) : box};
        if (box.isEmpty())
            QTRY_VERIFY(m().Memory[0] == std::uint8_t(bytes[0]));
        else
            QTRY_COMPARE(boxes->Texts(), expected);
        QTest::qWait(50);  // and no second box
        QCOMPARE(boxes->Texts(), expected);
        for (int a = 0; a < 65536; ++a) {
            const std::uint8_t want = a < loaded ? std::uint8_t(bytes[a]) : before[a];
            if (m().Memory[a] != want && !(a == zolt::PORT_A && !stopped))  // a run that goes on counts there
                QFAIL(qPrintable(QStringLiteral("byte at %1").arg(a)));
        }
        // As Open: the run stopped and the panel reset, before the load and also when it failed.
        QCOMPARE(!Timer()->isActive(), stopped);
        if (stopped)
            QCOMPARE(panel->Display(), (QStringList{".", "....", ".."}));
        QVERIFY(w->Form1.isVisible());
    }

    void aDragWithoutFilesIsRefused()
    {
        QMimeData text;
        text.setText(QStringLiteral("A9 80"));
        QVERIFY(!DragAndDrop(text));
        QMimeData none;
        none.setUrls({});
        QVERIFY(!DragAndDrop(none));
    }

    // The sample programs' folder, where an install puts it beside the program, is one of the
    // dialog's places; where there is none, the dialog offers only its usual ones.
    void openDialogOffersTheInstalledSamples()
    {
        const QString examples = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                 QStringLiteral("/" ZOLT_EXAMPLES_FROM_BINDIR));
        QVERIFY(!QFileInfo::exists(examples));
        Action("MenuOpen")->trigger();
        QVERIFY(lastDialog);
        QVERIFY(!lastDialog->sidebarUrls().isEmpty());
        QVERIFY(!lastDialog->sidebarUrls().contains(QUrl::fromLocalFile(examples)));

        // As installed: a new set of windows, whose dialog is made afresh.
        QString made = examples;  // the outermost folder made for it, removed again after
        while (!QFileInfo::exists(QFileInfo(made).path()))
            made = QFileInfo(made).path();
        QVERIFY(QDir().mkpath(examples));
        const auto removeAgain = qScopeGuard([made] { QDir(made).removeRecursively(); });
        cleanup();
        init();
        Action("MenuOpen")->trigger();
        QVERIFY(lastDialog);
        QVERIFY(lastDialog->sidebarUrls().contains(QUrl::fromLocalFile(QFileInfo(examples).canonicalFilePath())));
    }

    // The Open dialog's detail view shows its size, type and date columns whole, and its places
    // their names.
    void openDialogColumnsFitTheirTexts()
    {
        QVERIFY(zolt::SaveMemoryImage(Path("PROGRAM.ZLT"), m().Memory).complete());
        QStringList cut;
        w->Commands.SetDialogRunner([&](QFileDialog& dialog) {
            dialog.setDirectory(dir->path());
            dialog.setViewMode(QFileDialog::Detail);
            dialog.open();
            auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            if (QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) >= 1; }, 5000)) {
                QTest::qWait(100);  // the size and type are filled in after the name
                for (int column = 1; column < view->model()->columnCount(view->rootIndex()); ++column) {
                    const QModelIndex cell = view->model()->index(0, column, view->rootIndex());
                    if (view->header()->sectionSize(column) < view->sizeHintForIndex(cell).width())
                        cut << cell.data().toString();
                }
                auto* places = dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
                if (places->viewport()->width() < places->sizeHintForColumn(0))
                    cut << "the places";
            } else {
                cut << "the folder was never listed";
            }
            dialog.reject();
            return QString();
        });
        Action("MenuOpen")->trigger();
        QCOMPARE(cut, QStringList());
    }

    void aFailedOpenLeavesMemoryAndSaysWhy()
    {
        m().Memory.fill(0x5A);
        chosen = {Path("MISSING.ZLT")};
        Action("MenuOpen")->trigger();
        QCOMPARE(boxes->Texts(),
                 QStringList{QStringLiteral("Cannot open file \"%1\": No such file or directory.").arg(Path("MISSING.ZLT"))});
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("ZOLT 6502 microprocessor emulator"));
        QVERIFY(std::all_of(m().Memory.begin(), m().Memory.end(), [](std::uint8_t b) { return b == 0x5A; }));
    }

    void aFailedSaveKeepsTheOldFile()
    {
        // The folder holding the chosen file disappears between the choice and the save.
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("gone")));
        const QString target = dir->filePath(QStringLiteral("gone/PROG.ZLT"));
        QVERIFY(QDir(dir->path()).rmdir(QStringLiteral("gone")));
        chosen = {target};
        Action("MenuSave")->trigger();
        QCOMPARE(boxes->boxes.size(), std::size_t(1));
        const QString text = boxes->boxes[0].text;
        QVERIFY2(text.contains(target) && text.endsWith('.'), qPrintable(text));
        QVERIFY(!QFileInfo::exists(target));

        // A save onto something that is not a file leaves it as it was.
        const QString folder = dir->filePath(QStringLiteral("AFOLDER.ZLT"));
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("AFOLDER.ZLT")));
        chosen = {folder};
        Action("MenuSave")->trigger();
        QCOMPARE(boxes->boxes.size(), std::size_t(2));
        QVERIFY2(boxes->boxes[1].text.contains(folder), qPrintable(boxes->boxes[1].text));
        QVERIFY(QFileInfo(folder).isDir());
    }

    // The real dialog, run as the program runs it, ended each way a student ends it, with its file
    // name's completion list open where a name is typed: afterwards no window of it is left on
    // top, the first click on a key acts, and the focus is back in the main window. (The list
    // outliving a typed full path shows with a real X server's timing; the end-to-end test
    // covers that.)
    void closedDialogLeavesNothingOnTopAndTheFirstClickActs_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("ending");
        for (const char* command : {"MenuOpen", "MenuSave"})
            for (const char* ending : {"Return", "button", "Cancel", "Escape", "double-click"})
                QTest::addRow("%s, %s", command, ending) << command << ending;
    }
    void closedDialogLeavesNothingOnTopAndTheFirstClickActs()
    {
        QFETCH(QString, command);
        QFETCH(QString, ending);
        for (const char* name : {"CHASER.ZLT", "COUNTER.ZLT"})
            QVERIFY(zolt::SaveMemoryImage(Path(name), m().Memory).complete());
        bool listOpened = false;
        bool timedOut = false;
        int result = -1;
        w->Commands.SetDialogRunner([&](QFileDialog& dialog) {
            dialog.setDirectory(dir->path());
            // Keys go in as the window system delivers them, to the open list while there is one.
            // The dialog may complete the name itself once it is unique: typing stops when the
            // field names the file.
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto type = [&](const QString& text, const QString& until = {}) {
                for (const QChar c : text) {
                    if (!until.isEmpty() && QDir(dialog.directory()).absoluteFilePath(edit->text()) == until)
                        return;
                    QTest::keyClick(dialog.windowHandle(), char(c.toLatin1()));
                }
            };
            QTimer::singleShot(0, &dialog, [&] {
                QAbstractItemView* list = edit->completer()->popup();
                // The folder is read in the background; the student sees both names first.
                auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
                if (!QTest::qWaitForWindowExposed(&dialog))
                    return;
                const bool listed =
                    QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) >= 2; }, 5000);
                if (ending == "double-click") {
                    listOpened = listed;
                    const QPoint at = view->visualRect(view->model()->index(0, 0, view->rootIndex())).center();
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
                    return;
                }
                type(QStringLiteral("C"));
                listOpened = QTest::qWaitFor([list] { return list->isVisible(); }, 5000);
                type(QStringLiteral("HASER.ZLT"), Path("CHASER.ZLT"));
                auto* buttons = dialog.findChild<QDialogButtonBox*>();
                if (ending == "Return")
                    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
                else if (ending == "button")
                    buttons->button(dialog.acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                    : QDialogButtonBox::Save)
                        ->click();
                else if (ending == "Cancel")
                    buttons->button(QDialogButtonBox::Cancel)->click();
                else {  // the first Escape may only close the list
                    QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
                    if (QTest::qWaitFor([&] { return !list->isVisible() || !dialog.isVisible(); }, 2000) &&
                        dialog.isVisible())
                        QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
                }
            });
            QTimer watchdog;
            watchdog.setSingleShot(true);
            connect(&watchdog, &QTimer::timeout, &dialog, [&] {
                timedOut = true;
                dialog.reject();
            });
            watchdog.start(10000);
            result = dialog.exec();
            return result == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
        });
        Action(qPrintable(command))->trigger();
        QVERIFY2(listOpened, "the completion list never opened");
        QVERIFY2(!timedOut, "the dialog did not close");
        QCOMPARE(result, ending == "Cancel" || ending == "Escape" ? QDialog::Rejected : QDialog::Accepted);

        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY2(!top->isVisible() || top == &w->Form1, qPrintable(top->metaObject()->className()));
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&w->Form1));
        QVERIFY(QApplication::focusWidget() == nullptr || QApplication::focusWidget()->window() == &w->Form1);
        panel->Keys(QStringLiteral("M"));
        QCOMPARE(panel->Text("lbl_display0"), QStringLiteral("A"));
    }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
