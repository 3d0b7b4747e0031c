/*
 * Answers the language server's hover, completion, definition, references, rename and outline
 * requests for one open document. Each function that takes a position first turns it into a line
 * and byte column with PlaceOf. It then asks the Analysis for the word or symbol there and reads
 * the assembly result (its symbols, placements and image) to build plain values, turning byte
 * columns back into protocol ranges with RangeOf. Hover chooses its text by the kind of word under
 * the cursor, completion by whether the cursor is before or at an operand, and rename checks the
 * new name before it edits the definition and every use. The outline nests cheap locals under the
 * label of their scope.
 */
#include "answers.h"

#include <algorithm>

#include "board_help.h"
#include "directives.h"
#include "hex_text.h"
#include "scanner.h"
#include "source_words.h"

namespace zolt::lsp {
namespace {

// A value as an address: "$0200".
std::string Hex4(std::int64_t value) { return "$" + Hex(std::uint16_t(value), 4); }

// The line and byte column of a position in the protocol's units, clamped into the text.
struct Place {
    int line;
    std::size_t byte;
};
Place PlaceOf(const TextDocument& text, Position position)
{
    // Going to an offset and back gives the clamped line; the byte column is that offset less the
    // offset of the line's start, e.g. a line starting at offset 40 and a position resolving to
    // offset 49 give byte 9.
    const std::size_t offset = text.OffsetOf(position);
    const Position at = text.PositionOf(offset);
    return {at.line, offset - text.OffsetOf({at.line, 0})};
}

Range RangeOf(const TextDocument& text, int line, std::size_t fromByte, std::size_t toByte)
{
    // Both ends are converted separately from byte columns to the protocol's character units of
    // the same line.
    return {{line, text.CharacterOf(line, fromByte)}, {line, text.CharacterOf(line, toByte)}};
}

// "defined on line 4", and the file when it is not the document itself.
std::string WhereDefined(const AssembleResult& result, const SymbolEntry& s, int self)
{
    std::string where = "defined on line " + std::to_string(s.definition.line);
    // The file name is added only for a definition in another file whose index lies within
    // result.files; otherwise only the line is given.
    if (s.definition.file != self && s.definition.file < int(result.files.size()))
        where += " of " + result.files[std::size_t(s.definition.file)];
    return where;
}

std::string SymbolHover(const AssembleResult& result, const SymbolEntry& s, int self)
{
    const std::string name = "**" + s.name + "**";
    switch (s.kind) {
    case SymbolKind::Predefined:
        // A predefined name's meaning comes from kPredefinedNames; a name not listed there still
        // gets its value from the entry.
        for (const PredefinedName& p : kPredefinedNames)
            if (s.name == p.name)
                return name + " = `" + Hex4(p.value) + "`: " + std::string(p.meaning) + " (predefined)";
        return name + " = `" + Hex4(s.value) + "` (predefined)";
    case SymbolKind::Label:
    case SymbolKind::CheapLocal: {
        std::string text = name + (s.kind == SymbolKind::Label ? ": label" : ": cheap local label");
        if (s.known)
            text += " at `" + Hex4(s.value) + "`";
        // scope is an index into result.symbols and is range-checked before the scope label's name
        // is read.
        if (s.kind == SymbolKind::CheapLocal && s.scope >= 0 && s.scope < int(result.symbols.size()))
            text += " in the scope of `" + result.symbols[std::size_t(s.scope)].name + "`";
        return text + ", " + WhereDefined(result, s, self);
    }
    case SymbolKind::Constant:
        // A constant whose value the assembly could not work out says so instead of showing a
        // number; a known one is shown in hex, decimal and binary.
        return name + (s.known ? " = " + NumberHover(s.value) : std::string(" has no value yet")) + ", constant " +
               WhereDefined(result, s, self);
    case SymbolKind::Macro: {
        std::string text = name + ": macro";
        // Parameters are joined into one code span, e.g. parameters n and dest give ": macro `n,
        // dest`"; a macro without parameters gets no span.
        for (std::size_t k = 0; k < s.parameters.size(); ++k)
            text += (k == 0 ? " `" : ", ") + s.parameters[k];
        if (!s.parameters.empty())
            text += '`';
        return text + ", " + WhereDefined(result, s, self);
    }
    }
    // Reached only for a kind the switch does not handle.
    return name;
}

// The instruction the document's line (from 0) assembled, its mnemonic at the byte column (from
// 0), from the assembly's placements; the first where the line was assembled more than once.
const PlacedLine* InstructionOf(const Analysis& analysis, int line, std::size_t byte)
{
    // Placements count lines and columns from 1, hence the +1s. The end check keeps address plus
    // last inside memory, so the caller's span of last + 1 image bytes (address $0200 with last 2
    // covers $0200 to $0202) never runs past the image.
    for (const PlacedLine& p : analysis.result.placed)
        if (!p.data && int(p.file) == analysis.self && int(p.line) == line + 1 && std::size_t(p.column) == byte + 1 &&
            std::size_t(p.address) + p.last < kMemorySize)
            return &p;
    return nullptr;
}

// The definition first, then every use.
std::vector<SourcePosition> PlacesOf(const SymbolEntry& s)
{
    // The definition always comes first, so a rename edits it along with every reference.
    std::vector<SourcePosition> places{s.definition};
    places.insert(places.end(), s.references.begin(), s.references.end());
    return places;
}

}  // namespace

std::optional<HoverAnswer> HoverAt(const Document& document, const Analysis& analysis, Position position)
{
    const Place at = PlaceOf(document.text, position);
    // WordAt gives the word's kind and byte range on the line; no word under the cursor means no
    // hover.
    const std::optional<Word> word = WordAt(document.text.Line(at.line), at.line, at.byte);
    if (!word)
        return std::nullopt;
    std::optional<std::string> text;
    switch (word->kind) {
    case WordKind::Mnemonic:
        // A name in mnemonic position may call a macro, so the symbol lookup comes first and a
        // macro gets the macro's hover rather than the instruction help.
        if (const SymbolEntry* s = analysis.SymbolAt(at.line, word->begin); s && s->kind == SymbolKind::Macro)
            text = SymbolHover(analysis.result, *s, analysis.self);
        else if ((text = MnemonicHover(word->text))) {
            if (const PlacedLine* placed = InstructionOf(analysis, at.line, word->begin))
                text = UsedFormHover({analysis.result.image.data() + placed->address, std::size_t(placed->last) + 1},
                                     placed->address) +
                       "\n\n" + *text;
        }
        break;
    case WordKind::Directive:
        if (const Directive* directive = FindDirective(word->text))
            text = "**" + LowerCase(word->text) + "**: " + std::string(directive->meaning);
        break;
    case WordKind::Number:
        if (const std::optional<std::int64_t> value = ParseNumber(word->text))
            text = NumberHover(*value);
        break;
    // Registers get no hover.
    case WordKind::Register: break;
    case WordKind::Label:
    case WordKind::Constant:
    case WordKind::Name:
        // A name the analysis cannot tie to a symbol still gets an answer saying that it is not
        // defined.
        if (const SymbolEntry* s = analysis.SymbolAt(at.line, word->begin))
            text = SymbolHover(analysis.result, *s, analysis.self);
        else
            text = "**" + std::string(word->text) + "** is not defined";
        break;
    }
    if (!text)
        return std::nullopt;
    return HoverAnswer{*text, RangeOf(document.text, word->line, word->begin, word->end)};
}

std::vector<CompletionItem> CompletionsAt(const Document& document, const Analysis& analysis, Position position)
{
    const Place at = PlaceOf(document.text, position);
    const std::string_view line = document.text.Line(at.line);
    // Nothing to offer inside a comment or a string: the scanner says where they are.
    for (const Token& t : ScanLine(line))
        if ((t.kind == TokenKind::Comment && std::size_t(t.column - 1) < at.byte) ||
            (t.kind == TokenKind::String && std::size_t(t.column - 1) < at.byte &&
             (at.byte < std::size_t(t.column - 1 + t.length) || t.length < 2 || t.text.back() != '"')))
            return {};
    // The word being typed: letters back from the cursor, with a leading '.' or '@'.
    std::size_t start = at.byte;
    // Walks back over name characters to the start of the word being typed.
    while (start > 0 && IsNameChar(line[start - 1]))
        --start;
    // One leading '.' or '@' is taken into the prefix so directives and cheap locals match it.
    if (start > 0 && (line[start - 1] == '.' || line[start - 1] == '@'))
        --start;
    const std::string_view prefix = line.substr(start, at.byte - start);
    // The edit covers the typed prefix, so choosing an item replaces it rather than appending.
    const Range edit = RangeOf(document.text, at.line, start, at.byte);
    // Any lower-case letter in the prefix makes the mnemonics lower case: "ld" offers "lda", while
    // "LD" and an empty prefix offer "LDA".
    const bool lowerCase = std::any_of(prefix.begin(), prefix.end(), [](char c) { return c >= 'a' && c <= 'z'; });

    std::vector<CompletionItem> items;
    // Only items whose label starts with the prefix, ignoring case, are kept.
    auto add = [&](std::string label, CompletionKind kind, std::string detail, std::string documentation) {
        if (StartsWithNoCase(label, prefix))
            items.push_back({std::move(label), kind, std::move(detail), std::move(documentation), edit});
    };
    // Before the operand only mnemonics, directive names and macros make sense; at the operand,
    // labels and constants do.
    if (!AtOperand(line, start)) {
        for (const MnemonicHelp& help : AllMnemonicHelp())
            add(lowerCase ? LowerCase(help.mnemonic) : std::string(help.mnemonic), CompletionKind::Keyword,
                std::string(help.meaning), MnemonicHover(help.mnemonic).value_or(""));
        // Every name of every directive, aliases too: a student types the one they know.
        for (const Directive& d : AllDirectives())
            for (const std::string_view name : d.names)
                add(std::string(name), CompletionKind::Keyword, std::string(d.meaning), "");
        for (const SymbolEntry& s : analysis.result.symbols)
            if (s.kind == SymbolKind::Macro)
                add(s.name, CompletionKind::Function, "macro", "");
    } else {
        // Cheap locals of other scopes and macros are left out of operand completion.
        const int scope = analysis.ScopeAt(at.line);
        for (const SymbolEntry& s : analysis.result.symbols) {
            if ((s.kind == SymbolKind::CheapLocal && s.scope != scope) || s.kind == SymbolKind::Macro)
                continue;
            const bool label = s.kind == SymbolKind::Label || s.kind == SymbolKind::CheapLocal;
            // A symbol whose value is not yet known shows "?".
            const std::string value = s.known ? Hex4(s.value) : "?";
            add(s.name, label ? CompletionKind::Function : CompletionKind::Constant,
                label ? "label " + value : "= " + value, "");
        }
    }
    return items;
}

std::optional<Location> DefinitionAt(const Document& document, const Analysis& analysis, Position position)
{
    const Place at = PlaceOf(document.text, position);
    // A predefined name has no definition in the source, so there is nothing to go to.
    const SymbolEntry* s = analysis.SymbolAt(at.line, at.byte);
    if (!s || s->kind == SymbolKind::Predefined)
        return std::nullopt;
    return analysis.LocationOf(s->definition);
}

std::optional<std::vector<Location>> ReferencesAt(const Document& document, const Analysis& analysis, Position position,
                                                  bool withDeclaration)
{
    const Place at = PlaceOf(document.text, position);
    const SymbolEntry* s = analysis.SymbolAt(at.line, at.byte);
    if (!s)
        return std::nullopt;
    std::vector<Location> locations;
    // The definition is included only when the client asks for it and the name has one; uses are
    // always listed.
    if (withDeclaration && s->kind != SymbolKind::Predefined)
        locations.push_back(analysis.LocationOf(s->definition));
    for (const SourcePosition& use : s->references)
        locations.push_back(analysis.LocationOf(use));
    return locations;
}

std::optional<RenameTarget> PrepareRenameAt(const Document& document, const Analysis& analysis, Position position)
{
    const Place at = PlaceOf(document.text, position);
    SourcePosition where;
    // where receives the occurrence under the cursor, so the range offered is the name being
    // clicked, not its definition.
    const SymbolEntry* s = analysis.SymbolAt(at.line, at.byte, &where);
    if (!s || s->kind == SymbolKind::Predefined)
        return std::nullopt;
    return RenameTarget{analysis.LocationOf(where).range, s->name};
}

RenameAnswer RenameAt(const Document& document, const Analysis& analysis, Position position, const std::string& newName)
{
    const Place at = PlaceOf(document.text, position);
    const SymbolEntry* s = analysis.SymbolAt(at.line, at.byte);
    // The refusal tells a predefined name apart from a position with no symbol at all.
    if (!s || s->kind == SymbolKind::Predefined)
        return {s ? "'" + s->name + "' is predefined and cannot be renamed"
                  : "there is no label or constant here to rename",
                {}};
    const bool local = s->kind == SymbolKind::CheapLocal;
    // A cheap local's new name has its '@' removed before its characters are checked, e.g. "@loop"
    // is checked as "loop".
    const std::string_view bare = local && !newName.empty() && newName[0] == '@' ? std::string_view(newName).substr(1)
                                                                                 : std::string_view(newName);
    // The '@' must be present exactly when a cheap local is renamed: "@x" for a label is refused,
    // and so is "x" for a cheap local.
    const bool wellFormed = !bare.empty() && IsNameStart(bare[0]) &&
                            std::all_of(bare.begin(), bare.end(), IsNameChar) && (newName[0] == '@') == local;
    if (!wellFormed)
        return {local ? "a cheap local label is written @name: an '@', a letter or '_', then letters, digits or '_'"
                      : "a label or constant is a letter or '_', then letters, digits or '_'",
                {}};
    if (IsRegisterName(newName))
        return {"'" + newName + "' is a register name and cannot be a label", {}};
    // For a cheap local only a symbol of the same scope clashes; for anything else any other
    // symbol with that name does.
    for (const SymbolEntry& other : analysis.result.symbols)
        if (&other != s && other.name == newName && (!local || other.scope == s->scope))
            return {"'" + newName + "' is already " +
                        (other.kind == SymbolKind::Predefined ? std::string("predefined")
                                                              : WhereDefined(analysis.result, other, analysis.self)),
                    {}};
    RenameAnswer answer;
    // Edits are grouped by document URI, since the definition and uses may lie in other files.
    for (const SourcePosition& place : PlacesOf(*s)) {
        Location location = analysis.LocationOf(place);
        answer.changes[location.uri].push_back({location.range, newName});
    }
    return answer;
}

std::vector<OutlineSymbol> Outline(const Document& document, const Analysis& analysis)
{
    const auto& symbols = analysis.result.symbols;
    // The lines of the ordinary labels of this file: each label's scope ends before the next.
    std::vector<int> labelLines;
    // Definition lines count from 1 and are made 0-based to match document lines.
    for (const SymbolEntry& s : symbols)
        if (s.kind == SymbolKind::Label && s.definition.file == analysis.self)
            labelLines.push_back(s.definition.line - 1);
    std::sort(labelLines.begin(), labelLines.end());

    std::vector<OutlineSymbol> outline;
    std::map<int, std::size_t> placed;  // symbol index of a label: its index in outline
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const SymbolEntry& s = symbols[i];
        if (s.kind == SymbolKind::Predefined || s.kind == SymbolKind::Macro || s.definition.file != analysis.self)
            continue;
        const int line = s.definition.line - 1;
        int last = line;
        if (s.kind == SymbolKind::Label) {
            const auto next = std::upper_bound(labelLines.begin(), labelLines.end(), line);
            last = next == labelLines.end() ? document.text.lineCount() - 1 : std::max(*next - 1, line);
        }
        // Ordinary labels and cheap locals both count as labels here; only constants do not.
        const bool label = s.kind != SymbolKind::Constant;
        OutlineSymbol symbol;
        symbol.name = s.name;
        symbol.kind = s.kind == SymbolKind::Label ? OutlineKind::Label
                      : label                     ? OutlineKind::CheapLocal
                                                  : OutlineKind::Constant;
        // The range ends at the end of its last line, in the protocol's character units.
        symbol.range = {{line, 0}, {last, document.text.CharacterOf(last, document.text.Line(last).size())}};
        symbol.selection = analysis.LocationOf(s.definition).range;
        if (s.known)
            symbol.detail = label ? Hex4(s.value) : "= " + Hex4(s.value);
        // placed maps a label's index in symbols to its index in outline; a cheap local goes under
        // its scope label only if that label was already added, otherwise it stays at the top
        // level.
        const auto parent = placed.find(s.scope);
        if (s.kind == SymbolKind::CheapLocal && parent != placed.end()) {
            outline[parent->second].children.push_back(std::move(symbol));
            continue;
        }
        // Only ordinary labels are recorded as possible parents.
        if (s.kind == SymbolKind::Label)
            placed[int(i)] = outline.size();
        outline.push_back(std::move(symbol));
    }
    return outline;
}

}  // namespace zolt::lsp
