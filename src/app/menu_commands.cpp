#include "menu_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QSysInfo>
#include <QTreeView>
#include <algorithm>
#include <cstdio>

#include "Unit1.h"
#include "Unit3.h"
#include "about.h"
#include "file_error.h"
#include "memory_image.h"
#include "message_boxes.h"
#include "program_load.h"

namespace {

QString RunDialog(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QFileDialog* MakeFileDialog(TForm1& owner, const char* name, QFileDialog::AcceptMode mode)
{
    auto* dialog = new QFileDialog(&owner);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt's own dialog matches the filter without regard to case, so PROG.zlt is offered as well
    // as PROG.ZLT, as on a desktop with case-blind file names; a native one may not.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    // The sample programs installed with the program, beside the dialog's usual places.
    const QDir examples(QCoreApplication::applicationDirPath() + QStringLiteral("/" ZOLT_EXAMPLES_FROM_BINDIR));
    if (examples.exists()) {
        QList<QUrl> places = dialog->sidebarUrls();
        places << QUrl::fromLocalFile(examples.canonicalPath());
        dialog->setSidebarUrls(places);
    }
    // The detail view's size, type and date columns as wide as their texts, so that none is cut
    // short ("64.0 KiB", "ZOLT I memory image"); the name takes the rest.
    for (QTreeView* details : dialog->findChildren<QTreeView*>()) {  // the one detail view
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    // The places beside it wide enough for their names ("examples" too).
    for (QSplitter* splitter : dialog->findChildren<QSplitter*>()) {  // the one between places and files
        if (auto* places = qobject_cast<QAbstractItemView*>(splitter->widget(0))) {
            const int needed = places->sizeHintForColumn(0) +
                               2 * places->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                               places->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            splitter->setSizes({needed, std::max(needed, dialog->width() - needed)});
        }
    }
    return dialog;
}

// A kept file dialog can leave its file name's completion list open after it closes (a path
// typed and Return pressed): the list would stay on top of the keypad, take the next click only
// to close itself, and keep the keyboard focus on the hidden dialog's field. Closing it gives
// the focus back to the main window.
void CloseLeftovers(QFileDialog& dialog, QWidget& window)
{
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (QAbstractItemView* list = completer->popup(); list->isVisible())
            list->hide();
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == &dialog)
        focus->clearFocus();
    window.activateWindow();
}

}  // namespace

MenuCommands::MenuCommands(TForm1& form1, TForm_Help& help, TFormAbout& about)
    : m_form1(form1), m_help(help), m_about(about), m_runDialog(RunDialog)
{
    connect(form1.MenuOpen(), &QAction::triggered, this, &MenuCommands::MenuOpenClick);
    connect(form1.MenuSave(), &QAction::triggered, this, &MenuCommands::MenuSaveClick);
    connect(form1.MenuExit(), &QAction::triggered, this, &MenuCommands::MenuExitClick);
    connect(form1.MenuHelpAbout(), &QAction::triggered, this, &MenuCommands::MenuHelpAboutClick);
    connect(form1.Menu1Help(), &QAction::triggered, this, &MenuCommands::Menu1HelpClick);
    connect(form1.btn_Help(), &QPushButton::clicked, this, &MenuCommands::btn_HelpClick);
    form1.setAcceptDrops(true);  // drops anywhere on the window reach it: its children take none
    form1.installEventFilter(this);
}

bool MenuCommands::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_form1)
        return false;
    if (event->type() == QEvent::DragEnter) {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (drag->mimeData()->hasUrls() && !drag->mimeData()->urls().isEmpty())
            drag->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        drop->acceptProposedAction();
        // After the drop has been answered: the file manager it came from is not kept waiting
        // while a message box is open.
        QMetaObject::invokeMethod(
            this, [this, urls] { FilesDropped(urls); }, Qt::QueuedConnection);
        return true;
    }
    return false;
}

namespace {

// A file: address names a file here only without a host, or with this computer's own name.
bool IsFileOnThisComputer(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString host = url.host();
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

}  // namespace

void MenuCommands::FilesDropped(const QList<QUrl>& urls)
{
    if (urls.size() != 1) {
        zolt::ShowPlainMessage(&m_form1, QStringLiteral("Only one file can be opened at a time."));
    } else if (!IsFileOnThisComputer(urls.constFirst())) {
        zolt::ShowPlainMessage(&m_form1, QStringLiteral("Only a file on this computer can be opened, not %1.")
                                             .arg(urls.constFirst().toDisplayString()));
    } else {
        // The path's own bytes: QUrl keeps a percent-escape that is not UTF-8 (%FF) escaped, and
        // toLocalFile would turn it into U+FFFD, another name.
        const QByteArray path = QByteArray::fromPercentEncoding(urls.constFirst().path(QUrl::FullyEncoded).toLatin1());
        OpenFile(path.toStdString());
    }
}

QString MenuCommands::ChooseFile(QFileDialog*& kept, const char* name, QFileDialog::AcceptMode mode,
                                 const QString& title)
{
    // Stops a running program, also when the dialog is then cancelled.
    m_form1.ResetMicro();

    // Made when first needed, which keeps it out of the start-up, then kept with its last name.
    if (!kept)
        kept = MakeFileDialog(m_form1, name, mode);
    QFileDialog& dialog = *kept;
    dialog.setDefaultSuffix(QStringLiteral("ZLT"));
    dialog.setNameFilter(QStringLiteral("ZOLT Simulator Program (*.ZLT)"));
    dialog.setWindowTitle(title);
    const QString path = m_runDialog(dialog);
    CloseLeftovers(dialog, m_form1);
    if (!path.isEmpty())
        dialog.selectFile(path);  // offered again the next time
    return path;
}

void MenuCommands::Report(const zolt::FileTransfer& transfer, const QString& incomplete)
{
    if (transfer.failed())
        zolt::ShowErrorBox(&m_form1, transfer.error);
    else if (!transfer.complete())
        zolt::ShowPlainMessage(&m_form1, incomplete);
}

void MenuCommands::MenuOpenClick()
{
    const QString path =
        ChooseFile(OpenDialog1, "OpenDialog1", QFileDialog::AcceptOpen, QStringLiteral("Load Program"));
    if (!path.isEmpty())
        LoadFile(path);
}

QStringList MenuCommands::OpenFile(const QString& path)
{
    m_form1.ResetMicro();
    return LoadFile(path);
}

std::vector<std::string> MenuCommands::OpenFile(const std::string& nativePath)
{
    m_form1.ResetMicro();
    return Load(nativePath, QString::fromStdString(zolt::ShownName(nativePath)), Reset::Done);
}

std::vector<std::string> MenuCommands::ReloadFile(const std::string& nativePath)
{
    return Load(nativePath, QString::fromStdString(zolt::ShownName(nativePath)), Reset::OnSuccess);
}

QStringList MenuCommands::LoadFile(const QString& path)
{
    QStringList files;
    for (const std::string& file : Load(QFile::encodeName(path).toStdString(), path, Reset::Done))
        files << QFile::decodeName(file.c_str());
    return files;
}

namespace {

// The error box's text for a load that failed: the file's error, or the assembly's first error
// in the form editors jump to, with the count, since the box cannot hold a long list.
QString FailureText(const zolt::LoadedProgram& program, const QString& path)
{
    if (program.error)
        return zolt::FileErrorText(program.error, path);
    const zolt::Diagnostic& first = *program.FirstError();
    const std::size_t errors = program.ErrorCount();
    const QString count = errors == 1 ? QStringLiteral("1 error") : QStringLiteral("%1 errors").arg(errors);
    return QStringLiteral("%1:%2:%3: %4\n%5")
        .arg(QFile::decodeName(first.file.c_str()))
        .arg(first.line)
        .arg(first.column)
        .arg(QString::fromStdString(first.message), count);
}

}  // namespace

std::vector<std::string> MenuCommands::Load(const std::string& nativePath, const QString& path, Reset reset)
{
    // Only a regular file: Open never waits on a pipe or reads a device.
    const zolt::LoadedProgram program = zolt::LoadProgram(nativePath);
    const std::vector<std::string>& files = program.files;
    // Every error and warning where a terminal or an editor's build log sees it; a source with
    // warnings alone is loaded.
    for (const zolt::Diagnostic& diagnostic : program.diagnostics)
        std::fprintf(stderr, "%s\n", zolt::FormatDiagnosticWithNotes(diagnostic).c_str());
    std::fflush(stderr);
    const bool failed = program.error || program.FirstError();
    if (reset == Reset::OnSuccess) {
        // The board as it was, a running program running behind the box, until a load succeeds.
        if (failed) {
            zolt::ShowErrorBox(&m_form1, FailureText(program, path));
            return files;
        }
        m_form1.ResetMicro();
    }
    zolt::MemoryImage& memory = m_form1.Machine().Memory;
    if (program.image) {
        // A failed read keeps what it read before the failure, as Open always has.
        const zolt::FileTransfer taken = zolt::TakeImage(program, path, memory);
        Report(taken, QStringLiteral("Complete file not read"));
        if (!taken.failed())
            AfterLoad(program);
        return files;
    }
    if (failed) {
        zolt::ShowErrorBox(&m_form1, FailureText(program, path));  // memory as it was
        return files;
    }
    memory = *program.memory;  // a source's image replaces the whole memory
    AfterLoad(program);
    return files;
}

void MenuCommands::AfterLoad(const zolt::LoadedProgram& program)
{
    // G offers a source's first instruction; an image says nothing of where it starts, so G
    // offers what it offered before.
    if (!program.image && program.firstInstruction)
        m_form1.Machine().GoAddress = *program.firstInstruction;
    if (m_runAfterLoad) {  // G, G: the run starts from what G offers
        m_form1.btn_G()->click();
        m_form1.btn_G()->click();
    }
}

void MenuCommands::MenuSaveClick()
{
    const QString path =
        ChooseFile(SaveDialog1, "SaveDialog1", QFileDialog::AcceptSave, QStringLiteral("Save Program"));
    if (!path.isEmpty())
        Report(zolt::SaveMemoryImage(path, m_form1.Machine().Memory), QStringLiteral("Complete file not written"));
}

void MenuCommands::MenuExitClick()
{
    const auto answer = QMessageBox::warning(&m_form1, QStringLiteral("Warning"),
                                             QStringLiteral("Do you really want to close this application?"),
                                             QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        m_form1.close();
}

void MenuCommands::MenuHelpAboutClick() { m_about.exec(); }

void MenuCommands::Menu1HelpClick()
{
    m_help.show();
    m_help.raise();
    m_help.activateWindow();
}

void MenuCommands::btn_HelpClick() { Menu1HelpClick(); }
