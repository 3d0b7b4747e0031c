#include "command_line.h"

#include <QCommandLineParser>
#include <cstdio>

namespace zolt {

namespace {

constexpr char kProgram[] = "zolt-simulator";

QString ErrorLine(const QString& what)
{
    return QStringLiteral("%1: %2 Try '%1 --help'.\n").arg(QLatin1String(kProgram), what);
}

}  // namespace

QStringList ArgumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);  // -platform: one option
    parser.setApplicationDescription(
        QStringLiteral("Simulator of the ZOLT I single-board 6502 training computer.\n"
                       "With FILE, a memory image (.ZLT), it starts and loads that file as File, Open does;\n"
                       "any other FILE is an assembly source, assembled and its image loaded the same way."));
    // Options of its own rather than addHelpOption(): that one also offers --help-all with Qt's
    // options, which this program does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption watch({QStringLiteral("w"), QStringLiteral("watch")},
                                   QStringLiteral("Load FILE again each time it, or a file it includes, is saved."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(watch);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A memory image file (.ZLT) or an assembly source to load."),
                                 QStringLiteral("[FILE]"));

    CommandLine command;
    if (!parser.parse(arguments)) {
        command.exitStatus = kExitBadCommandLine;
        command.standardError = ErrorLine(parser.errorText());
        return command;
    }
    if (parser.isSet(help)) {
        // Parsed before any application object exists, so Qt cannot know the program's name:
        // the usage line is written here.
        QString text = parser.helpText();
        text.replace(0, text.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: %1 [options] [FILE]").arg(QLatin1String(kProgram)));
        command.standardOutput = text;
        return command;
    }
    if (parser.isSet(version)) {
        command.standardOutput = QStringLiteral("%1 %2\n").arg(QLatin1String(kProgram), QLatin1String(ZOLT_VERSION));
        return command;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        command.exitStatus = kExitBadCommandLine;
        command.standardError = ErrorLine(QStringLiteral("One file at most, but %1 were given.").arg(files.size()));
        return command;
    }
    if (!files.isEmpty() && files.constFirst().isEmpty()) {
        command.exitStatus = kExitBadCommandLine;
        command.standardError = ErrorLine(QStringLiteral("The file name is empty."));
        return command;
    }
    if (parser.isSet(watch) && files.isEmpty()) {
        command.exitStatus = kExitBadCommandLine;
        command.standardError = ErrorLine(QStringLiteral("--watch needs a FILE."));
        return command;
    }
    command.startWindows = true;
    command.file = files.value(0);
    command.watch = parser.isSet(watch);
    return command;
}

int Answer(const CommandLine& command)
{
    std::fputs(command.standardOutput.toLocal8Bit().constData(), stdout);
    std::fputs(command.standardError.toLocal8Bit().constData(), stderr);
    return command.exitStatus;
}

}  // namespace zolt
