/*
 * Reads an exercise file line by line into cases, collecting every error with its line and column
 * while parsing carries on past it. Lines before the first [case NAME] header fill a shared case.
 * Each header starts a new case as a copy of that shared case, and later lines change only the
 * newest case. Start addresses and expect conditions are kept as text. AddressForProgram and
 * ExpectationForProgram resolve them later against each program's names. A file with no headers
 * and no errors becomes a single case named "run".
 */
#include "exercise.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "hex_text.h"
#include "scanner.h"

namespace zolt::run {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A word of a line with the column (from 1) where it starts.
struct Word {
    std::string_view text;
    std::size_t column = 1;
};

// Blanks are space, tab and CR. For "  memory 0300" the result is "memory" at column 3 and "0300"
// at column 10.
std::vector<Word> Words(std::string_view line)
{
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start)
            words.push_back({line.substr(start, i - start), start + 1});
    }
    return words;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::string VisibilityName(Visibility visibility)
{
    switch (visibility) {
    case Visibility::Visible: return "visible";
    case Visibility::Hidden: return "hidden";
    case Visibility::AfterDueDate: return "after_due_date";
    }
    // Reached only for a value outside the enumerators; it falls back to the default name.
    return "visible";
}

bool ExerciseCase::UsesRandom() const
{
    // A fill with an empty pattern is "fill random", so it counts as random just like a random
    // line.
    return !random.empty() || std::any_of(fills.begin(), fills.end(), [](const Fill& f) { return f.pattern.empty(); });
}

std::optional<std::uint16_t> AddressForProgram(const std::string& text, const NameLookup& lookup)
{
    const auto ref = ParseAddress(text);
    std::string error;
    // The reason for a failure is discarded; the caller learns only that the text is not a usable
    // address for this program.
    return ref ? Resolve(*ref, lookup, error) : std::nullopt;
}

std::variant<Expectation, ExpectationError> ExpectationForProgram(const std::string& text,
                                                                  std::variant<Expectation, ExpectationError> parsed,
                                                                  const NameLookup& lookup)
{
    if (auto* e = std::get_if<Expectation>(&parsed)) {
        std::string error;
        if (!ResolveAddress(*e, lookup, error))
            return ExpectationError{text.find_first_not_of(" \t\r") + 1, error};
    }
    return parsed;
}

ExerciseText ParseExercise(std::string_view text, const std::string& folder)
{
    ExerciseText parsed;
    ExerciseCase common;  // the lines before the first case
    // This pointer is set again right after each push_back into cases, so it never points into
    // storage that has been reallocated. Settings placed after the first header never reach the
    // shared case.
    ExerciseCase* current = &common;
    int number = 0;
    // Each error records the line currently being read and the column of the word it blames.
    const auto bad = [&](const Word& at, std::string message) {
        parsed.errors.push_back({number, {at.column, std::move(message)}});
    };
    // A relative file name is joined to the exercise's folder; an absolute one, or any name when
    // the folder is empty, is used as written.
    const auto path = [&](std::string_view name) {
        const std::filesystem::path file(name);
        return file.is_absolute() || folder.empty() ? file.string() : (std::filesystem::path(folder) / file).string();
    };
    const auto byte = [&](const Word& w) -> std::optional<std::uint8_t> {
        const auto value = ParseHex(w.text, 2);
        if (!value) {
            bad(w, Quoted(w.text) + " is not a hexadecimal byte from 00 to FF");
            return std::nullopt;
        }
        return std::uint8_t(*value);
    };
    const auto address = [&](const Word& w) -> std::optional<std::uint16_t> {
        const auto value = ParseHex(w.text, 4);
        if (!value) {
            bad(w, Quoted(w.text) + " is not a hexadecimal address from 0000 to FFFF");
            return std::nullopt;
        }
        return std::uint16_t(*value);
    };
    // "0300-0307" (or one address): from and to, to not below from.
    const auto range = [&](const Word& w, int digits) -> std::optional<std::pair<unsigned, unsigned>> {
        const std::size_t dash = w.text.find('-');
        const auto from = ParseHex(w.text.substr(0, dash), std::size_t(digits));
        const auto to = dash == std::string_view::npos ? from : ParseHex(w.text.substr(dash + 1), std::size_t(digits));
        if (!from || !to || *to < *from) {
            bad(w, Quoted(w.text) + (digits == 4 ? " is not a range of addresses FROM-TO (0300-0307)"
                                                 : " is not a range of bytes LOW-HIGH (00-1F)"));
            return std::nullopt;
        }
        return std::pair{*from, *to};
    };
    // Labels are the program's, so they are resolved when each program runs.
    const auto check = [](const std::string& condition) { return ParseExpectation(condition); };

    CommentedLines lines(text);
    // CommentedLines supplies the lines. Number() gives the line number used by every error on
    // that line.
    for (std::string_view line; lines.Next(line);) {
        number = lines.Number();
        const std::vector<Word> words = Words(line);
        if (words.empty())
            continue;
        const Word& key = words.front();
        const std::size_t count = words.size() - 1;
        // Takes everything from the second word to the end, trimming only trailing blanks, so
        // inner spaces survive in conditions and file names.
        const auto rest = [&] {
            std::string_view r = line.substr(words[1].column - 1);
            while (!r.empty() && IsBlank(r.back()))
                r.remove_suffix(1);
            return std::string(r);
        };
        const auto needs = [&](std::size_t least, const char* form) {
            if (count >= least)
                return true;
            // A missing argument is reported just past the key: "points" at column 1 is blamed at
            // column 7.
            bad({key.text, key.column + key.text.size()}, Quoted(key.text) + " needs " + form);
            return false;
        };

        if (key.text.front() == '[') {
            std::string_view header = line;
            while (!header.empty() && IsBlank(header.front()))
                header.remove_prefix(1);
            while (!header.empty() && IsBlank(header.back()))
                header.remove_suffix(1);
            // The header must be at least "[case]" long. A longer header needs a blank after
            // "[case", so "[cases x]" is refused.
            if (header.size() < 6 || header.substr(0, 5) != "[case" || header.back() != ']' ||
                (header.size() > 6 && !IsBlank(header[5]))) {
                bad(key, "a case starts with a line [case NAME]");
                continue;
            }
            std::string_view name = header.substr(5, header.size() - 6);
            while (!name.empty() && IsBlank(name.front()))
                name.remove_prefix(1);
            while (!name.empty() && IsBlank(name.back()))
                name.remove_suffix(1);
            if (name.empty()) {
                bad(key, "a case needs a name: [case NAME]");
                continue;
            }
            // The new case starts as a copy of the shared settings read so far.
            parsed.cases.push_back(common);
            current = &parsed.cases.back();
            current->name = std::string(name);
            current->line = number;
        } else if (key.text == "points") {
            if (!needs(1, "a number of points (points 2)"))
                continue;
            const std::string value(words[1].text);
            char* end = nullptr;
            const double points = std::strtod(value.c_str(), &end);
            // The word must parse completely, begin with a digit, and be neither negative nor NaN;
            // the !(points >= 0) test also rejects NaN. So "1.5" is accepted, while ".5", "+2" and
            // "2 more" are refused.
            if (count != 1 || value.empty() || *end != '\0' || !(points >= 0) || points > 1e6 ||
                !std::isdigit(static_cast<unsigned char>(value.front())))
                bad(words[1], "points are a number from 0 up (2, or 1.5), not " + Quoted(rest()));
            else
                current->points = points;
        } else if (key.text == "visibility") {
            if (!needs(1, "visible, hidden or after_due_date"))
                continue;
            const std::string_view value = words[1].text;
            if (value == "visible")
                current->visibility = Visibility::Visible;
            else if (value == "hidden")
                current->visibility = Visibility::Hidden;
            else if (value == "after_due_date")
                current->visibility = Visibility::AfterDueDate;
            else
                bad(words[1], "the visibility is visible, hidden or after_due_date, not " + Quoted(value));
        } else if (key.text == "memory") {
            if (!needs(2, "an address and bytes (memory 0300 01 02)"))
                continue;
            ExerciseCase::Bytes bytes;
            const auto at = address(words[1]);
            bool ok = at.has_value();
            // Every byte is checked even after a failure, so each bad word gets its own error. The
            // block is kept only when all of them are valid.
            for (std::size_t i = 2; i < words.size(); ++i) {
                const auto b = byte(words[i]);
                ok = ok && b;
                if (b)
                    bytes.bytes.push_back(*b);
            }
            if (ok) {
                bytes.address = *at;
                current->memory.push_back(std::move(bytes));
            }
        } else if (key.text == "random") {
            if (!needs(2, "the addresses and the range of the bytes (random 0300-0307 00-1F)"))
                continue;
            // Both ranges are parsed before the count is checked, so a bad range is reported even
            // on a line that also has extra words.
            const auto where = range(words[1], 4);
            const auto values = range(words[2], 2);
            if (count > 2)
                bad(words[3], "random takes the addresses and the range of the bytes, nothing more");
            else if (where && values)
                current->random.push_back({std::uint16_t(where->first), std::uint16_t(where->second),
                                           std::uint8_t(values->first), std::uint8_t(values->second)});
        } else if (key.text == "fill") {
            if (!needs(1, "a range and bytes or random (fill 0000-08FF 55 AA, fill random)"))
                continue;
            ExerciseCase::Fill fill;
            std::size_t i = 1;
            // The first word counts as a range only if it contains a dash. Otherwise every word is
            // part of the pattern.
            if (words[1].text.find('-') != std::string_view::npos) {
                const auto where = range(words[1], 4);
                if (!where)
                    continue;
                fill.from = std::uint16_t(where->first);
                fill.to = std::uint16_t(where->second);
                ++i;
            }
            bool ok = i < words.size();
            if (!ok)
                bad(words.back(), "fill needs bytes or random after its range");
            else if (words[i].text == "random" && i + 1 == words.size())
                ;  // an empty pattern: random bytes
            else
                for (; i < words.size(); ++i) {
                    const auto b = byte(words[i]);
                    ok = ok && b;
                    if (b)
                        fill.pattern.push_back(*b);
                }
            // For example, "fill 0000-08FF 55 AA" stores from 0000 to 08FF with the pattern 55 AA.
            if (ok)
                current->fills.push_back(std::move(fill));
        } else if (key.text == "data") {
            if (needs(1, "a source file (data table.s)"))
                current->data.push_back(path(rest()));
        } else if (key.text == "start") {
            if (!needs(1, "an address or a label (start 0400, start main)"))
                continue;
            const std::string value(words[1].text);
            // Only the form is checked here; a label is looked up when each program runs.
            if (!ParseAddress(value))
                bad(words[1], Quoted(value) + " is not a hexadecimal address or a label");
            else
                current->start = value;
        } else if (key.text == "a" || key.text == "x" || key.text == "y") {
            if (!needs(1, "a hexadecimal byte (a 2A)"))
                continue;
            if (const auto b = byte(words[1]))
                (key.text == "a" ? current->a : key.text == "x" ? current->x : current->y) = *b;
        } else if (key.text == "flags") {
            if (!needs(1, "seven 0/1 digits NVBDIZC (flags 0000001)"))
                continue;
            const std::string_view value = words[1].text;
            if (value.size() != 7 || value.find_first_not_of("01") != std::string_view::npos) {
                bad(words[1], "the flags are seven 0/1 digits in the order NVBDIZC, not " + Quoted(value));
                continue;
            }
            std::array<std::uint8_t, 7> flags{};
            // Digit i sets flag i in NVBDIZC order, so "0000001" sets only C.
            for (std::size_t i = 0; i < 7; ++i)
                flags[i] = std::uint8_t(value[i] - '0');
            current->flags = flags;
        } else if (key.text == "max-steps") {
            if (!needs(1, "a decimal number of steps"))
                continue;
            const auto steps = ParseDecimal(words[1].text);
            if (!steps)
                bad(words[1], Quoted(words[1].text) + " is not a decimal number of steps");
            else
                current->maxSteps = *steps;
        } else if (key.text == "expect") {
            if (!needs(1, "a condition (expect 0310=24)"))
                continue;
            const std::string condition = rest();
            auto checked = check(condition);
            if (auto* error = std::get_if<ExpectationError>(&checked))
                parsed.errors.push_back({number, {words[1].column + error->column - 1, error->message}});
            else
                current->expects.push_back(condition);
        } else if (key.text == "reference") {
            if (!needs(2, "a solution's file and what to take from it (reference solution.s 0310)"))
                continue;
            ExerciseCase::Reference reference{path(words[1].text), {}};
            bool ok = true;
            for (std::size_t i = 2; i < words.size(); ++i) {
                const std::string item(words[i].text);
                std::string upper = item;
                for (char& c : upper)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                const bool reg =
                    upper == "A" || upper == "X" || upper == "Y" || upper == "S" || upper == "PC" || upper == "PA";
                // Register names are stored in upper case, so "pc" becomes "PC". An address range
                // is stored exactly as written.
                if (reg) {
                    reference.items.push_back(upper);
                } else if (range(words[i], 4)) {
                    reference.items.push_back(item);
                } else {
                    // An item that is neither a register nor a valid range has already been
                    // reported by range. The whole reference line is dropped.
                    ok = false;
                }
            }
            if (ok)
                current->reference = std::move(reference);
        } else {
            bad(key, "unknown line " + Quoted(key.text) +
                         " (an exercise has [case NAME], points, visibility, memory, random, fill, data, start, a, "
                         "x, y, flags, max-steps, expect and reference)");
        }
    }
    // When there are errors, no fallback case is made, so a file with errors and no headers yields
    // no cases.
    if (parsed.cases.empty() && parsed.errors.empty()) {
        // No [case] lines: the whole file is one case.
        common.name = "run";
        parsed.cases.push_back(std::move(common));
    }
    return parsed;
}

}  // namespace zolt::run
