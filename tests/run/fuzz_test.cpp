// Random and mutated inputs for the assembler, the disassembler and the runner: none may crash,
// hang or misbehave (the sanitizer build runs this too), and every failure must come back as a
// reported error with its position.
//
// The inputs come from a fixed seed in a fixed count, so a run takes a few seconds and a failure
// shows again on the next run; the failing input is printed with it. For a longer hunt by hand,
// ZOLT_FUZZ_SEED in the environment picks another seed and ZOLT_FUZZ_ROUNDS multiplies the counts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "assembler.h"
#include "fixed_random.h"
#include "instruction_set.h"
#include "options.h"
#include "run_command.h"
#include "runner.h"
#include "trace.h"

namespace zolt::run {
namespace {

namespace fs = std::filesystem;

// Sized for a few seconds in the sanitizer build, where every input costs tens of times more.
constexpr int kSources = 1000;
constexpr int kImages = 100;
constexpr int kCommandLines = 600;
constexpr std::uint64_t kStepsPerRun = 3000;

std::uint32_t Seed()
{
    const char* text = std::getenv("ZOLT_FUZZ_SEED");
    return text ? std::uint32_t(std::strtoul(text, nullptr, 10)) : 20261216u;
}

// The input of a failure, printable: control and high bytes escaped.
std::string Shown(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

int Rounds()
{
    const char* text = std::getenv("ZOLT_FUZZ_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 1;
}

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The sample programs, as sources beside the tests and as the images the build made of them:
// real programs to mutate.
std::vector<std::string> SampleFiles(const char* folder, const char* extension)
{
    std::vector<std::string> texts;
    std::vector<fs::path> paths;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == extension)
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());  // the same order on every run
    for (const auto& path : paths)
        texts.push_back(FileText(path));
    return texts;
}

using Random = zolt::test::FixedRandom;

// --- Sources --------------------------------------------------------------------------------

std::string Hex(unsigned value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// A number in one of the notations the assembler reads, up to `limit`.
std::string Number(Random& r, unsigned limit)
{
    const unsigned value = unsigned(r.Below(int(limit) + 1));
    switch (r.Below(5)) {
    case 0: return '$' + Hex(value, value > 0xFF || r.OneIn(2) ? 4 : 2);
    case 1: return std::to_string(value);
    case 2: {
        std::string bits = "%";
        for (int bit = value > 0xFF ? 15 : 7; bit >= 0; --bit)
            bits += char('0' + (value >> bit & 1));
        return bits;
    }
    case 3: return limit >= 0x7E ? std::string("'") + char(0x20 + r.Below(0x5F)) + "'" : std::to_string(value);
    default: return limit > 0xFF ? (r.OneIn(2) ? "*" : "PORT_A") : std::to_string(value);
    }
}

// A value for an operand of the mode, mostly in range: `wild` lets it go out of range.
std::string Expression(Random& r, AddressingMode mode, const std::vector<std::string>& labels, bool wild)
{
    if (wild) {
        std::string e = r.OneIn(5) ? (r.OneIn(2) ? "<" : ">") : "";
        e += r.OneIn(3) && !labels.empty() ? r.Pick(labels) : Number(r, 1u << 20);
        while (r.OneIn(3))
            e += std::string(r.OneIn(2) ? " + " : "-") + (r.OneIn(2) && !labels.empty() ? r.Pick(labels) : Number(r, 0xFFFF));
        return e;
    }
    const bool labelled = !labels.empty() && (mode == AddressingMode::Relative || r.OneIn(3));
    switch (mode) {
    case AddressingMode::Relative: return labelled ? r.Pick(labels) : "*";
    case AddressingMode::Immediate:
        return labelled ? std::string(r.OneIn(2) ? "<" : ">") + r.Pick(labels) : Number(r, 0xFF);
    case AddressingMode::ZeroPage:
    case AddressingMode::ZeroPageX:
    case AddressingMode::ZeroPageY: return Number(r, 0xFF);
    default: return labelled ? r.Pick(labels) + (r.OneIn(3) ? "+1" : "") : Number(r, 0xFFFF);
    }
}

std::string Operand(Random& r, AddressingMode mode, const std::vector<std::string>& labels, bool wild)
{
    const std::string e = Expression(r, mode, labels, wild);
    switch (mode) {
    case AddressingMode::Implied: return "";
    case AddressingMode::Accumulator: return r.OneIn(2) ? " A" : "";
    case AddressingMode::Immediate: return " #" + e;
    case AddressingMode::ZeroPage:
    case AddressingMode::Relative:
    case AddressingMode::Absolute: return ' ' + e;
    case AddressingMode::ZeroPageX:
    case AddressingMode::AbsoluteX: return ' ' + e + (r.OneIn(2) ? ",X" : ",x");
    case AddressingMode::ZeroPageY:
    case AddressingMode::AbsoluteY: return ' ' + e + ",Y";
    }
    return "";
}

// The files a source may include, in the folder of the includes: plain ones first, then a file
// that includes itself, two that include each other, a chain deeper than any limit, a folder, a
// named pipe, a file rewritten with mutated text as the test goes, and one that is not there.
const std::vector<std::string> kPlainIncludes = {"inc/data.s", "inc/code.s", "inc/nested.s"};
const std::vector<std::string> kAnyIncludes = {
    "inc/data.s", "inc/code.s",  "inc/nested.s", "inc/self.s",     "inc/ring1.s",   "inc/deep0.s", "inc/folder",
    "inc/pipe",   "inc/mutated.s", "inc/none.s", "inc/../inc/data.s", "inc/noise.s", "inc/empty.s", "",
};

// An expression of the syntax students bring from other assemblers around `e`: operators, and
// parentheses for grouping (not as a whole operand, which would be the indirect form). Unless
// `wild`, it keeps the value of `e`.
std::string Operated(Random& r, const std::string& e, bool wild)
{
    if (wild) {
        static const std::vector<std::string> kWild = {"/0", "%0", " .mod 0", "<<32", ">>40", "*65536", "<<31",
                                                       "*-1", "/(1-1)", "|$7FFFFFFF", "^~0"};
        return r.OneIn(2) ? "(" + e + ")" + r.Pick(kWild) : "~" + e + r.Pick(kWild);
    }
    switch (r.Below(10)) {
    case 0: return "(" + e + ")*1";
    case 1: return "0+(" + e + ")/1";
    case 2: return "(" + e + ")|0";
    case 3: return "(" + e + ")^0";
    case 4: return "(" + e + ")&$FFFF";
    case 5: return "(" + e + ")<<0";
    case 6: return "((" + e + ")*4)>>2";
    case 7: return "~~(" + e + ")";
    case 8: return "(" + e + ")%65536";
    default: return "(" + e + ") .mod 65536";
    }
}

// A statement of that syntax: the other names of the data directives, room and alignment,
// constants by equ, includes, the forced forms, expressions with every operator, and the
// mnemonics of later processors, which the board has not.
std::string ModernStatement(Random& r, const std::vector<std::string>& labels, bool wild)
{
    const auto byte = [&] { return Operated(r, Expression(r, AddressingMode::Immediate, labels, wild), wild && r.OneIn(3)); };
    const auto word = [&] { return Operated(r, Expression(r, AddressingMode::Absolute, labels, wild), wild && r.OneIn(3)); };
    const auto count = [&] { return wild && r.OneIn(3) ? r.Pick(std::vector<std::string>{"-1", "65536", "$7FFFFFFF", "0", "X"})
                                                       : std::to_string(r.Below(17)); };
    switch (r.Below(12)) {
    case 0: return r.Pick(std::vector<std::string>{".byt ", ".db ", ".BYT "}) + byte() + ", " + byte();
    case 1: return r.Pick(std::vector<std::string>{".dw ", ".addr ", ".DW "}) + word() + ", " + word();
    case 2: return r.Pick(std::vector<std::string>{".text ", ".ascii ", ".asciiz "}) + (wild && r.OneIn(3) ? "\"open" : "\"Hi, there\"");
    case 3: return r.Pick(std::vector<std::string>{".res ", ".ds "}) + count() + (r.OneIn(2) ? ", " + byte() : "");
    case 4: return ".fill " + count() + ", " + byte();
    case 5: {
        const std::string n = wild && r.OneIn(2) ? r.Pick(std::vector<std::string>{"0", "3", "6", "-4", "65536"})
                                                 : std::to_string(1 << r.Below(5));
        return ".align " + n + (r.OneIn(2) ? ", $EA" : "");
    }
    case 6: return ".include \"" + (wild ? r.Pick(kAnyIncludes) : r.Pick(kPlainIncludes)) + "\"";
    case 7: {
        const std::string force = r.OneIn(2) ? "a:" : "z:";
        const std::string value = wild ? word() : force == "z:" ? Number(r, 0xFF) : (r.OneIn(2) ? Number(r, 0xFF) : word());
        const std::string mnemonic = r.Pick(std::vector<std::string>{"LDA ", "lda ", "STA ", "LDX ", "ldy "});
        const bool indexed = (wild || mnemonic != "LDX ") && r.OneIn(3);  // the board has no LDX ...,X
        return mnemonic + force + value + (indexed ? ",X" : "");
    }
    case 8: return "LDA #" + byte();
    case 9: return "JMP " + word();
    case 10:
        if (wild)
            return r.Pick(std::vector<std::string>{"STZ $10", "BRA *", "PHX", "ply", "TSB $20", "INA", "WAI", "stp"});
        return "NOP";
    default: return ".WORD " + word();
    }
}

// A source in the board's syntax: instructions of the board in their forms, labels used before
// and after they are defined, directives, comments. Unless `wild`, it mostly assembles. With
// `modern`, half its lines are in the syntax of ModernStatement, with cheap local labels and
// constants by equ among the names.
std::string PlausibleSource(Random& r, bool wild, bool modern = false)
{
    const int count = 1 + r.Below(40);
    std::vector<std::string> names(static_cast<std::size_t>(count));
    std::vector<std::string> labels;
    bool scoped = false;
    for (int i = 0; i < count; ++i)
        if (r.OneIn(2)) {
            // A cheap local once an ordinary label has opened a scope; named from elsewhere only in
            // a wild source, as it is seen in its own scope alone.
            const bool local = modern && scoped && r.OneIn(2);
            names[std::size_t(i)] = (local ? "@l" : "L") + std::to_string(i);
            if (!local || wild)
                labels.push_back(names[std::size_t(i)]);
            scoped = scoped || !local;
        }
    std::string source = "        .org $" + Hex(0x0200 + unsigned(r.Below(0x400)), 4) + "\n";
    for (int i = 0; i < count; ++i) {
        std::string line;
        const bool labelled = !names[std::size_t(i)].empty();
        if (labelled)
            line += names[std::size_t(i)] + ":";
        line.resize(std::max<std::size_t>(line.size() + 1, 8), ' ');
        int kind = r.Below(12);
        if (kind == 2 && labelled)
            kind = 4;  // a definition line has no room for the label
        if (modern && kind > 2 && r.OneIn(2)) {
            source += line + ModernStatement(r, labels, wild) + (r.OneIn(4) ? " ; said another way\n" : "\n");
            if (labelled && names[std::size_t(i)][0] == '@')  // a use of the local in its scope
                source += "        BNE " + names[std::size_t(i)] + "\n";
            continue;
        }
        switch (kind) {
        case 0:
            line += ".byte " + Expression(r, AddressingMode::Immediate, labels, wild) + ", " + Number(r, 0xFF);
            break;
        case 1: line += ".word " + Expression(r, AddressingMode::Absolute, labels, wild); break;
        case 2: {
            const std::string name = "V" + std::to_string(i), value = Number(r, 0xFFFF);
            line = !modern ? name + " = " + value
                   : r.OneIn(2) ? name + r.Pick(std::vector<std::string>{" equ ", " EQU ", " = "}) + value
                                : ".equ " + name + ", " + value;
            break;
        }
        case 3: line += "; just a comment"; break;
        default: {
            const Instruction& in = kInstructionSet[std::size_t(r.Below(int(kInstructionSet.size())))];
            std::string mnemonic(in.mnemonic);
            if (r.OneIn(2))
                std::transform(mnemonic.begin(), mnemonic.end(), mnemonic.begin(), [](char c) { return char(c | 0x20); });
            line += mnemonic + Operand(r, in.mode, labels, wild);
            if (r.OneIn(4))
                line += "   ; what it does";
        }
        }
        source += line + '\n';
    }
    if (modern && r.OneIn(8))
        source += "        .end\n        this line is past the end\n";
    return source;
}

// Pieces of the syntax, some of them wrong on purpose, for sources made of soup.
const std::vector<std::string> kTokens = {
    "LDA", "sta", "JMP", "jsr", "BNE", "RTS", "BRK", "LDX", "STX", "BIT", "TSX", "ldq", "A", "X", "Y", "#", "$",
    "$FF", "$10000", "$", "%", "%101", "'", "'c'", "''", "0", "255", "256", "65535", "65536", "99999999999",
    "*", "*=", "=", "+", "-", "<", ">", ",", ",X", ",Y", "(", ")", ":", "label:", "label", ".org", ".byte",
    ".word", ".ORG", ".text", ".", ";", "PORT_A", " ", "  ", "\t", "\n", "\r\n", "\r", std::string(1, '\0'),
    "\xFF", "\xC3\xA9", "::", "a:", "1abc:",
    // the syntax brought from other assemblers
    ".byt", ".db", ".dw", ".addr", ".ascii", ".asciiz", ".res", ".ds", ".fill", ".align", ".end", "equ", ".equ",
    ".include", ".include \"inc/data.s\"", ".include \"inc/self.s\"", ".include \"inc/none.s\"",
    ".include \"inc/pipe\"", ".include \"inc/folder\"", ".include \"inc/deep0.s\"", ".include \"inc/mutated.s\"",
    "\"inc/ring1.s\"", "\"", "\"\"", "*", "/", "%", ".mod", "<<", ">>", "&", "^", "|", "~", "(", ")", "((", "))",
    "@", "@loop", "@loop:", "@1:", "z:", "A:", "Z:", "a:$10", "0x1F", "0b101", "1/0", "1<<40", "-2147483648",
    "2147483647", "$FFFFFFFF", "STZ", "bra", "PHX",
};

std::string SoupSource(Random& r)
{
    std::string source;
    const int count = r.Below(120);
    for (int i = 0; i < count; ++i) {
        source += r.Pick(kTokens);
        if (r.OneIn(3))
            source += ' ';
    }
    return source;
}

// A valid source changed in a few random places.
std::string Mutated(Random& r, std::string text)
{
    const int edits = 1 + r.Below(6);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = text.empty() ? 0 : std::size_t(r.Below(int(text.size())));
        switch (r.Below(6)) {
        case 0:
            if (!text.empty())
                text.erase(at, std::size_t(1 + r.Below(8)));
            break;
        case 1: text.insert(at, 1, char(r.Byte())); break;
        case 2: text.insert(at, r.Pick(kTokens)); break;
        case 3:
            if (!text.empty())
                text[at] = char(r.Byte());
            break;
        case 4: text.resize(at); break;  // cut off, perhaps in the middle of a line
        default: {
            // a line repeated: a label defined twice, code on the same address twice
            const std::size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
            const std::size_t end = text.find('\n', at);
            text.insert(at, text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1));
        }
        }
    }
    return text;
}


// The lines as the assembler counts them: LF, CRLF and a lone CR each end one.
std::vector<std::string> SourceLines(const std::string& source)
{
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r' || source[i] == '\n') {
            if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back() += source[i];
        }
    }
    return lines;
}

// The sources a diagnostic may point into, by name: the source given, and the include files.
class SourceFiles {
public:
    void Set(const fs::path& path, const std::string& text) { m_texts[path.lexically_normal().string()] = text; }
    // The text of the file a diagnostic names, or nullptr for a name that is none of them.
    const std::string* Find(const std::string& name) const
    {
        const auto found = m_texts.find(fs::path(name).lexically_normal().string());
        return found == m_texts.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, std::string> m_texts;
};

// Every diagnostic points at a line and a column of the file it names and says something.
void ExpectWellPlaced(const AssembleResult& result, const SourceFiles& files)
{
    for (const Diagnostic& d : result.diagnostics) {
        const std::string* text = files.Find(d.file);
        ASSERT_NE(text, nullptr) << "a diagnostic in a file of no source: '" << d.file << "': " << d.message;
        const std::vector<std::string> lines = SourceLines(*text);
        ASSERT_GE(d.line, 1) << d.message;
        ASSERT_LE(std::size_t(d.line), lines.size()) << d.message;
        ASSERT_GE(d.column, 1) << d.message;
        ASSERT_LE(std::size_t(d.column), lines[std::size_t(d.line - 1)].size() + 1) << d.message;
        ASSERT_FALSE(d.message.empty());
        const std::string formatted = FormatDiagnostic(d);
        const std::string head = d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": ";
        ASSERT_EQ(formatted.rfind(head, 0), 0u) << formatted;
        ASSERT_TRUE(formatted.compare(head.size(), 7, "error: ") == 0 || formatted.compare(head.size(), 9, "warning: ") == 0)
            << formatted;
        ASSERT_EQ(formatted.find('\n'), std::string::npos) << formatted;
    }
}

// A folder holding the source's name and its include files (see kAnyIncludes), removed at the end.
class IncludeFolder {
public:
    IncludeFolder()
    {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "inc" / "folder");
        Write("inc/data.s", "; data for anyone\n        .byte 1, 2, 3\n        NOP\n");
        Write("inc/code.s", "        LDA #$01\n        STA PORT_A\n        .word *\n");
        Write("inc/nested.s", "        .include \"data.s\"   ; beside this file\n        INX\n");
        Write("inc/self.s", "        NOP\n        .include \"self.s\"\n");
        Write("inc/ring1.s", "        .include \"ring2.s\"\n");
        Write("inc/ring2.s", "        DEX\n        .include \"ring1.s\"\n");
        for (int i = 0; i < 40; ++i)
            Write("inc/deep" + std::to_string(i) + ".s", "        .include \"deep" + std::to_string(i + 1) + ".s\"\n");
        Write("inc/deep40.s", "        RTS\n");
        Write("inc/noise.s", std::string("\x01\xFF\0 .byte\r\n\"", 13));
        Write("inc/empty.s", "");
        Write("inc/mutated.s", "");
        mkfifo((m_dir / "inc" / "pipe").c_str(), 0600);
    }
    ~IncludeFolder() { fs::remove_all(m_dir); }
    IncludeFolder(const IncludeFolder&) = delete;
    IncludeFolder& operator=(const IncludeFolder&) = delete;

    // Where a source is named to be, so that its includes are found beside it.
    std::string SourceName() const { return (m_dir / "fuzz.s").string(); }
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_dir / name, std::ios::binary) << text;
        m_files.Set(m_dir / name, text);
    }
    // The include files and `source`, by name.
    const SourceFiles& With(const std::string& source)
    {
        m_files.Set(SourceName(), source);
        return m_files;
    }

private:
    fs::path m_dir = fs::temp_directory_path() / ("zolt_fuzz_includes." + std::to_string(getpid()));
    SourceFiles m_files;
};

// The assembled bytes are where the records say, and the image runs.
void ExpectConsistentImage(const AssembleResult& result)
{
    for (const SourceLine& line : result.lines)
        for (std::size_t i = 0; i < line.bytes.size(); ++i) {
            const auto at = std::uint16_t(line.address + i);
            ASSERT_TRUE(result.assembled[at]) << "line " << line.line;
            ASSERT_EQ(result.image[at], line.bytes[i]) << "line " << line.line;
        }
}

// Disassembling a range and assembling the text gives back the bytes of the range.
void ExpectRoundTrip(const MemoryImage& memory, std::uint16_t from, std::uint16_t to)
{
    const std::string text = Disassemble(memory, from, to);
    auto again = std::make_unique<AssembleResult>(Assemble(text, "round-trip.s"));
    ASSERT_TRUE(again->ok()) << FormatDiagnostic(again->diagnostics.front()) << "\nin\n" << text;
    for (unsigned a = from; a <= to; ++a)
        ASSERT_EQ(again->image[a], memory[a]) << "at " << Hex(a, 4) << " in\n" << text;
}

// Runs the memory from `start` with a full trace and checks the trace against the result.
void ExpectTracedRun(const MemoryImage& memory, std::uint16_t start, TraceMode mode)
{
    auto m = std::make_unique<MachineState>();
    m->Memory = memory;
    StartState state;
    state.PC = start;
    ApplyStartState(*m, state);
    cli::TextString out;
    TraceWriter trace(out, mode);
    const RunResult result = Run(*m, kStepsPerRun, &trace);
    ASSERT_LE(result.steps, kStepsPerRun);
    if (result.reason != StopReason::StepLimit) {
        ASSERT_EQ(m->S, kStackTop);
    }
    if (mode == TraceMode::Full) {
        const std::string& text = out.text;
        ASSERT_EQ(std::uint64_t(std::count(text.begin(), text.end(), '\n')), result.steps);
    }
}

TEST(Fuzz, SourcesGiveAnImageOrErrorsWithTheirPositions)
{
    Random r(Seed());
    IncludeFolder folder;
    const std::vector<std::string> builtIn = {
        PlausibleSource(r, false), PlausibleSource(r, true), PlausibleSource(r, false, true),
        "        .org $0200\nstart:  lda #4\nloop:   sta PORT_A\n        lsr a\n        bne loop\n        brk\n",
        "*= $FFFE\n.word $1234\n", "a = 5\nb = a + <$1234\n.org b\n.byte >a, 'x', %1010\n",
        "        .org $0300\n        .include \"inc/code.s\"\nloop:   .include \"inc/nested.s\"\n@back:  BNE @back\n"
        "        .include \"inc/mutated.s\"\n        BEQ loop\n",
        "N equ 4\n.equ M, N*2\n        .org $0400\nT:      .res N, $FF\n        .align 8\n        .asciiz \"ok\"\n"
        "        LDA #(M+1)<<2 | 1\n        LDX a:$10\n        .dw T, *\n        .end\n",
    };
    std::vector<std::string> seeds = builtIn;
    for (const std::string& sample : SampleFiles(ZOLT_SAMPLE_SOURCES, ".asm"))
        seeds.push_back(sample);
    ASSERT_GT(seeds.size(), builtIn.size()) << "no sample sources in " << ZOLT_SAMPLE_SOURCES;
    int assembled = 0, refused = 0;
    for (int i = 0; i < kSources * Rounds(); ++i) {
        // Now and then the include file that any source may name gets another text.
        if (i % 20 == 0)
            folder.Write("inc/mutated.s", Mutated(r, r.Pick(seeds)));
        const int kind = r.Below(6);
        const std::string source = kind < 2    ? PlausibleSource(r, kind == 1)
                                   : kind == 2 ? PlausibleSource(r, r.OneIn(3), true)
                                   : kind == 3 ? SoupSource(r)
                                               : Mutated(r, r.Pick(seeds));
        SCOPED_TRACE("source " + std::to_string(i) + ":\n" + Shown(source));
        auto result = std::make_unique<AssembleResult>(Assemble(source, folder.SourceName()));
        ASSERT_NO_FATAL_FAILURE(ExpectWellPlaced(*result, folder.With(source)));
        if (!result->ok()) {
            ++refused;
            continue;
        }
        ++assembled;
        ASSERT_NO_FATAL_FAILURE(ExpectConsistentImage(*result));
        (void)Listing(*result);
        (void)KeyingSheet(*result);
        // The assembled stretch disassembles and assembles back, and the program runs.
        unsigned first = 0x10000, last = 0;
        for (unsigned a = 0; a < 0x10000; ++a)
            if (result->assembled[a])
                first = std::min(first, a), last = std::max(last, a);
        if (first <= last && last - first < 0x1000) {
            ASSERT_NO_FATAL_FAILURE(ExpectRoundTrip(result->image, std::uint16_t(first), std::uint16_t(last)));
        }
        if (first <= last) {
            ASSERT_NO_FATAL_FAILURE(ExpectTracedRun(result->image, std::uint16_t(first), TraceMode::Full));
        }
    }
    // Both sides were exercised, or the generators have gone wrong.
    std::printf("%d sources assembled, %d refused\n", assembled, refused);
    EXPECT_GT(assembled, kSources * Rounds() / 10);
    EXPECT_GT(refused, kSources * Rounds() / 10);
}

// --- Images ---------------------------------------------------------------------------------

// A run of the board's instructions with random operands: many steps before a stop.
void PlaceInstructions(Random& r, MemoryImage& memory, std::uint16_t at, int count)
{
    for (int i = 0; i < count; ++i) {
        const Instruction& in = kInstructionSet[std::size_t(r.Below(int(kInstructionSet.size())))];
        if (in.opcode == 0x00 && !r.OneIn(4))
            continue;  // fewer breaks, longer runs
        memory[at++] = in.opcode;
        for (int b = 1; b < in.length; ++b)
            memory[at++] = r.Byte();
    }
}

std::unique_ptr<MemoryImage> RandomImage(Random& r, const std::vector<std::string>& samples)
{
    auto memory = std::make_unique<MemoryImage>();
    switch (r.Below(samples.empty() ? 3 : 4)) {
    case 3: {  // a sample, changed in a few bytes of its program
        const std::string& sample = r.Pick(samples);
        std::copy_n(sample.begin(), std::min(sample.size(), memory->size()), memory->begin());
        for (int i = 1 + r.Below(6); i > 0; --i)
            (*memory)[std::size_t(0x0200 + r.Below(0x40))] = r.Byte();
        break;
    }
    case 0:  // noise everywhere
        for (auto& b : *memory)
            b = r.Byte();
        break;
    case 1:  // a program in empty memory
        PlaceInstructions(r, *memory, 0x0200, 20 + r.Below(200));
        break;
    default:  // a program, then bytes of it changed
        PlaceInstructions(r, *memory, 0x0200, 20 + r.Below(200));
        for (int i = r.Below(20); i > 0; --i)
            (*memory)[std::size_t(0x0200 + r.Below(0x300))] = r.Byte();
    }
    // now and then an instruction split by the top of memory
    if (r.OneIn(4))
        PlaceInstructions(r, *memory, 0xFFFE, 1);
    return memory;
}

TEST(Fuzz, ImagesDisassembleAssembleBackAndRun)
{
    Random r(Seed() + 1);
    const std::vector<std::string> samples = SampleFiles(ZOLT_SAMPLE_IMAGES, ".ZLT");
    ASSERT_FALSE(samples.empty()) << "no sample images in " << ZOLT_SAMPLE_IMAGES;
    for (int i = 0; i < kImages * Rounds(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const auto memory = RandomImage(r, samples);
        for (unsigned a = 0; a < 0x10000; a += 1 + unsigned(r.Below(64))) {
            const DisassembledInstruction one = DisassembleInstruction(*memory, std::uint16_t(a));
            const Instruction* in = FindInstruction((*memory)[a]);
            ASSERT_FALSE(one.text.empty());
            ASSERT_EQ(one.length, in ? in->length : 1);
            ASSERT_EQ(one.known, in != nullptr);
        }
        const auto from = std::uint16_t(r.OneIn(3) ? r.Below(0x10000) : 0x0200);
        const auto to = std::uint16_t(std::min(0xFFFF, from + r.Below(0x300)));
        ASSERT_NO_FATAL_FAILURE(ExpectRoundTrip(*memory, from, to));
        ASSERT_NO_FATAL_FAILURE(ExpectRoundTrip(*memory, 0xFFF0, 0xFFFF));
        const auto start = std::uint16_t(r.OneIn(4) ? r.Below(0x10000) : 0x0200);
        ASSERT_NO_FATAL_FAILURE(ExpectTracedRun(*memory, start, r.OneIn(2) ? TraceMode::Full : TraceMode::Ports));
    }
}

// --- Files and command lines ----------------------------------------------------------------

class FuzzFiles : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("zolt_run_fuzz." + std::to_string(getpid()));
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// Whole runs from files of every length, and words thrown at the command line: a known status,
// and a refusal is one line.
TEST_F(FuzzFiles, CommandLinesAndFilesOfAnyLength)
{
    Random r(Seed() + 2);
    std::vector<std::string> files;
    const std::vector<std::string> samples = SampleFiles(ZOLT_SAMPLE_IMAGES, ".ZLT");
    for (int i = 0; i < 12; ++i) {
        const auto memory = RandomImage(r, samples);
        const std::size_t lengths[] = {0, 1, 0x0201, 0xFFFF, 0x10000, 0x10001, 0x12345};
        const std::size_t length = lengths[std::size_t(r.Below(7))];
        const fs::path path = dir / ("F" + std::to_string(i) + (r.OneIn(2) ? ".ZLT" : ".zlt"));
        std::ofstream file(path, std::ios::binary);
        for (std::size_t b = 0; b < length; ++b)
            file.put(char(b < memory->size() ? (*memory)[b] : r.Byte()));
        files.push_back(path.string());
    }
    {
        const fs::path source = dir / "prog.s";
        std::ofstream(source) << Mutated(r, PlausibleSource(r, false));
        files.push_back(source.string());
    }
    const std::vector<std::string> words = {
        "--start", "--max-steps", "--trace", "--ports", "--a", "--x", "--y", "--flags", "--help", "--", "-",
        "--start=", "--max-steps=", "0200", "$0200", "FFFF", "10000", "0", "1", "50", "2000", "ff", "$", "1111111",
        "0000000", "01", "--bogus", "", "x", (dir / "missing.ZLT").string(), dir.string(),
    };
    std::array<int, 6> statuses{};
    for (int i = 0; i < kCommandLines * Rounds(); ++i) {
        std::vector<std::string> args;
        if (!r.OneIn(8))
            args.push_back(r.Pick(files));
        for (int w = r.Below(4); w > 0; --w) {
            if (r.OneIn(4)) {
                args.push_back(r.Pick(words));
                continue;
            }
            switch (r.Below(5)) {  // a well-formed option
            case 0: args.insert(args.end(), {"--start", Hex(unsigned(r.Below(0x10000)), 4)}); break;
            case 1: args.push_back(r.OneIn(2) ? "--trace" : "--ports"); break;
            case 2: args.push_back(std::string(r.OneIn(2) ? "--a=" : "--x=") + Hex(r.Byte(), 2)); break;
            case 3: args.insert(args.end(), {"--flags", r.OneIn(2) ? "1111111" : "0000001"}); break;
            default: args.insert(args.end(), {"--y", Hex(r.Byte(), 2)});
            }
        }
        // Keep every run short: a run without a limit of its own may take a million steps.
        args.push_back("--max-steps=" + std::to_string(r.Below(int(kStepsPerRun))));
        if (r.OneIn(4))
            std::shuffle(args.begin(), args.end(), std::mt19937(std::uint32_t(i)));
        std::string shown;
        for (const auto& a : args)
            shown += " '" + a + "'";
        SCOPED_TRACE("zolt-run" + shown);

        cli::TextString out, err;
        const int status = RunCommand(args, out, err);
        ASSERT_TRUE(status >= 0 && status <= 5) << status;
        ++statuses[std::size_t(status)];
        const std::string& errors = err.text;
        const auto errorLines = std::count(errors.begin(), errors.end(), '\n');
        if (status == cli::kExitBadCommandLine) {
            ASSERT_EQ(errorLines, 1) << errors;
            ASSERT_EQ(out.text, "");
        } else if (status == cli::kExitBadInput) {
            ASSERT_GE(errorLines, 1) << errors;
        } else if (status == cli::kExitFailed) {
            ASSERT_EQ(errorLines, 0) << errors;  // several programs: every message is on its row
        } else if (out.text.rfind("Usage: ", 0) != 0) {
            ASSERT_LE(errorLines, 1) << errors;  // at most the notice of a short or long image
        }
    }
    std::printf("statuses 0-5: %d %d %d %d %d %d\n", statuses[0], statuses[1], statuses[2], statuses[3], statuses[4],
                statuses[5]);
}

}  // namespace
}  // namespace zolt::run
