/*
 * Parses a program's argument words against its own option table plus the standard help and
 * version options. Each option given is recorded in order with its value. Parse stops at the first
 * problem and returns what it had, with error set. Has, Value and Values then search the recorded
 * options by long name. The help, error and version texts are built from the same tables. The
 * program's table is searched first, so its own option shadows a standard one of the same long
 * name or letter.
 */
#include "options.h"

#include <algorithm>

namespace zolt::cli {
namespace {

// Every program answers these; they come after its own options in the help.
constexpr Option kStandardOptions[] = {
    {'h', "help", "", "this help"},
    {'v', "version", "", "the version"},
};

const Option* FindLong(const Program& program, std::string_view name)
{
    for (const auto table : {program.options, std::span<const Option>(kStandardOptions)})
        for (const Option& option : table)
            if (option.longName == name)
                return &option;
    return nullptr;
}

const Option* FindShort(const Program& program, char name)
{
    for (const auto table : {program.options, std::span<const Option>(kStandardOptions)})
        for (const Option& option : table)
            if (option.shortName != 0 && option.shortName == name)
                return &option;
    return nullptr;
}

// "-o, --output FILE" as the help's left column.
std::string Names(const Option& option)
{
    // An option without a short name is indented by three spaces, the width of "-x,", so the long
    // names line up.
    std::string names = option.shortName ? std::string{'-', option.shortName, ','} : std::string("   ");
    names += " --";
    names += option.longName;
    if (!option.valueName.empty()) {
        names += ' ';
        names += option.valueName;
    }
    return names;
}

}  // namespace

bool Parsed::Has(std::string_view longName) const
{
    return std::any_of(given.begin(), given.end(), [&](const Given& g) { return g.longName == longName; });
}

std::optional<std::string> Parsed::Value(std::string_view longName) const
{
    // When an option repeats, the first value given is returned.
    for (const Given& g : given)
        if (g.longName == longName)
            return g.value;
    return std::nullopt;
}

std::vector<std::string> Parsed::Values(std::string_view longName) const
{
    std::vector<std::string> values;
    for (const Given& g : given)
        if (g.longName == longName)
            values.push_back(g.value);
    return values;
}

Parsed Parse(const Program& program, const std::vector<std::string>& args)
{
    Parsed line;
    const auto fail = [&](std::string problem) {
        line.error = std::move(problem);
        return line;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Operands and options may mix; every word after "--" is an operand, even one starting
        // with '-'.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {  // "" and "-" are operands
            line.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const Option* option = nullptr;
        std::string typed;
        std::optional<std::string> attached;  // --name=value, -xvalue
        if (word[1] == '-') {
            // Splits at the first '=', so "--define=A=1" gives the value "A=1".
            const std::size_t equals = word.find('=');
            typed = word.substr(0, equals);
            if (equals != std::string::npos)
                attached = word.substr(equals + 1);
            option = FindLong(program, std::string_view(typed).substr(2));
        } else {
            option = FindShort(program, word[1]);
            typed = word.substr(0, 2);
            // With -o taking a value, "-ofile" gives "file". With -v taking none, "-vx" is
            // reported whole as an unknown option.
            if (word.size() > 2) {
                // Only an option with a value takes the rest of the word; otherwise the whole word
                // is what was typed (-dash.ZLT is not -d followed by something).
                if (!option || option->valueName.empty())
                    option = nullptr;
                else
                    attached = word.substr(2);
            }
        }
        if (!option)
            return fail("unknown option '" + (attached && word[1] == '-' ? typed : word) + "'");
        std::string value;
        if (option->valueName.empty()) {
            if (attached)
                return fail(typed + " takes no value");
        } else if (attached) {
            value = *attached;
        } else if (i + 1 < args.size()) {
            // The next word is taken whatever it is, even one starting with '-'.
            value = args[++i];
        } else {
            return fail(typed + " needs a value (" + std::string(option->valueName) + ")");
        }
        // Has sees only the options recorded so far, so the second occurrence is the one refused.
        if (option->repeat == Repeat::No && line.Has(option->longName))
            return fail(typed + " given twice");
        // Help and version are flagged and also recorded, so parsing goes on past them.
        if (option->longName == "help")
            line.help = true;
        else if (option->longName == "version")
            line.version = true;
        line.given.push_back({option->longName, typed, std::move(value)});
    }
    return line;
}

std::string ErrorLine(const Program& program, std::string_view problem)
{
    std::string text(program.name);
    text += ": ";
    text += problem;
    // No doubled full stop when the problem already ends in one.
    if (text.back() != '.')
        text += '.';
    text += " Try '";
    text += program.name;
    text += " --help'.\n";
    return text;
}

std::string HelpText(const Program& program)
{
    std::string text;
    std::string_view synopsis = program.synopsis;
    // The first pass runs even for an empty synopsis, so there is always a Usage line. For "FILE\n
    // MORE", the second line is indented by the name's width instead of repeating it.
    for (bool first = true; first || !synopsis.empty(); first = false) {
        const std::size_t end = std::min(synopsis.find('\n'), synopsis.size());
        const std::string_view form = synopsis.substr(0, end);
        text += first ? "Usage: " : "       ";
        if (form.starts_with(' ')) {  // the previous form goes on: under it, not a new form
            text += std::string(program.name.size(), ' ');
        } else {
            text += program.name;
            text += ' ';
        }
        text += form;
        text += '\n';
        // When no newline is left, end is the size and everything is removed, which ends the loop.
        synopsis.remove_prefix(std::min(end + 1, synopsis.size()));
    }
    text += '\n';
    text += program.description;
    text += "\n\nOptions:\n";
    std::size_t width = 0;
    for (const auto table : {program.options, std::span<const Option>(kStandardOptions)})
        for (const Option& option : table)
            width = std::max(width, Names(option).size());
    for (const auto table : {program.options, std::span<const Option>(kStandardOptions)})
        for (const Option& option : table) {
            std::string names = Names(option);
            names.resize(width + 2, ' ');
            std::string_view help = option.help;
            for (bool first = true; first || !help.empty(); first = false) {
                const std::size_t end = std::min(help.find('\n'), help.size());
                text += "  ";
                // Further lines of a multi-line help are indented to the help column.
                text += first ? names : std::string(width + 2, ' ');
                text += help.substr(0, end);
                text += '\n';
                help.remove_prefix(std::min(end + 1, help.size()));
            }
        }
    if (!program.statuses.empty()) {
        // One paragraph, broken between the statuses' words to stay within 80 columns.
        std::string paragraph = "Exit status:";
        for (const StatusMeaning& s : program.statuses) {
            paragraph += ' ' + std::to_string(int(s.status)) + ' ';
            paragraph += s.meaning;
            // The last status ends with a full stop and the others with a comma, the last one
            // found by address.
            paragraph += &s == &program.statuses.back() ? "." : ",";
        }
        text += '\n';
        std::size_t lineStart = text.size();
        std::size_t from = 0;
        while (from < paragraph.size()) {
            // Every piece except the first begins with its space. A piece that would pass column
            // 79 starts a new line without that space. A single piece longer than that is still
            // written whole.
            const std::size_t space = paragraph.find(' ', from + 1);
            const std::string_view piece = std::string_view(paragraph).substr(from, space - from);
            if (text.size() - lineStart + piece.size() > 79 && from != 0) {
                text += '\n';
                lineStart = text.size();
                text += piece.substr(1);  // the space that the line break replaces
            } else {
                text += piece;
            }
            from = space == std::string::npos ? paragraph.size() : space;
        }
        text += '\n';
    }
    return text;
}

// ZOLT_VERSION is joined to the literals around it by string-literal concatenation.
std::string VersionText(const Program& program) { return std::string(program.name) + " " ZOLT_VERSION "\n"; }

}  // namespace zolt::cli
