/*
 * Looks up the board's mnemonics and turns one instruction line into bytes. FindMnemonic uses a
 * hashed table built once from kInstructionSet. ReadOperand splits the operand tokens into a
 * syntax, an optional a: or z: prefix and the expression. ChooseForm then picks the Instruction
 * row from the mnemonic's forms, that syntax and the value if it is known yet, and Encode appends
 * the opcode and operand bytes, checking each range. For names the board lacks, the error text is
 * built from a table of every 6502 mnemonic and a list of later processors' mnemonics, so that a
 * missing instruction is told apart from a typing error.
 */
#include "encoder.h"

#include <algorithm>

namespace zolt {
namespace {

// One past the highest address: absolute operands and branch targets must be below it.
constexpr std::int64_t kAddressLimit = 0x10000;

// Bit n of a FormSet stands for the mode whose enumerator is n, so sets of forms combine with |
// and are tested with &.
constexpr FormSet Bit(AddressingMode mode) { return FormSet(1u << unsigned(mode)); }

// The three letters of a mnemonic in upper case as one number; 0 for anything else.
std::uint32_t KeyOf(std::string_view text)
{
    // Only three-character names get a key. Anything else gives 0, which Find treats as not found
    // and the table uses to mark an empty slot.
    if (text.size() != 3)
        return 0;
    std::uint32_t key = 0;
    for (const char c : text) {
        const char u = UpperChar(c);
        if (u < 'A' || u > 'Z')
            return 0;
        // Each upper-cased letter is shifted in as one byte, so "lda" and "LDA" both give
        // 0x4C4441.
        key = key << 8 | std::uint32_t(u);
    }
    return key;
}

// The mnemonics in a small open-addressing table by KeyOf, built once from the instruction table.
struct MnemonicTable {
    // Probing in both the constructor and Find stops only at a matching or empty slot, so the
    // table must always keep at least one slot empty.
    static constexpr std::size_t kSlots = 256;
    std::vector<Mnemonic> rows;
    // keys[i] is the key held in slot i, with 0 meaning empty. index[i] is that mnemonic's
    // position in rows, kept in a byte.
    std::uint32_t keys[kSlots] = {};
    std::uint8_t index[kSlots] = {};

    // The key is multiplied by a fixed constant, wrapping modulo 2^32, and the top 8 bits of the
    // product pick one of the 256 slots.
    static std::size_t Slot(std::uint32_t key) { return (key * 2654435761u) >> 24; }

    MnemonicTable()
    {
        // Rows are reached by their position in index, not by pointer, so growing the vector past
        // this does not spoil the table.
        rows.reserve(64);
        for (const Instruction& in : kInstructionSet) {
            const std::uint32_t key = KeyOf(in.mnemonic);
            std::size_t at = Slot(key);
            // Linear probing moves to the next slot, wrapping at 256, until it finds this key's
            // own slot or an empty one.
            while (keys[at] != 0 && keys[at] != key)
                at = (at + 1) % kSlots;
            // The first instruction of a mnemonic claims the slot and appends a row with its name.
            // Later instructions of the same mnemonic land in that slot and only add their form.
            if (keys[at] == 0) {
                keys[at] = key;
                index[at] = std::uint8_t(rows.size());
                rows.push_back({in.mnemonic});
            }
            Mnemonic& m = rows[index[at]];
            // Each row sets its mode's bit and records itself under that mode. If two rows share a
            // mnemonic and a mode, the later one is kept.
            m.forms |= Bit(in.mode);
            m.byMode[unsigned(in.mode)] = &in;
        }
    }
    const Mnemonic* Find(std::string_view text) const
    {
        const std::uint32_t key = KeyOf(text);
        if (key == 0)
            return nullptr;
        // Follows the same probe sequence as the constructor. Key 0 has already been turned away,
        // so it can never match an empty slot.
        for (std::size_t at = Slot(key); keys[at] != 0; at = (at + 1) % kSlots)
            if (keys[at] == key)
                return &rows[index[at]];
        return nullptr;
    }
};

const MnemonicTable& Mnemonics()
{
    // Built on first use. Initialisation of a function-local static happens once, even with
    // several threads.
    static const MnemonicTable table;
    return table;
}

// "immediate, zero page, absolute": the forms the board has, in the table's mode order.
std::string FormList(FormSet forms)
{
    std::string list;
    // Only modes numbered up to AbsoluteY are named, so bit 15 (kIndirect) never appears in a
    // list.
    for (unsigned m = 0; m <= unsigned(AddressingMode::AbsoluteY); ++m)
        if (forms & (1u << m)) {
            if (!list.empty())
                list += ", ";
            list += ModeName(AddressingMode(m));
        }
    return list;
}

// The forms of every 6502 mnemonic, the board's or not, so that a mnemonic the board lacks (BIT,
// TSX) is told apart from a typing error, and a form the board lacks from one no 6502 has.
// kIndirect stands for the 6502's indirect forms, which the board has none of.
constexpr FormSet kIndirect = FormSet(1u << 15);
// One 6502 mnemonic in upper case and the forms it has on the original processor, kIndirect
// included.
struct ProcessorForms {
    std::string_view name;
    FormSet forms;
};
constexpr FormSet kImp = Bit(AddressingMode::Implied), kAcc = Bit(AddressingMode::Accumulator),
                  kImm = Bit(AddressingMode::Immediate), kZp = Bit(AddressingMode::ZeroPage),
                  kZpX = Bit(AddressingMode::ZeroPageX), kZpY = Bit(AddressingMode::ZeroPageY),
                  kRel = Bit(AddressingMode::Relative), kAbs = Bit(AddressingMode::Absolute),
                  kAbsX = Bit(AddressingMode::AbsoluteX), kAbsY = Bit(AddressingMode::AbsoluteY);
constexpr FormSet kAlu = kImm | kZp | kZpX | kAbs | kAbsX | kAbsY | kIndirect;  // ADC, LDA, ...
constexpr FormSet kShift = kAcc | kZp | kZpX | kAbs | kAbsX;                    // ASL, ROR, ...
// Searched linearly by exact text, so callers must pass the name in upper case.
constexpr ProcessorForms k6502[] = {{"ADC", kAlu},
                                    {"AND", kAlu},
                                    {"ASL", kShift},
                                    {"BCC", kRel},
                                    {"BCS", kRel},
                                    {"BEQ", kRel},
                                    {"BIT", kZp | kAbs},
                                    {"BMI", kRel},
                                    {"BNE", kRel},
                                    {"BPL", kRel},
                                    {"BRK", kImp},
                                    {"BVC", kRel},
                                    {"BVS", kRel},
                                    {"CLC", kImp},
                                    {"CLD", kImp},
                                    {"CLI", kImp},
                                    {"CLV", kImp},
                                    {"CMP", kAlu},
                                    {"CPX", kImm | kZp | kAbs},
                                    {"CPY", kImm | kZp | kAbs},
                                    {"DEC", kZp | kZpX | kAbs | kAbsX},
                                    {"DEX", kImp},
                                    {"DEY", kImp},
                                    {"EOR", kAlu},
                                    {"INC", kZp | kZpX | kAbs | kAbsX},
                                    {"INX", kImp},
                                    {"INY", kImp},
                                    {"JMP", kAbs | kIndirect},
                                    {"JSR", kAbs},
                                    {"LDA", kAlu},
                                    {"LDX", kImm | kZp | kZpY | kAbs | kAbsY},
                                    {"LDY", kImm | kZp | kZpX | kAbs | kAbsX},
                                    {"LSR", kShift},
                                    {"NOP", kImp},
                                    {"ORA", kAlu},
                                    {"PHA", kImp},
                                    {"PHP", kImp},
                                    {"PLA", kImp},
                                    {"PLP", kImp},
                                    {"ROL", kShift},
                                    {"ROR", kShift},
                                    {"RTI", kImp},
                                    {"RTS", kImp},
                                    {"SBC", kAlu},
                                    {"SEC", kImp},
                                    {"SED", kImp},
                                    {"SEI", kImp},
                                    {"STA", FormSet(kAlu & ~kImm)},
                                    {"STX", kZp | kZpY | kAbs},
                                    {"STY", kZp | kZpX | kAbs},
                                    {"TAX", kImp},
                                    {"TAY", kImp},
                                    {"TSX", kImp},
                                    {"TXA", kImp},
                                    {"TXS", kImp},
                                    {"TYA", kImp}};

const ProcessorForms* Find6502(std::string_view upper)
{
    for (const ProcessorForms& p : k6502)
        if (p.name == upper)
            return &p;
    return nullptr;
}

bool IsOther6502Mnemonic(std::string_view upper) { return Find6502(upper) != nullptr; }

// Mnemonics that later processors of the family added, which tutorials for them use.
bool IsLaterProcessorMnemonic(std::string_view upper)
{
    // Exact comparison, so callers pass upper case, as OriginOf does.
    static constexpr std::string_view kAll[] = {"STZ", "BRA", "PHX", "PHY", "PLX", "PLY", "TRB", "TSB", "INA", "DEA",
                                                "WAI", "STP", "BRL", "COP", "JML", "JSL", "MVN", "MVP", "PEA", "PEI",
                                                "PER", "PHB", "PHD", "PHK", "PLB", "PLD", "REP", "SEP", "RTL", "TCD",
                                                "TCS", "TDC", "TSC", "TXY", "TYX", "WDM", "XBA", "XCE"};
    if (std::find(std::begin(kAll), std::end(kAll), upper) != std::end(kAll))
        return true;
    // BBR0-BBR7, BBS0-BBS7, RMB0-RMB7, SMB0-SMB7
    return upper.size() == 4 && upper[3] >= '0' && upper[3] <= '7' &&
           (upper.starts_with("BBR") || upper.starts_with("BBS") || upper.starts_with("RMB") ||
            upper.starts_with("SMB"));
}

// reg must be given in upper case: reg - 'A' + 'a' turns it into its lower-case letter. Both cases
// of that single letter match.
bool IsIndex(const Token& t, char reg)
{
    return t.kind == TokenKind::Name && t.text.size() == 1 && (t.text[0] == reg || t.text[0] == reg - 'A' + 'a');
}

// The index of the ')' that closes the '(' at tokens[0], or tokens.size().
std::size_t Closing(std::span<const Token> tokens)
{
    // depth counts nested parentheses. In "( ( 1 ) , X )" the inner ')' brings depth back to 1,
    // and index 6 is returned.
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].Is('('))
            ++depth;
        else if (tokens[i].Is(')') && --depth == 0)
            return i;
    }
    // Unbalanced parentheses give tokens.size(). ReadOperand treats that as parentheses around the
    // whole operand.
    return tokens.size();
}

}  // namespace

const Mnemonic* FindMnemonic(std::string_view text) { return Mnemonics().Find(text); }

FormSet FormsOf(std::string_view mnemonic)
{
    const Mnemonic* m = FindMnemonic(mnemonic);
    return m ? m->forms : 0;
}

MnemonicOrigin OriginOf(std::string_view mnemonic)
{
    // The board's own mnemonics are checked first, so a mnemonic the board has is never reported
    // as missing or as a later processor's.
    if (FindMnemonic(mnemonic))
        return MnemonicOrigin::Board;
    const std::string upper = UpperCase(mnemonic);
    if (IsOther6502Mnemonic(upper))
        return MnemonicOrigin::Missing6502;
    if (IsLaterProcessorMnemonic(upper))
        return MnemonicOrigin::LaterProcessor;
    return MnemonicOrigin::None;
}

FormSet FormsOn6502(std::string_view upper)
{
    const ProcessorForms* p = Find6502(upper);
    return p ? p->forms : 0;
}

bool TookAbsoluteForLackOfZeroPage(const Instruction& chosen, const Operand& operand, const Evaluation& value)
{
    const AddressingMode mode = chosen.mode;
    // Only an unforced operand with a known value in 0..255 that took an absolute form counts.
    if (operand.force != Force::None || !value.known || value.value < 0 || value.value > 0xFF ||
        (mode != AddressingMode::Absolute && mode != AddressingMode::AbsoluteX && mode != AddressingMode::AbsoluteY))
        return false;
    const AddressingMode zeroPage = mode == AddressingMode::Absolute    ? AddressingMode::ZeroPage
                                    : mode == AddressingMode::AbsoluteX ? AddressingMode::ZeroPageX
                                                                        : AddressingMode::ZeroPageY;
    // True when the board lacks the matching zero-page form but the 6502 has it, for example a
    // known $10 that had to use absolute,X.
    return (FormsOf(chosen.mnemonic) & Bit(zeroPage)) == 0 && (FormsOn6502(chosen.mnemonic) & Bit(zeroPage)) != 0;
}

std::string_view InverseBranch(std::string_view mnemonic)
{
    // Each branch paired with the branch on the opposite condition. Any other name gets an empty
    // view.
    static constexpr std::string_view kPairs[][2] = {{"BCC", "BCS"}, {"BEQ", "BNE"}, {"BMI", "BPL"}, {"BVC", "BVS"}};
    for (const auto& pair : kPairs) {
        if (pair[0] == mnemonic)
            return pair[1];
        if (pair[1] == mnemonic)
            return pair[0];
    }
    return {};
}

bool WritesMemory(const Instruction& in)
{
    // Stores and read-modify-write mnemonics. The accumulator forms of the shifts are left out
    // because they change A, not memory.
    static constexpr std::string_view kWriters[] = {"STA", "STX", "STY", "INC", "DEC", "ASL", "LSR", "ROL", "ROR"};
    return in.mode != AddressingMode::Accumulator &&
           std::find(std::begin(kWriters), std::end(kWriters), in.mnemonic) != std::end(kWriters);
}

bool FallsThrough(const Instruction& in)
{
    // Only these four mnemonics count as never going on to the next instruction. Branches fall
    // through when not taken.
    return in.mnemonic != "JMP" && in.mnemonic != "RTS" && in.mnemonic != "RTI" && in.mnemonic != "BRK";
}

namespace {

// 6800-style names with the register in the mnemonic (INCA, DECX, ASLA): the board's way to
// write them, or empty.
std::string RegisterInTheName(const std::string& upper)
{
    if (upper.size() != 4)
        return {};
    const std::string stem = upper.substr(0, 3);
    const char reg = upper[3];
    // For example, "ASLA" becomes "did you mean 'ASL A'?" when ASL has an accumulator form on the
    // board.
    if (reg == 'A' && (FormsOf(stem) & Bit(AddressingMode::Accumulator)))
        return "did you mean '" + stem + " A'?";
    // The first two letters of the stem plus the register: "INCX" gives "INX" and "DECY" gives
    // "DEY".
    if ((stem == "INC" || stem == "DEC") && (reg == 'X' || reg == 'Y'))
        return "did you mean '" + std::string(1, stem[0]) + stem[1] + reg + "'?";
    // Reached for INCA only when INC has no accumulator form, because the test above answers first
    // otherwise.
    if (stem == "INC" && reg == 'A')
        return "the board has no INC A (a 65C02 form): add 1 to A with CLC, then ADC #1";
    if (stem == "DEC" && reg == 'A')
        return "the board has no DEC A (a 65C02 form): take 1 from A with SEC, then SBC #1";
    return {};
}

// The board's mnemonics one typing error away, as "'LDA'" or "'LDA', 'LDX' or 'LDY'".
std::string NearMnemonics(std::string_view upper)
{
    std::vector<std::string_view> near;
    for (const Mnemonic& m : Mnemonics().rows)
        if (OneEditApart(m.name, upper))
            near.push_back(m.name);
    // Sorted so that the suggestions come out in alphabetical order.
    std::sort(near.begin(), near.end());
    std::string list;
    for (std::size_t i = 0; i < near.size(); ++i)
        list += std::string(i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + "'" + std::string(near[i]) + "'";
    return list;
}

}  // namespace

std::string UnknownMnemonic(const std::string& upper, bool lineHasLabel, std::string_view next)
{
    // Names from the 6502 or from later processors get their own message straight away. Other
    // names go on to the guesses below.
    switch (OriginOf(upper)) {
    case MnemonicOrigin::Missing6502: return "the board has no " + upper + " instruction";
    case MnemonicOrigin::LaterProcessor: return upper + " is not a 6502 instruction, so not on the board";
    case MnemonicOrigin::Board:
    case MnemonicOrigin::None: break;
    }
    const std::string head = "unknown instruction '" + upper + "'";
    // A word before a mnemonic is a label that lost its colon.
    if (!lineHasLabel && !next.empty() && FindMnemonic(next) != nullptr)
        return head + "; a label needs a colon after it";
    if (const std::string hint = RegisterInTheName(upper); !hint.empty())
        return head + "; " + hint;
    if (const std::string near = NearMnemonics(upper); !near.empty())
        return head + "; did you mean " + near + "?";
    // When nothing else matched, a lone unknown word on a line without a label is again taken for
    // a label that lost its colon.
    return head + (lineHasLabel ? "" : "; a label needs a colon after it");
}

Operand ReadOperand(std::span<const Token> t, const Token& end, ErrorSink& errors)
{
    Operand op;
    op.end = &end;
    // An empty operand returns op with only end set.
    if (t.empty())
        return op;
    // Only a lone Name token "A" or "a" counts as the accumulator. "A,X" or an expression that
    // starts with A is read further down.
    if (t.size() == 1 && EqualsNoCase(t[0].text, "A") && t[0].kind == TokenKind::Name) {
        op.syntax = OperandSyntax::Accumulator;
        return op;
    }
    // Everything after '#' becomes the expression, including any comma, because immediate has no
    // indexed form.
    if (t[0].Is('#')) {
        op.syntax = OperandSyntax::Immediate;
        op.expression = t.subspan(1);
        return op;
    }
    // a: and z: choose the form themselves; what follows is an expression, parentheses group.
    if (t.size() >= 2 && t[0].kind == TokenKind::Name && t[1].Is(':') &&
        (EqualsNoCase(t[0].text, "a") || EqualsNoCase(t[0].text, "z"))) {
        // After the prefix the parenthesis test below is skipped, so "a:($10)" is a grouped
        // expression, not an indirect operand.
        op.force = EqualsNoCase(t[0].text, "a") ? Force::Absolute : Force::ZeroPage;
        t = t.subspan(2);
        if (t.empty()) {
            errors.Error(
                end, 0, "expected an address after '" + std::string(1, op.force == Force::Absolute ? 'a' : 'z') + ":'");
            op.bad = true;
            return op;
        }
    } else if (t[0].Is('(')) {
        // ($10),Y, ($10,X), ($1234) and anything else wholly in parentheses: the 6502's
        // indirect forms, never grouping.
        const std::size_t close = Closing(t);
        // In "($10),Y" close is 2 of 5 tokens, so indexedAfter holds. In "($10,X)" a comma sits at
        // depth 1. "($10)+2" matches none of the three tests and is read as a grouped expression.
        const bool whole = close + 1 >= t.size();
        const bool indexedAfter = close + 3 == t.size() && t[close + 1].Is(',') && t[close + 2].kind == TokenKind::Name;
        bool commaInside = false;
        int depth = 0;
        for (std::size_t i = 0; i < close && i < t.size(); ++i) {
            if (t[i].Is('('))
                ++depth;
            else if (t[i].Is(')'))
                --depth;
            else if (t[i].Is(',') && depth == 1)
                commaInside = true;
        }
        if (whole || indexedAfter || commaInside) {
            op.syntax = OperandSyntax::Indirect;
            return op;
        }
    }
    op.syntax = OperandSyntax::Direct;
    op.expression = t;
    // The index follows the last comma outside parentheses.
    std::size_t comma = t.size();
    int depth = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].Is('('))
            ++depth;
        else if (t[i].Is(')'))
            --depth;
        else if (t[i].Is(',') && depth == 0)
            comma = i;
    }
    if (comma == t.size())
        return op;
    op.expression = t.subspan(0, comma);
    // The expression now ends at the comma, so errors about it point there.
    op.end = &t[comma];
    const std::span<const Token> index = t.subspan(comma + 1);
    if (index.size() == 1 && IsIndex(index[0], 'X'))
        op.syntax = OperandSyntax::IndexedX;
    else if (index.size() == 1 && IsIndex(index[0], 'Y'))
        op.syntax = OperandSyntax::IndexedY;
    else {
        op.bad = true;
        if (index.empty()) {
            // For "LDA $10," there is nothing after the comma. A copy of the comma token, moved
            // one column on, points the error just past it.
            Token after = t[comma];
            after.column += 1;
            errors.Error(after, 0, "expected X or Y after the comma, found ''");
        } else {
            errors.Error(index[0], SpanLength(index),
                         "expected X or Y after the comma, found '" + std::string(TextOf(index)) + "'");
        }
    }
    return op;
}

namespace {

// INC A and DEC A (also written without the A) are the 65C02's; the note says so and gives the
// 6502's way.
void IncDecOfA(const std::string& upper, const Token& at, ErrorSink& errors)
{
    // Only INC and DEC get a note. Other mnemonics are left alone.
    if (upper == "INC")
        errors.Note(at, at.length, "INC A is a 65C02 instruction, not a 6502 one: add 1 to A with CLC, then ADC #1");
    else if (upper == "DEC")
        errors.Note(at, at.length, "DEC A is a 65C02 instruction, not a 6502 one: take 1 from A with SEC, then SBC #1");
}

}  // namespace

const Instruction* ChooseForm(const Mnemonic& m, const Token& mnemonic, const Operand& operand, const Evaluation& value,
                              ErrorSink& errors)
{
    const std::string upper(m.name);
    const FormSet forms = m.forms;
    const auto has = [&](AddressingMode mode) { return (forms & Bit(mode)) != 0; };
    const auto pick = [&](AddressingMode mode) { return m.byMode[unsigned(mode)]; };
    // Always reports the board's actual forms and returns nullptr, so callers can return its
    // result directly.
    const auto refuse = [&](const std::string& what) -> const Instruction* {
        errors.Error(mnemonic, mnemonic.length,
                     upper + " has no " + what + " form on this board; it has: " + FormList(forms));
        return nullptr;
    };
    // Zero page where the value is known now, fits a byte and the board has the form; absolute
    // otherwise. Pass 2 checks the value against the form kept here.
    const auto byValue = [&](AddressingMode zeroPage, const char* what) -> const Instruction* {
        const AddressingMode absolute = AbsoluteFormOf(zeroPage);
        // With z: or a: the value is not looked at here. Encode later rejects a z: value that is
        // outside page zero.
        if (operand.force == Force::ZeroPage)
            return has(zeroPage) ? pick(zeroPage) : refuse(std::string(ModeName(zeroPage)));
        if (operand.force == Force::Absolute)
            return has(absolute) ? pick(absolute) : refuse(std::string(ModeName(absolute)));
        if (!has(zeroPage) && !has(absolute)) {
            // Of the two, only a form the 6502 has is named as one the board lacks.
            const FormSet on6502 = FormsOn6502(upper);
            const bool zp = (on6502 & Bit(zeroPage)) != 0, abs = (on6502 & Bit(absolute)) != 0;
            // When the 6502 has both forms or neither, the combined description in `what` is
            // reported.
            if (zp == abs)
                return refuse(what);
            // The 6502 has only the zero-page form here, and a known value outside a byte would
            // not fit that either.
            if (zp && value.known && (value.value < 0 || value.value > 0xFF)) {
                errors.Error(mnemonic, mnemonic.length,
                             upper + " has no " + std::string(ModeName(absolute)) +
                                 " form, on the 6502 or on this board; it has: " + FormList(forms));
                return nullptr;
            }
            return refuse(std::string(ModeName(zp ? zeroPage : absolute)));
        }
        // With both forms: a known $80 takes zero page, while $1234, or any value not yet known in
        // pass 1, takes absolute. With only the zero-page form, it is chosen whatever the value,
        // and Encode reports values that do not fit.
        if (has(zeroPage) && (!has(absolute) || (value.known && value.value >= 0 && value.value <= 0xFF)))
            return pick(zeroPage);
        return pick(absolute);
    };

    switch (operand.syntax) {
    case OperandSyntax::None:
        // Implied is tried before accumulator, so a bare "ASL" takes the accumulator form only if
        // ASL has no implied one.
        if (has(AddressingMode::Implied))
            return pick(AddressingMode::Implied);
        if (has(AddressingMode::Accumulator))
            return pick(AddressingMode::Accumulator);
        errors.Error(mnemonic, mnemonic.length, upper + " needs an operand; it has: " + FormList(forms));
        IncDecOfA(upper, mnemonic, errors);
        return nullptr;
    case OperandSyntax::Accumulator:
        if (has(AddressingMode::Accumulator))
            return pick(AddressingMode::Accumulator);
        refuse("accumulator");
        IncDecOfA(upper, mnemonic, errors);
        return nullptr;
    case OperandSyntax::Immediate:
        return has(AddressingMode::Immediate) ? pick(AddressingMode::Immediate) : refuse("immediate");
    // Every indirect operand is refused, since the board has none of these forms.
    case OperandSyntax::Indirect: return refuse("indirect");
    case OperandSyntax::Direct:
        // Any direct operand of a branch is its target. a: and z: are errors here.
        if (has(AddressingMode::Relative)) {
            if (operand.force != Force::None) {
                errors.Error(mnemonic, mnemonic.length,
                             upper + " is a branch: its target is always an offset, so a: and z: do not apply");
                return nullptr;
            }
            return pick(AddressingMode::Relative);
        }
        // A mnemonic whose only form is implied rejects any operand, and the error covers the
        // expression.
        if (forms == Bit(AddressingMode::Implied)) {
            const Token& at = operand.expression.empty() ? *operand.end : operand.expression.front();
            errors.Error(at, SpanLength(operand.expression), upper + " takes no operand");
            return nullptr;
        }
        return byValue(AddressingMode::ZeroPage, "zero page or absolute");
    case OperandSyntax::IndexedX: return byValue(AddressingMode::ZeroPageX, "zero page,X or absolute,X");
    case OperandSyntax::IndexedY: return byValue(AddressingMode::ZeroPageY, "zero page,Y or absolute,Y");
    }
    return nullptr;
}

bool Encode(const Instruction& in, const Operand& operand, std::int64_t value, std::int64_t address,
            std::vector<std::uint8_t>& bytes, ErrorSink& errors)
{
    // Errors point at the expression's first token, or at the operand's end when there is no
    // expression.
    const Token& at = operand.expression.empty() ? *operand.end : operand.expression.front();
    const int length = SpanLength(operand.expression);
    bytes.push_back(in.opcode);
    switch (in.mode) {
    case AddressingMode::Implied:
    case AddressingMode::Accumulator: return true;
    case AddressingMode::Immediate:
        // Immediate accepts -128 to 255. Negative values are stored as a two's-complement byte, so
        // -1 becomes $FF.
        if (value < -0x80 || value > 0xFF) {
            errors.Error(at, length, "the value " + Shown(value) + " is too large for a byte");
            return false;
        }
        bytes.push_back(std::uint8_t(value));
        return true;
    case AddressingMode::ZeroPage:
    case AddressingMode::ZeroPageX:
    case AddressingMode::ZeroPageY:
        if (value < 0 || value > 0xFF) {
            // An out-of-range z: value gets its own message. Otherwise zero page was chosen
            // because the mnemonic has no absolute form, and that is what the message says.
            if (operand.force == Force::ZeroPage) {
                errors.Error(at, length, "the address " + Shown(value) + " is not in page zero, where z: puts it");
                return false;
            }
            const AddressingMode absolute = AbsoluteFormOf(in.mode);
            errors.Error(at, length,
                         "the address " + Shown(value) + " is not in page zero, and " + std::string(in.mnemonic) +
                             " has no " + std::string(ModeName(absolute)) +
                             " form on this board; it has: " + FormList(FormsOf(in.mnemonic)));
            return false;
        }
        bytes.push_back(std::uint8_t(value));
        return true;
    case AddressingMode::Absolute:
    case AddressingMode::AbsoluteX:
    case AddressingMode::AbsoluteY:
        if (value < 0 || value >= kAddressLimit) {
            errors.Error(at, length, "the address " + Shown(value) + " is outside $0000-$FFFF");
            return false;
        }
        // Little-endian, low byte first: $1234 becomes 34 12.
        bytes.push_back(std::uint8_t(value));
        bytes.push_back(std::uint8_t(value >> 8));
        return true;
    case AddressingMode::Relative: {
        if (value < 0 || value >= kAddressLimit) {
            errors.Error(at, length, "the address " + Shown(value) + " is outside $0000-$FFFF");
            return false;
        }
        // The processor adds the offset to the address after the branch, modulo 65,536.
        const std::int64_t next = (address + 2) % kAddressLimit;
        std::int64_t distance = value - next;
        // The distance goes the short way round the 64 KiB ring. From $FFF0 (next $FFF2) to $0005,
        // 5 - 65522 = -65517, plus 65536 gives 19, stored as $13.
        if (distance > 0x7FFF)
            distance -= kAddressLimit;
        else if (distance < -0x8000)
            distance += kAddressLimit;
        // Outside -128..127 the branch cannot reach its target. Inside the range, the cast stores
        // negative distances as two's complement, so -3 becomes $FD.
        if (distance < -128 || distance > 127) {
            errors.Error(at, length,
                         "the branch target " + Shown(value) + " is " +
                             std::to_string(distance < 0 ? -distance : distance) + " bytes " +
                             (distance < 0 ? "back" : "ahead") +
                             " of the next instruction; a branch reaches 128 bytes back and 127 ahead");
            // *+5 skips the two-byte branch and the three-byte JMP that follows it.
            const std::string_view inverse = InverseBranch(in.mnemonic);
            errors.Note(at, length,
                        "to go further, branch on the opposite condition over a jump, which reaches any address: " +
                            std::string(inverse) + " *+5, then JMP " + std::string(TextOf(operand.expression)));
            return false;
        }
        bytes.push_back(std::uint8_t(distance));
        return true;
    }
    }
    return false;
}

}  // namespace zolt
