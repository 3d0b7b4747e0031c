// The listing and the keying sheet of an assembled source.
#include <algorithm>
#include <map>

#include "assembler.h"
#include "hex_text.h"

namespace zolt {
namespace {

// The keys that type a number on the keypad: its hexadecimal digits, each followed by a space.
std::string Keys(unsigned value, int digits)
{
    std::string keys;
    for (const char digit : Hex(value, digits)) {
        keys += digit;
        keys += ' ';
    }
    return keys;
}

void PadTo(std::string& out, std::size_t from, std::size_t width)
{
    const std::size_t used = out.size() - from;
    out.append(used < width ? width - used : 1, ' ');
}

void RightTrim(std::string& out)
{
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
}

}  // namespace

std::string Listing(const AssembleResult& result)
{
    // The columns of the sample listings: address and bytes, then after the ';' the label, the
    // instruction and the comment.
    constexpr std::size_t kBytesWidth = 13, kLabelWidth = 7, kStatementWidth = 15;
    std::string out;
    out.reserve(result.lines.size() * 48);
    // Where the lines go from one file into another, a comment line names the file they come from.
    const bool included = result.files.size() > 1;
    int file = 0;
    // Each warning follows its line as a comment line (a listing is made only when there are no
    // errors).
    std::map<std::pair<int, int>, std::vector<const Diagnostic*>> warnings;
    for (const Diagnostic& d : result.diagnostics) {
        if (d.severity != Severity::Warning)
            continue;
        const auto named = std::find(result.files.begin(), result.files.end(), d.file);
        warnings[{int(named - result.files.begin()), d.line}].push_back(&d);
    }
    for (const SourceLine& line : result.lines) {
        if (included && line.file != file) {
            file = line.file;
            out += "; file " + result.files[std::size_t(file)] + '\n';
        }
        if (line.label.empty() && line.statement.empty()) {  // a blank line or a comment line
            if (line.hasComment)
                out += "; " + line.comment;
            RightTrim(out);
            out += '\n';
            continue;
        }
        if (!line.bytes.empty()) {
            out += Hex(line.address, 4);
            out += ": ";
            const std::size_t bytesAt = out.size();
            for (std::size_t i = 0; i < line.bytes.size(); ++i) {
                if (i > 0)
                    out += ' ';
                out += Hex(line.bytes[i], 2);
            }
            PadTo(out, bytesAt, kBytesWidth);
        } else {
            out.append(6 + kBytesWidth, ' ');
        }
        out += "; ";
        std::size_t at = out.size();
        out += line.label;
        PadTo(out, at, kLabelWidth);
        at = out.size();
        out += line.statement;
        if (!line.comment.empty()) {
            PadTo(out, at, kStatementWidth);
            out += line.comment;
        }
        RightTrim(out);
        out += '\n';
        // The warnings of a line are shown at its first reading (a file may be included twice).
        if (const auto warned = warnings.find({line.file, line.line}); warned != warnings.end()) {
            for (const Diagnostic* d : warned->second)
                out += "; warning: " + d->message + " [-W" + d->option + "]\n";
            warnings.erase(warned);
        }
    }
    return out;
}

std::string KeyingSheet(const AssembleResult& result)
{
    // Runs of consecutive assembled addresses, in address order. The keypad refuses to store in
    // the ROM region, so bytes there are left out and the sheet says so.
    struct Run {
        unsigned first, last;
    };
    std::vector<Run> runs;
    std::size_t total = 0, rom = 0;
    for (unsigned a = 0; a < kMemorySize; ++a) {
        if (!result.assembled.test(a))
            continue;
        if (a >= kRomFirst) {
            ++rom;
            continue;
        }
        ++total;
        if (!runs.empty() && runs.back().last + 1 == a)
            runs.back().last = a;
        else
            runs.push_back({a, a});
    }

    // With included files, each row of bytes names the file and line it came from.
    std::vector<const SourceLine*> lineAt;
    if (result.files.size() > 1) {
        lineAt.assign(kMemorySize, nullptr);
        for (const SourceLine& line : result.lines)
            for (std::size_t i = 0; i < line.bytes.size() && line.address + i < kMemorySize; ++i)
                lineAt[line.address + i] = &line;
    }

    std::string out;
    out += "; Keying sheet: " + std::to_string(total) + (total == 1 ? " byte" : " bytes") + " in " +
           std::to_string(runs.size()) + (runs.size() == 1 ? " run" : " runs") + " of addresses.\n";
    out += "; Press the keys from left to right, line by line, starting with Reset.\n";
    out += "; M, the four address digits, M: the display shows the address and its byte.\n";
    out += "; Then each byte: its two digits, then + (the byte is stored and the next address shown).\n";
    if (rom > 0)
        out += "; Left out: " + std::to_string(rom) + (rom == 1 ? " byte" : " bytes") +
               " at $F800-$FFFF, where the keypad stores nothing (the ROM region).\n";
    out += '\n';
    out += "Reset\n";
    for (const Run& run : runs) {
        out += "M " + Keys(run.first, 4) + "M\n";
        for (unsigned a = run.first; a <= run.last; a += 8) {
            const unsigned end = std::min(run.last, a + 7);
            const std::size_t start = out.size();
            for (unsigned b = a; b <= end; ++b) {
                out += Keys(result.image[b], 2);
                out += b == end ? "+" : "+  ";
            }
            PadTo(out, start, 8 * 7 + 2);
            out += "; ";
            out += Hex(a, 4);
            if (end != a) {
                out += '-';
                out += Hex(end, 4);
            }
            if (!lineAt.empty() && lineAt[a] != nullptr)
                out += "  " + result.files[std::size_t(lineAt[a]->file)] + ':' + std::to_string(lineAt[a]->line);
            out += '\n';
        }
    }
    // The program starts at its first instruction; a table before it is data, not code.
    if (result.firstInstruction && *result.firstInstruction < kRomFirst)
        out += "\n; To run the program from its first instruction: G " + Keys(*result.firstInstruction, 4) + "G\n";
    return out;
}

}  // namespace zolt
