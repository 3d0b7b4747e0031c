// zolt-asm against the two 6502 assemblers students know best, ca65 (linked flat by ld65) and xa:
// the same program, assembled by zolt-asm and by the other one, gives the same bytes at the same
// addresses. The programs are generated from a fixed seed in the syntax zolt-asm shares with each
// of them (every instruction form of the board, labels used before and after they are defined,
// constants, data, comments), plus hand-written ones for each directive and operator.
//
// Both sides run as programs, as a student runs them. PORT_A, which zolt-asm knows by itself, is
// given to the others on their command lines. Where the two peers differ from each other (ca65
// takes `<` and `>` as operators on the next term only; xa and zolt-asm on the whole expression),
// the programs keep to what zolt-asm shares with the peer at hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "fixed_random.h"
#include "hex_text.h"
#include "instruction_set.h"

namespace {

namespace fs = std::filesystem;

enum class Peer { Ca65, Xa };

const char* PeerName(Peer peer) { return peer == Peer::Ca65 ? "ca65" : "xa"; }

constexpr std::uint32_t kSeed = 20261217u;
constexpr int kProgramsPerPeer = 30;

// ld65's description of a flat binary: the one segment's bytes from the start of the file, at
// the addresses the source's .org gave them.
constexpr const char* kFlatConfig =
    "MEMORY { ALL: start = $0000, size = $10000, file = %O; }\n"
    "SEGMENTS { CODE: load = ALL, type = rw; }\n";

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int RunTool(const std::vector<std::string>& args, const fs::path& log)
{
    return zolt::test::RunChild(args, log.string()).exitStatus;
}

struct Assembled {
    bool ok = false;
    std::string bytes;  // zolt-asm: the whole image; a peer: its bytes from the .org on
    std::string log;
};

class Oracle : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("zolt_asm_oracle." + std::to_string(getpid()));
    int runs = 0;

    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        WriteFile(dir / "flat.cfg", kFlatConfig);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The source as a file of its own in the work folder (and any files it includes beside it).
    fs::path Place(const std::string& source)
    {
        const fs::path path = dir / ("p" + std::to_string(++runs) + ".s");
        WriteFile(path, source);
        return path;
    }

    Assembled Zolt(const fs::path& source)
    {
        const fs::path image = fs::path(source).replace_extension(".zlt"), log = fs::path(source).replace_extension(".zlog");
        const int status = RunTool({ZOLT_ASM, source.string(), "-o", image.string()}, log);
        return {status == 0, FileText(image), FileText(log)};
    }

    Assembled Other(Peer peer, const fs::path& source)
    {
        const fs::path bin = fs::path(source).replace_extension(".bin"), log = fs::path(source).replace_extension(".log");
        bool ok = false;
        if (peer == Peer::Ca65) {
            const fs::path object = fs::path(source).replace_extension(".o");
            ok = RunTool({ZOLT_CA65, "-D", "PORT_A=$0901", "-o", object.string(), source.string()}, log) == 0 &&
                 RunTool({ZOLT_LD65, "-C", (dir / "flat.cfg").string(), "-o", bin.string(), object.string()}, log) == 0;
        } else {
            // -M: a colon in a comment is part of the comment, not the start of a statement
            ok = RunTool({ZOLT_XA, "-M", "-DPORT_A=$0901", "-o", bin.string(), source.string()}, log) == 0;
        }
        return {ok, FileText(bin), FileText(log)};
    }

    // zolt-asm assembles `source` and the peer `peerSource` (the same program, in its words where
    // they differ), and zolt-asm's image holds the peer's bytes from `org` on and nothing anywhere
    // else.
    void ExpectSameBytes(Peer peer, const std::string& source, const std::string& peerSource, unsigned org)
    {
        const fs::path path = Place(source);
        const fs::path peerPath = peerSource == source ? path : Place(peerSource);
        const Assembled zolt = Zolt(path);
        const Assembled other = Other(peer, peerPath);
        ASSERT_TRUE(other.ok) << PeerName(peer) << " refused the program:\n" << other.log << "\n" << peerSource;
        ASSERT_TRUE(zolt.ok) << "zolt-asm refused the program:\n" << zolt.log << "\n" << source;
        ASSERT_EQ(zolt.bytes.size(), 0x10000u);
        ASSERT_LE(org + other.bytes.size(), 0x10000u);
        std::string expected(0x10000, '\0');
        expected.replace(org, other.bytes.size(), other.bytes);
        if (zolt.bytes == expected)
            return;
        std::ostringstream shown;
        int listed = 0;
        for (unsigned a = 0; a < 0x10000 && listed < 8; ++a)
            if (zolt.bytes[a] != expected[a]) {
                char line[64];
                std::snprintf(line, sizeof line, "  $%04X: zolt-asm %02X, %s %02X\n", a,
                              unsigned(std::uint8_t(zolt.bytes[a])), PeerName(peer), unsigned(std::uint8_t(expected[a])));
                shown << line;
                ++listed;
            }
        ADD_FAILURE() << "the bytes differ from " << PeerName(peer) << "'s:\n" << shown.str() << "in\n" << source
                      << (peerSource == source ? "" : "\nand for " + std::string(PeerName(peer)) + "\n" + peerSource);
    }
};

// --- Generated programs -----------------------------------------------------------------------

using Random = zolt::test::FixedRandom;
using zolt::Hex;

// A value in one of the notations all three read; `low` and `high` bound it.
std::string Number(Random& r, unsigned low, unsigned high)
{
    const auto value = unsigned(r.Between(int(low), int(high)));
    switch (r.Below(5)) {
    case 0: {
        std::string h = Hex(value, value > 0xFF ? 4 : 2);
        if (r.OneIn(3))
            std::transform(h.begin(), h.end(), h.begin(), [](char c) { return char(std::tolower(c)); });
        return '$' + h;
    }
    case 1: return std::to_string(value);
    case 2: {
        std::string bits = "%";
        for (int bit = value > 0xFF ? 15 : 7; bit >= 0; --bit)
            bits += char('0' + (value >> bit & 1));
        return bits;
    }
    case 3:
        if (value >= 'A' && value <= 'Z')  // a value that is a letter's code, written as the letter
            return std::string("'") + char(value) + "'";
        return std::to_string(value);
    default: return '$' + Hex(value, 1);  // the shortest hexadecimal
    }
}

std::string WithCase(Random& r, std::string word)
{
    if (r.OneIn(2))
        std::transform(word.begin(), word.end(), word.begin(), [](char c) { return char(std::tolower(c)); });
    return word;
}

struct Label {
    std::string name;
    unsigned address;
    int scope;  // a cheap local: the scope it is seen in; -1 for an ordinary label, seen everywhere
};

// One body line before its operand is chosen: what it is and how many bytes it takes.
struct Planned {
    enum Kind { Instruction, Bytes, Words, Text, Comment, Blank, Room } kind = Instruction;
    const zolt::Instruction* instruction = nullptr;
    int count = 0;  // items of .byte/.word, characters of a text, bytes of room
    bool zeroAfter = false;  // a text with a 0 after it (.asciiz)
    unsigned address = 0;
    int scope = 0;  // the ordinary labels above the line
    std::string label;
};

// An expression of the same value as `e`, with one more operator: every reading of the operators'
// precedence gives the same value, and the result does not start with a parenthesis (which
// would make an operand indirect).
std::string SameValue(Random& r, const std::string& e)
{
    static const char* const kIdentities[] = {" * 1", " / 1", " | 0", " ^ 0", " << 0", " >> 0", " & $FFFF", "*1"};
    return e + kIdentities[r.Below(8)];
}

// A program in the syntax zolt-asm shares with `peer`: constants at the top (zero-page and
// absolute values) and at the bottom (used before they are defined, so taking the absolute
// form), then about `lines` lines of every instruction form with labels, data and comments.
// With `modern`, also the directives, operators and labels that zolt-asm shares with the peer
// beyond those: .byt, and for ca65 .addr, .asciiz, .res, cheap local labels and the a: and z:
// forced forms; expressions with * / << >> & ^ | and parentheses. The program's start address
// comes back in `org`.
std::string GeneratedProgram(Random& r, Peer peer, int lines, unsigned& org, bool modern = false)
{
    const bool ca65 = peer == Peer::Ca65;
    org = unsigned(r.Between(0x0200, 0x3000));
    std::string source = "; generated\n";
    source += peer == Peer::Ca65 ? "        .org $" + Hex(org, 4) + "\n" : "*= $" + Hex(org, 4) + "\n";

    std::vector<std::pair<std::string, unsigned>> zeroPage, absolute, later, laterZeroPage;
    for (int i = 0; i < 4; ++i) {
        zeroPage.emplace_back("zp" + std::to_string(i), unsigned(r.Below(0x100)));
        absolute.emplace_back("Abs" + std::to_string(i), unsigned(r.Between(0x100, 0xFFFF)));
        later.emplace_back("LATER_" + std::to_string(i), unsigned(r.Below(0x10000)));
        if (modern && ca65)
            laterZeroPage.emplace_back("LATERZ" + std::to_string(i), unsigned(r.Below(0x100)));
    }
    for (const auto& [name, value] : zeroPage)
        source += name + " = " + Number(r, value, value) + "\n";
    for (const auto& [name, value] : absolute)
        source += name + (r.OneIn(2) ? " = " : "=") + Number(r, value, value) + "\n";

    // The lines and their addresses first, so that a branch can aim at any label in its reach.
    std::vector<Planned> plan(static_cast<std::size_t>(lines));
    std::vector<Label> labels;
    unsigned pc = org;
    int scope = 0;
    for (int i = 0; i < lines; ++i) {
        Planned& p = plan[std::size_t(i)];
        const int kind = r.Below(modern && ca65 ? 21 : 20);
        if (kind == 0) {
            p.kind = Planned::Bytes, p.count = r.Between(1, 6);
        } else if (kind == 1) {
            p.kind = Planned::Words, p.count = r.Between(1, 4);
        } else if (kind == 2) {
            p.kind = Planned::Text, p.count = r.Between(1, 12);
            p.zeroAfter = modern && ca65 && r.OneIn(2);
        } else if (kind == 20) {
            p.kind = Planned::Room, p.count = r.Between(0, 9);
        } else if (kind == 3) {
            p.kind = Planned::Comment;
        } else if (kind == 4) {
            p.kind = Planned::Blank;
        } else {
            p.instruction = &zolt::kInstructionSet[std::size_t(r.Below(int(zolt::kInstructionSet.size())))];
        }
        p.address = pc;
        pc += p.kind == Planned::Instruction ? unsigned(p.instruction->length)
              : p.kind == Planned::Words     ? 2u * unsigned(p.count)
              : p.kind == Planned::Text      ? unsigned(p.count) + (p.zeroAfter ? 1u : 0u)
              : p.kind == Planned::Bytes || p.kind == Planned::Room ? unsigned(p.count)
                                                                   : 0u;
        if (p.kind != Planned::Comment && r.OneIn(4)) {
            static const char* const kStyles[] = {"L", "loop", "Next_", "_t", "tab"};
            if (modern && ca65 && scope > 0 && r.OneIn(2)) {
                p.label = "@c" + std::to_string(i);  // a cheap local, seen until the next ordinary label
                labels.push_back({p.label, p.address, scope});
            } else {
                p.label = kStyles[r.Below(5)] + std::to_string(i);
                labels.push_back({p.label, p.address, -1});
                ++scope;
            }
        }
        p.scope = scope;
    }

    // The labels a line may name: the ordinary ones, and the cheap locals of its scope.
    int lineScope = 0;
    const auto visible = [&]() {
        std::vector<const Label*> seen;
        for (const Label& l : labels)
            if (l.scope < 0 || l.scope == lineScope)
                seen.push_back(&l);
        return seen;
    };

    const auto labelExpression = [&](unsigned minimum) {
        const Label& l = *r.Pick(visible());
        const int offset = r.OneIn(3) ? r.Between(-3, 3) : 0;
        if (offset == 0 || l.address + unsigned(offset) < minimum)
            return l.name;
        return l.name + (offset > 0 ? "+" + std::to_string(offset) : std::to_string(offset));
    };
    // A value of 0..255 for an immediate operand or a .byte.
    const auto byteValue = [&]() -> std::string {
        switch (r.Below(6)) {
        case 0:
            if (!labels.empty()) {
                const std::string side = r.OneIn(2) ? "<" : ">";
                // xa and zolt-asm take < and > on the whole sum; ca65 on its first term only.
                if (modern && r.OneIn(2))  // a sum in parentheses: all three read it alike
                    return side + "(" + labelExpression(0) + ")";
                return side + (peer == Peer::Xa ? labelExpression(0) : r.Pick(visible())->name);
            }
            break;
        case 1: {
            const auto& [name, value] = r.Pick(zeroPage);
            const int more = r.Below(int(0x100 - value));
            return more == 0 || r.OneIn(2) ? name : name + "+" + std::to_string(more);
        }
        case 2: {
            const auto& [name, value] = r.Pick(absolute);
            if (modern && r.OneIn(2))  // the same bytes by shifts and masks
                return r.OneIn(2) ? "(" + name + " >> 8)" : "(" + name + " & $FF)";
            return (r.OneIn(2) ? "<" : ">") + name;
        }
        case 3:
            if (modern) {
                const unsigned a = unsigned(r.Below(16)), b = unsigned(r.Below(16));
                switch (r.Below(4)) {
                case 0: return "(" + std::to_string(a) + "+" + std::to_string(b) + ")*" + std::to_string(r.Below(8));
                case 1: return std::to_string(a * 16 + b) + "/" + std::to_string(1 + r.Below(9));
                case 2: return "(1 << " + std::to_string(r.Below(8)) + ") | " + std::to_string(a);
                default: return "($" + Hex(a * 16 + b, 2) + " ^ $" + Hex(b, 2) + ") & $" + Hex(a, 2);
                }
            }
            break;
        default: break;
        }
        return Number(r, 0, 0xFF);
    };
    const auto zeroPageValue = [&]() -> std::string {
        if (modern && ca65 && r.OneIn(6))  // defined further down, so z: to have the zero-page form
            return "z:" + r.Pick(laterZeroPage).first;
        if (r.OneIn(3)) {
            const auto& [name, value] = r.Pick(zeroPage);
            if (modern && r.OneIn(2))
                return name + (r.OneIn(2) ? " & $7F" : " >> 1");
            return name;
        }
        return Number(r, 0, 0xFF);
    };
    // A value of $0100..$FFFF, or a name defined further down (absolute whatever its value); in an
    // instruction's `operand`, also a zero-page value forced to the absolute form.
    // ca65 takes `*` in a list of data as the address of the item it is in, xa and zolt-asm as
    // the line's: `star` is false where the two would differ.
    const auto absoluteValue = [&](bool star, bool operand) -> std::string {
        if (modern && r.OneIn(4)) {
            switch (r.Below(ca65 && operand ? 4 : 3)) {
            case 0: return r.Pick(absolute).first + " & $FFF0 | $0100";
            case 1:
                if (!labels.empty())
                    return SameValue(r, labelExpression(0x100));
                break;
            case 2: return r.Pick(absolute).first + " & $FF00 | 2*3 + 1";  // | 7 and + 7 alike
            default: return "a:" + Number(r, 0, 0xFF);  // the absolute form of a zero-page address
            }
        }
        const int choice = r.Below(7);
        switch (choice == 5 && !star ? 6 : choice) {
        case 0:
        case 1:
            if (!labels.empty())
                return labelExpression(0x100);
            break;
        case 2: return r.Pick(absolute).first;
        case 3: return r.Pick(later).first;
        case 4: return "PORT_A";
        case 5: return r.OneIn(2) ? "*" : "*+" + std::to_string(r.Between(1, 9));
        default: break;
        }
        return Number(r, 0x100, 0xFFFF);
    };
    const auto branchTarget = [&](const Planned& p) -> std::string {
        std::vector<std::string> reachable;
        for (const Label* l : visible()) {
            const int distance = int(l->address) - int(p.address + 2);
            if (distance >= -128 && distance <= 127)
                reachable.push_back(l->name);
        }
        if (reachable.empty() || r.OneIn(8))
            return r.OneIn(2) ? "*" : "*+2";
        return r.Pick(reachable);
    };

    for (int i = 0; i < lines; ++i) {
        const Planned& p = plan[std::size_t(i)];
        lineScope = p.scope;
        std::string line;
        if (!p.label.empty())
            line = p.label + ":" + (r.OneIn(4) ? "\n" : "");  // now and then on a line of its own
        if (line.empty() || line.back() != '\n')
            line.resize(std::max<std::size_t>(line.size() + 1, 8), ' ');
        else
            line += r.OneIn(2) ? "\t" : "        ";
        switch (p.kind) {
        case Planned::Blank: line = p.label.empty() ? "" : p.label + ":"; break;
        case Planned::Comment: line = r.OneIn(2) ? "; a comment line" : "        ; indented"; break;
        case Planned::Room:
            line += ".res " + std::to_string(p.count) + (r.OneIn(2) ? ", " + Number(r, 0, 0xFF) : "");
            break;
        case Planned::Bytes:
            line += WithCase(r, modern && r.OneIn(2) ? ".BYT" : ".BYTE") + " ";
            for (int k = 0; k < p.count; ++k)
                line += (k ? ", " : "") + byteValue();
            break;
        case Planned::Words:
            line += WithCase(r, modern && ca65 && r.OneIn(2) ? ".ADDR" : ".WORD") + " ";
            for (int k = 0; k < p.count; ++k)
                line += (k ? "," : "") + (r.OneIn(3) ? Number(r, 0, 0xFFFF) : absoluteValue(k == 0 || peer == Peer::Xa, false));
            break;
        case Planned::Text: {
            static const std::string kCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,!?-";
            line += WithCase(r, p.zeroAfter ? ".ASCIIZ" : ".BYTE") + " \"";
            for (int k = 0; k < p.count; ++k)
                line += kCharacters[std::size_t(r.Below(int(kCharacters.size())))];
            line += '"';
            break;
        }
        case Planned::Instruction: {
            using zolt::AddressingMode;
            line += WithCase(r, std::string(p.instruction->mnemonic));
            switch (p.instruction->mode) {
            case AddressingMode::Implied: break;
            case AddressingMode::Accumulator:
                if (peer == Peer::Ca65 && r.OneIn(2))  // xa reads an `A` as a label's name
                    line += " A";
                break;
            case AddressingMode::Immediate: line += " #" + byteValue(); break;
            case AddressingMode::ZeroPage: line += " " + zeroPageValue(); break;
            case AddressingMode::ZeroPageX: line += " " + zeroPageValue() + (r.OneIn(2) ? ",X" : ",x"); break;
            case AddressingMode::ZeroPageY: line += " " + zeroPageValue() + ",Y"; break;
            case AddressingMode::Relative: line += " " + branchTarget(p); break;
            case AddressingMode::Absolute: line += " " + absoluteValue(true, true); break;
            case AddressingMode::AbsoluteX: line += " " + absoluteValue(true, true) + (r.OneIn(2) ? ",X" : ",x"); break;
            case AddressingMode::AbsoluteY: line += " " + absoluteValue(true, true) + (r.OneIn(2) ? ",Y" : ",y"); break;
            }
        }
        }
        if (p.kind != Planned::Blank && p.kind != Planned::Comment && r.OneIn(5))
            line += "   ; what it does";
        source += line + '\n';
    }
    for (const auto& [name, value] : later)
        source += name + " = " + Number(r, value, value) + "\n";
    for (const auto& [name, value] : laterZeroPage)
        source += name + " = " + Number(r, value, value) + "\n";
    return source;
}

TEST_F(Oracle, GeneratedProgramsGiveTheBytesOfCa65)
{
    Random r(kSeed);
    for (int i = 0; i < kProgramsPerPeer && !HasFailure(); ++i) {
        unsigned org = 0;
        const std::string source = GeneratedProgram(r, Peer::Ca65, 250, org);
        SCOPED_TRACE("program " + std::to_string(i));
        ExpectSameBytes(Peer::Ca65, source, source, org);
    }
}

TEST_F(Oracle, GeneratedProgramsGiveTheBytesOfXa)
{
    Random r(kSeed + 1);
    for (int i = 0; i < kProgramsPerPeer && !HasFailure(); ++i) {
        unsigned org = 0;
        const std::string source = GeneratedProgram(r, Peer::Xa, 250, org);
        SCOPED_TRACE("program " + std::to_string(i));
        ExpectSameBytes(Peer::Xa, source, source, org);
    }
}

TEST_F(Oracle, GeneratedProgramsInTheWiderSyntaxGiveTheBytesOfCa65)
{
    Random r(kSeed + 2);
    for (int i = 0; i < kProgramsPerPeer && !HasFailure(); ++i) {
        unsigned org = 0;
        const std::string source = GeneratedProgram(r, Peer::Ca65, 250, org, true);
        SCOPED_TRACE("program " + std::to_string(i));
        ExpectSameBytes(Peer::Ca65, source, source, org);
    }
}

TEST_F(Oracle, GeneratedProgramsInTheWiderSyntaxGiveTheBytesOfXa)
{
    Random r(kSeed + 3);
    for (int i = 0; i < kProgramsPerPeer && !HasFailure(); ++i) {
        unsigned org = 0;
        const std::string source = GeneratedProgram(r, Peer::Xa, 250, org, true);
        SCOPED_TRACE("program " + std::to_string(i));
        ExpectSameBytes(Peer::Xa, source, source, org);
    }
}

// --- Hand-written programs ----------------------------------------------------------------------

// A program for each directive and operator, given to zolt-asm as `body` and to each peer that
// knows the construct as `ca65` or `xa`: kSame for the very same text, or the same program in the
// peer's own words where the peer names the construct otherwise (`.ds 3` is ca65's `.res 3`), or
// nullptr where the peer has nothing like it. Each text goes after a start address in the
// assembler's own form (`.org $0300` for zolt-asm and ca65, `*= $0300` for xa), and `files` are
// written beside it first (for includes).
constexpr const char* kSame = "(same)";

struct HandWritten {
    const char* what;
    const char* body;
    const char* ca65;
    const char* xa;
    std::vector<std::pair<std::string, std::string>> files = {};
};

const HandWritten kHandWritten[] = {
    {"the light chaser of the guide",
     "START:  LDA #$01      ; the light at PA0 comes first\n"
     "SHOW:   STA PORT_A    ; put the pattern on port A\n"
     "        LDX #11       ; wait: 11 times round the loop\n"
     "WAIT:   DEX           ; count down ...\n"
     "        BNE WAIT      ; ... until X is zero\n"
     "        ASL           ; move the light on, one line down\n"
     "        BNE SHOW      ; show it, unless it fell off PA7\n"
     "        JMP START     ; ... then begin again at PA0\n",
     kSame, kSame},
    {"branches at the ends of their reach",
     "back:   .byte 0\n"
     "        .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\n"
     "        .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\n"
     "        .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\n"
     "        .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\n"
     "        .byte 1,2,3,4,5\n"
     "        BNE back      ; 128 bytes back\n"
     "        BEQ ahead     ; 127 ahead\n"
     "        .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\n"
     "        .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\n"
     "        .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\n"
     "        .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\n"
     "        .byte 1,2,3,4,5,6,7\n"
     "ahead:  BCC *\n",
     kSame, kSame},
    {"zero page for a value known above, absolute for one defined below",
     "near = $10\n"
     "        LDA near\n"
     "        LDA far\n"
     "        LDY near,X\n"
     "        LDY far,X\n"
     "        LDX near,Y\n"
     "        LDX far,Y\n"
     "        LDA $FF\n"
     "        LDA $100\n"
     "far = $20\n",
     kSame, kSame},
    {".byte: numbers in every notation, characters, text, low and high bytes",
     "        .byte $0, $0a, $FF, 255, %1, %10100101, 'A', 'z', '0'\n"
     "        .byte \"Hello, board!\", 0\n"
     "        .byte <here, >here, <$1234, >$1234\n"
     "here:   .BYTE 7\n",
     kSame, kSame},
    {".word: labels before and after, numbers, the current address",
     "first:  .word first, last, $1234, 65535, 0, %1000000000000001\n"
     "        .word *+2, last-1, PORT_A\n"
     "last:   .word 1\n",
     kSame, kSame},
    {"* in a list of data is the address of its line",  // ca65: the address of the item
     "        .word *, *+2, *\n"
     "        .byte <*, <*, <*\n",
     nullptr, kSame},
    {"+ and - and the current address in operands",
     "base = $1200\n"
     "        LDA base+1\n"
     "        STA base-$100,X\n"
     "        LDA #$20+5-1\n"
     "        JMP *+3\n"
     "        JMP *-3\n"
     "        LDX base+$10+$10,Y\n",
     kSame, kSame},
    {"< and > of a sum take the whole sum",  // ca65: the first term only
     "table = $12F0\n"
     "        LDA #<table+$20\n"
     "        LDA #>table+$20\n"
     "        .byte <table+$1F, >table+$1F, >table+$10\n",
     nullptr, kSame},
    {"the other names of .byte and .word",
     "        .byt 1, $02, 'c'\n"
     "        .db 4, 5\n"
     "        .dw $1234, here\n"
     "        .addr here, $ABCD\n"
     "here:   .byt 6\n",
     "        .byt 1, $02, 'c'\n"
     "        .byte 4, 5\n"
     "        .word $1234, here\n"
     "        .addr here, $ABCD\n"
     "here:   .byt 6\n",
     "        .byt 1, $02, 'c'\n"
     "        .byte 4, 5\n"
     "        .word $1234, here\n"
     "        .word here, $ABCD\n"
     "here:   .byt 6\n"},
    {"text: .text and .ascii as they are, .asciiz with a 0 after",
     "        .text \"Hi, you\"\n"
     "        .ascii \"AB\", \"C\"\n"
     "        .asciiz \"end\"\n"
     "        .byte 1\n",
     "        .byte \"Hi, you\"\n"
     "        .byte \"AB\", \"C\"\n"
     "        .asciiz \"end\"\n"
     "        .byte 1\n",
     "        .asc \"Hi, you\"\n"
     "        .asc \"AB\", \"C\"\n"
     "        .asc \"end\", 0\n"
     "        .byt 1\n"},
    {"room: .res and .ds, with and without a fill, and .fill",
     "        .byte 1\n"
     "        .res 3\n"
     "        .res 2, $EA\n"
     "        .ds 4, $FF\n"
     "        .fill 3, $55\n"
     "after:  .word after\n",
     "        .byte 1\n"
     "        .res 3\n"
     "        .res 2, $EA\n"
     "        .res 4, $FF\n"
     "        .res 3, $55\n"
     "after:  .word after\n",
     "        .byt 1\n"
     "        .dsb 3, 0\n"
     "        .dsb 2, $EA\n"
     "        .dsb 4, $FF\n"
     "        .dsb 3, $55\n"
     "after:  .word after\n"},
    {".align to a power of two, with a fill",
     "        .byte 1, 2, 3\n"
     "        .align 4\n"
     "        .byte 4\n"
     "        .align 16, $EA\n"
     "        .byte 5\n"
     "        .align 2\n"
     "        .align 256\n"
     "        .byte 6\n",
     kSame, nullptr},
    {"constants by =, equ and .equ",
     "five = 5\n"
     "SIX equ 6\n"
     ".equ seven, 7\n"
     "        LDA #five+SIX+seven\n"
     "        LDA SIX\n",
     "five = 5\n"
     "SIX = 6\n"
     "seven = 7\n"
     "        LDA #five+SIX+seven\n"
     "        LDA SIX\n",
     "five = 5\n"
     "SIX = 6\n"
     "seven = 7\n"
     "        LDA #five+SIX+seven\n"
     "        LDA SIX\n"},
    {"expressions that C and both peers read alike",
     "T = $12F0\n"
     "        .byte 2*3+4, (1+2)*3, 100/7, 1<<4, $1234>>8, $F0&$3C, $F0|$0F, $FF^$0F\n"
     "        .byte (1<<4)|(1<<2), 3*4<<1, 1|2&3, 6-2-1, 100/5/2\n"
     "        LDA #(T+$20)>>8\n"
     "        LDA #<(T+$20)\n"
     "        LDA #>(T+$20)\n"
     "        LDX T/16+(T&15),Y\n",
     kSame, kSame},
    {"~, .mod and unary minus", 
     "        .byte 7 .mod 3, ~$0F & $FF, -(3) & $FF, 17 .mod 5 * 2, -1 & $FF\n"
     "        .word ~0 & $FFFF, (-$10) & $FFFF\n",
     kSame, nullptr},
    {"% as a remainder is .mod",
     "        .byte 7 % 3, 100 % 7 + 1\n",
     "        .byte 7 .mod 3, 100 .mod 7 + 1\n",
     nullptr},
    {"cheap local labels between two ordinary labels",
     "first:  LDX #3\n"
     "@loop:  DEX\n"
     "        BNE @loop\n"
     "        BEQ @out\n"
     "@out:   NOP\n"
     "second: LDY #2\n"
     "@loop:  DEY\n"
     "        BNE @loop\n"
     "        JMP @loop\n",
     kSame, nullptr},
    {"a: and z: force the absolute and the zero-page form",
     "near = $10\n"
     "        LDA a:$10\n"
     "        LDA a:near,X\n"
     "        STA a:$20\n"
     "        LDA z:$10\n"
     "        LDX z:near,Y\n"
     "        LDA z:later\n"
     "later = $30\n",
     kSame, nullptr},
    {"conditional assembly: .if, .elseif, .else, .ifdef, .ifndef, nested and left out",
     "DEBUG = 1\n"
     "        .if DEBUG\n"
     "        LDA #1\n"
     "        .elseif DEBUG - 1\n"
     "        LDA #2\n"
     "        .else\n"
     "        LDA #3\n"
     "        .endif\n"
     "        .ifdef DEBUG\n"
     "        LDX #4\n"
     "        .endif\n"
     "        .ifndef NOPE\n"
     "        LDY #5\n"
     "        .else\n"
     "        LDY #6\n"
     "        .endif\n"
     "        .if 0\n"
     "        .if 1\n"
     "        NOP\n"
     "        .endif\n"
     "        .elseif DEBUG - 1\n"
     "        INY\n"
     "        .else\n"
     "        INX\n"
     "        .endif\n",
     kSame, nullptr},
    {".set changes a value, := defines one",
     "count .set 1\n"
     "        LDA #count\n"
     "count .set count + 1\n"
     "        LDA #count\n"
     "limit := 7\n"
     "        LDX #limit\n"
     "        .byte count, limit\n",
     kSame, nullptr},
    {"a string of one character is its value",  // ca65: a syntax error
     "        CMP #\"?\"\n"
     "        LDA #\"A\"+1\n"
     "        .byte \"z\", \"0\"+9\n",
     nullptr,
     "        CMP #\"?\"\n"
     "        LDA #\"A\"+1\n"
     "        .byt \"z\", \"0\"+9\n"},
    {".export, .exportzp, .global and .globalzp change nothing in a flat image",
     "zp = $10\n"
     "zp2 = $11\n"
     "        .export start\n"
     "        .exportzp zp\n"
     "        .global later\n"
     "        .globalzp zp2\n"
     "start:  LDA zp\n"
     "        STA zp2\n"
     "later:  RTS\n",
     kSame, nullptr},
    {"a constant begins a scope of cheap locals, as a label does",
     "one:    NOP\n"
     "@l:     NOP\n"
     "        BNE @l\n"
     "N = 5\n"
     "@l:     NOP\n"
     "        BNE @l\n"
     "M := 6\n"
     "@l:     LDA #N+M\n"
     "V .set 1\n"
     "@l:     BNE @l\n"
     "two:\n"
     "@l:     BNE @l\n",
     kSame, nullptr},
    {"macros: parameters, fewer arguments, braces, .paramcount, .exitmacro, macros in macros, self-use ended by .if",
     ".macro MOV src, dst\n"
     "        LDA src\n"
     "        STA dst\n"
     ".endmacro\n"
     ".macro PUT v, w\n"
     "        .byte .paramcount, v+0, w+0\n"
     ".endmacro\n"
     ".macro ST v\n"
     "        LDA #v\n"
     "        .if v\n"
     "        .exitmacro\n"
     "        .endif\n"
     "        STA $10\n"
     ".endmacro\n"
     ".macro DOWN n\n"
     "        .byte n\n"
     "        .if n\n"
     "        DOWN n-1\n"
     "        .endif\n"
     ".endmacro\n"
     ".macro WAIT n, l\n"
     "        LDX #n\n"
     "l:      DEX\n"
     "        BNE l\n"
     ".endmacro\n"
     ".macro TWICE\n"
     "        WAIT 1, one\n"
     "        WAIT 2, two\n"
     ".endmacro\n"
     "        MOV #1, $10\n"
     "        MOV $10, $2000\n"
     "        MOV {$20,X}, table\n"
     "        PUT 5\n"
     "        PUT 6, 7\n"
     "        PUT , 8\n"
     "        ST 0\n"
     "        ST 1\n"
     "        DOWN 3\n"
     "        TWICE\n"
     "        JMP two\n"
     "table:  .byte 0\n",
     kSame, nullptr},
    {".include: relative to the including file, nested, then .end",
     "        LDA #1\n"
     "        .include \"parts/outer.s\"\n"
     "        .byte OUTER, INNER\n"
     "        .end\n"
     "        this line is past the end\n",
     kSame, nullptr,
     {{"parts/outer.s", "OUTER = 7\n        .byte $77\n        .include \"inner.s\"  ; beside outer.s\n"},
      {"parts/inner.s", "INNER = 9\n        .byte $99\n"}}},
};

TEST_F(Oracle, HandWrittenProgramsGiveThePeersBytes)
{
    for (const HandWritten& h : kHandWritten) {
        SCOPED_TRACE(h.what);
        for (const auto& [name, text] : h.files) {
            fs::create_directories((dir / name).parent_path());
            WriteFile(dir / name, text);
        }
        const auto peerText = [&](const char* text) { return std::string(text == kSame ? h.body : text); };
        if (h.ca65)
            ExpectSameBytes(Peer::Ca65, "        .org $0300\n" + std::string(h.body),
                            "        .org $0300\n" + peerText(h.ca65), 0x0300);
        if (h.xa)
            ExpectSameBytes(Peer::Xa, "*= $0300\n" + std::string(h.body), "*= $0300\n" + peerText(h.xa), 0x0300);
    }
}

}  // namespace
