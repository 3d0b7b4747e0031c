// The commands of the main window's menus and its Help button: File, Open and File, Save of the
// memory image, Exit with its confirmation, and the Help and About windows; and a file dropped
// on the main window, which loads as File, Open loads the file chosen in its dialog. After a
// source is loaded, any way, G offers its first instruction as the start address.
//
// The main window's definition carries the menus and the button; MenuCommands connects them
// through the main window's typed accessors, so the front panel knows nothing of files or of the
// shell's windows. OpenDialog1 and SaveDialog1 are real file dialogs owned by the main window, made
// at their first use and kept, set up before every use; tests replace only the step that runs a
// dialog and returns the chosen path.
//
//     MenuCommands commands(Form1, Form_Help, FormAbout);
//     commands.SetDialogRunner([](QFileDialog& d) { return QString("/tmp/PROG.ZLT"); });  // tests
#pragma once

#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

namespace zolt {
struct FileTransfer;
struct LoadedProgram;
}  // namespace zolt
class TForm1;
class TForm_Help;
class TFormAbout;

class MenuCommands : public QObject {
    Q_OBJECT

public:
    // Runs a set-up dialog; returns the chosen path, or an empty string when it was cancelled.
    using DialogRunner = std::function<QString(QFileDialog&)>;

    MenuCommands(TForm1& form1, TForm_Help& help, TFormAbout& about);

    void SetDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }

    void MenuOpenClick();
    // What Open does once a file was chosen, for a file named on the command line or dropped on
    // the main window: the panel reset, the load and its message or error box. A name ending in
    // .ZLT (any case) is a memory image; any other is an assembly source, assembled, and its
    // image loaded whole; an assembly error shows the first error and the count in the error
    // box, writes every error to standard error and leaves memory as it was. Returns the files
    // the load read: the file itself and, for a source, the files it included.
    QStringList OpenFile(const QString& path);
    // The same for a name as bytes, as the command line, a drop and --watch give it: it may not be
    // valid UTF-8, and messages show it with U+FFFD for such bytes. Returns the files read as
    // bytes too.
    std::vector<std::string> OpenFile(const std::string& nativePath);
    // What a save of a watched file loads: the same load, but the board stays as it was until
    // it succeeds. A source that does not assemble, or a file that cannot be read, shows its
    // error box (and the errors on standard error) with memory, the panel and a running program
    // left alone; the program runs on behind the box. A load that succeeds resets the panel and
    // replaces memory as OpenFile does.
    std::vector<std::string> ReloadFile(const std::string& nativePath);
    // After each load from now on, presses G twice, as the student starts a program: a source
    // runs from its first instruction, an image from the address G offers.
    void SetRunAfterLoad(bool run) { m_runAfterLoad = run; }
    void MenuSaveClick();
    void MenuExitClick();
    void MenuHelpAboutClick();
    void Menu1HelpClick();
    void btn_HelpClick();

protected:
    // The main window's drag and drop: a drag that carries files or addresses is taken, and the
    // drop is handled once the drag has ended.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One local file loads as Open loads it, by the bytes of its name (a file: address's path
    // percent-decoded, UTF-8 or not); several, or an address that is not a file on this computer
    // (another scheme, or a file: address with another host), are refused with a message and
    // nothing changes.
    void FilesDropped(const QList<QUrl>& urls);
    // The chosen path, after the panel reset that every file command begins with, from the
    // dialog kept in `kept` (made on first use).
    QString ChooseFile(QFileDialog*& kept, const char* name, QFileDialog::AcceptMode mode, const QString& title);
    // The load of a chosen file and its message or error box; returns the files it read.
    QStringList LoadFile(const QString& path);
    // Whether the caller has reset the panel already, or the load resets it once it succeeds.
    enum class Reset { Done, OnSuccess };
    // The same by the name as bytes and as shown: an image or a source, through the loader;
    // returns the files it read as bytes.
    std::vector<std::string> Load(const std::string& nativePath, const QString& path, Reset reset);
    // What follows every load that put a program in memory: G's offer of a source's first
    // instruction, and the run when asked for.
    void AfterLoad(const zolt::LoadedProgram& program);
    // The error box for a failed load or save, or the message for one that moved fewer bytes.
    void Report(const zolt::FileTransfer& transfer, const QString& incomplete);

    TForm1& m_form1;
    TForm_Help& m_help;
    TFormAbout& m_about;
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    DialogRunner m_runDialog;
    bool m_runAfterLoad = false;
};
