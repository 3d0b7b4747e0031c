/*
 * Runs the assembler's directives: a table maps each directive's names, matched without regard to
 * case, to the function that runs it and a line of help. Each run function gets the Assembly and
 * the parsed call, splits the arguments at top-level commas, evaluates them through the Assembly,
 * and either emits bytes or reports an error there. IsConditional and IsMacroDirective recognise a
 * directive by comparing its run function with the template instances the table holds.
 * UnknownDirective builds its list from the table's listed entries, in table order.
 */
#include "directives.h"

#include <vector>

namespace zolt {
namespace {

// The items between top-level commas, each with the token after it (its comma, or the end);
// an empty item is an empty span. No items at all when there are no arguments.
struct Item {
    std::span<const Token> tokens;
    // The token after the item: its comma, or call.end for the last item, so that an error about
    // an empty item has a place to point at.
    const Token* end;
};
template <typename Each>
void ForEachItem(const DirectiveCall& call, Each each)
{
    const std::span<const Token> t = call.arguments;
    if (t.empty())
        return;
    std::size_t start = 0;
    int depth = 0;
    // The loop runs one index past the last token so that the final item is handed over there; "1,
    // (2,3), 4" gives three items, because depth keeps a comma inside parentheses from splitting,
    // and "1," gives an empty second item whose end is call.end.
    for (std::size_t i = 0; i <= t.size(); ++i) {
        if (i < t.size()) {
            if (t[i].Is('('))
                ++depth;
            else if (t[i].Is(')'))
                --depth;
            if (!(t[i].Is(',') && depth == 0))
                continue;
        }
        each(Item{t.subspan(start, i - start), i < t.size() ? &t[i] : &call.end});
        // The next item starts after the comma just passed.
        start = i + 1;
    }
}
std::vector<Item> Items(const DirectiveCall& call)
{
    // For the directives that must know how many items there are before they read them.
    std::vector<Item> items;
    ForEachItem(call, [&](const Item& item) { items.push_back(item); });
    return items;
}

// Only a string token of at least two bytes that ends in a double quote counts as closed, so a
// lone `"` is not both its own opening and closing quote.
bool IsString(const Token& t) { return t.kind == TokenKind::String && t.length >= 2 && t.text.back() == '"'; }

// .byte and the text directives: numbers, characters and strings in double quotes.
void Bytes(Assembly& a, const DirectiveCall& call, bool zeroAfter)
{
    // With no arguments nothing is emitted, not even the 0 that .asciiz adds.
    if (call.arguments.empty()) {
        a.Error(call.keyword, call.keyword.length, "expected one or more values after the directive");
        return;
    }
    ForEachItem(call, [&](const Item& item) {
        if (item.tokens.size() == 1 && IsString(item.tokens[0])) {
            // The quotes are cut off and each byte between them is emitted as written, so "AB"
            // gives $41 $42.
            for (const char c : item.tokens[0].text.substr(1, item.tokens[0].text.size() - 2))
                a.Emit(static_cast<std::uint8_t>(c));
            return;
        }
        // A string token that failed IsString has no closing quote.
        if (item.tokens.size() == 1 && item.tokens[0].kind == TokenKind::String) {
            a.Error(item.tokens[0], item.tokens[0].length, "the string has no closing '\"'");
            return;
        }
        if (item.tokens.empty()) {
            a.Error(*item.end, 0, "expected a value between the commas");
            return;
        }
        // The range -$80 to $FF takes signed and unsigned bytes: -1 emits $FF. The check is
        // skipped while the value is unknown, and a byte is emitted even after an error, so the
        // line is always one byte per item.
        const Evaluation e = a.Value(item.tokens, *item.end);
        if (!e.failed && e.known && (e.value < -0x80 || e.value > 0xFF))
            a.Error(item.tokens[0], SpanLength(item.tokens),
                    "the value " + Shown(e.value) + " is too large for a byte");
        a.Emit(std::uint8_t(e.value));
    });
    // .asciiz puts its single 0 after all the items, not after each string.
    if (zeroAfter)
        a.Emit(0);
}

void Words(Assembly& a, const DirectiveCall& call)
{
    if (call.arguments.empty()) {
        a.Error(call.keyword, call.keyword.length, "expected one or more values after the directive");
        return;
    }
    ForEachItem(call, [&](const Item& item) {
        if (item.tokens.empty()) {
            a.Error(*item.end, 0, "expected a value between the commas");
            return;
        }
        // Here the range is -$8000 to $FFFF, and the word goes out low byte first: $1234 emits $34
        // $12, and -1 emits $FF $FF.
        const Evaluation e = a.Value(item.tokens, *item.end);
        if (!e.failed && e.known && (e.value < -0x8000 || e.value > 0xFFFF))
            a.Error(item.tokens[0], SpanLength(item.tokens),
                    "the value " + Shown(e.value) + " is too large for a word");
        a.Emit(std::uint8_t(e.value));
        a.Emit(std::uint8_t(e.value >> 8));
    });
}

// The optional fill byte after a count: 0 when none is given.
bool FillByte(Assembly& a, const std::vector<Item>& items, std::uint8_t& fill)
{
    // fill is set to 0 first, so a caller given only a count sees 0.
    fill = 0;
    if (items.size() < 2)
        return true;
    const Item& item = items[1];
    if (item.tokens.empty()) {
        a.Error(*item.end, 0, "expected the fill byte after the comma");
        return false;
    }
    const Evaluation e = a.Value(item.tokens, *item.end);
    // A failed evaluation returns false without a message of its own.
    if (e.failed)
        return false;
    if (e.known && (e.value < -0x80 || e.value > 0xFF)) {
        a.Error(item.tokens[0], SpanLength(item.tokens), "the value " + Shown(e.value) + " is too large for a byte");
        return false;
    }
    fill = std::uint8_t(e.value);
    return true;
}

bool CountAndFill(Assembly& a, const DirectiveCall& call, const char* what, std::int64_t& count, std::uint8_t& fill)
{
    const std::vector<Item> items = Items(call);
    if (items.empty() || items.size() > 2) {
        a.Error(call.keyword, call.keyword.length,
                std::string(call.keyword.text) + " takes " + what + " and, if you like, a fill byte after a comma");
        return false;
    }
    // The count must be known on this line, because it decides how many bytes follow and so where
    // every later line sits; an unknown value ends the directive.
    const Evaluation e = a.ValueNow(items[0].tokens, *items[0].end,
                                    std::string("the ") + what + " of " + std::string(call.keyword.text));
    if (e.failed || !e.known)
        return false;
    // The bound includes $10000, so `.res 65536` may cover all of memory.
    if (e.value < 0 || e.value > 0x10000) {
        a.Error(items[0].tokens[0], SpanLength(items[0].tokens),
                "the " + std::string(what) + " " + std::to_string(e.value) + " is outside 0 to 65536");
        return false;
    }
    count = e.value;
    return FillByte(a, items, fill);
}

void Reserve(Assembly& a, const DirectiveCall& call)
{
    std::int64_t count = 0;
    std::uint8_t fill = 0;
    if (CountAndFill(a, call, "count", count, fill))
        a.EmitFill(count, fill);
}

void Align(Assembly& a, const DirectiveCall& call)
{
    std::int64_t n = 0;
    std::uint8_t fill = 0;
    if (!CountAndFill(a, call, "alignment", n, fill))
        return;
    // n & (n-1) clears the lowest set bit, leaving 0 only for a power of two: 8 & 7 is 0, while 6
    // & 5 is 4. Zero is refused on its own.
    if (n == 0 || (n & (n - 1)) != 0) {
        const std::span<const Token> t = call.arguments;
        a.Error(t[0], t[0].length, "the alignment " + std::to_string(n) + " is not a power of two");
        return;
    }
    // The outer % n turns an aligned address into 0 bytes instead of n. With n 4, the pc $0203
    // pads 1 byte and the pc $0204 pads none.
    a.EmitFill((n - a.Pc() % n) % n, fill);
}

void Org(Assembly& a, const DirectiveCall& call)
{
    // Like a count, the address must be known now, because every later line is placed from it.
    const Evaluation e = a.ValueNow(call.arguments, call.end, "the address of .org");
    if (e.failed || !e.known)
        return;
    if (e.value < 0 || e.value >= 0x10000) {
        a.Error(call.arguments[0], SpanLength(call.arguments),
                "the address " + Shown(e.value) + " is outside $0000-$FFFF");
        return;
    }
    a.SetPc(e.value);
}

void Equ(Assembly& a, const DirectiveCall& call)
{
    const std::span<const Token> t = call.arguments;
    // A name, a comma and at least one value token are required. The message points at call.end
    // when there are no arguments.
    if (t.size() < 3 || t[0].kind != TokenKind::Name || !t[1].Is(',')) {
        const Token& at = t.empty() ? call.end : t[0];
        a.Error(at, at.length, ".equ takes a name, a comma and a value: .equ NAME, 5");
        return;
    }
    a.DefineConstant(t[0], t.subspan(2), call.end);
}

void Include(Assembly& a, const DirectiveCall& call)
{
    const std::span<const Token> t = call.arguments;
    // The minimum of 3 bytes refuses `""`, a string that holds no file name.
    if (t.size() != 1 || !IsString(t[0]) || t[0].length < 3) {
        const Token& at = t.empty() ? call.end : t[0];
        a.Error(at, t.empty() ? 0 : SpanLength(t), ".include takes a file name in double quotes: .include \"file.s\"");
        return;
    }
    a.Include(t[0]);
}

void End(Assembly& a, const DirectiveCall& call)
{
    // Anything after .end is refused, and the source is then not ended.
    if (!call.arguments.empty()) {
        a.Error(call.arguments[0], SpanLength(call.arguments), ".end takes nothing after it");
        return;
    }
    a.EndOfSource();
}

// .export and its kin name what a linker would share between objects; the board's image is one
// flat program, so every name is already known everywhere.
void NoEffect(Assembly&, const DirectiveCall&) {}

void Import(Assembly& a, const DirectiveCall& call)
{
    a.Error(call.keyword, call.keyword.length,
            std::string(call.keyword.text) +
                " needs a linker, and the board's image is one program: define the name in this source, or .include "
                "the file that defines it");
}

// `.set` stands after its name (NAME .set 5); here it stands first.
void SetWithoutName(Assembly& a, const DirectiveCall& call)
{
    a.Error(call.keyword, call.keyword.length, ".set follows the name it sets: NAME .set 5");
}

template <ConditionalKind kind>
void Conditional(Assembly& a, const DirectiveCall& call)
{
    a.Conditional(kind, call);
}

template <MacroKind kind>
void Macro(Assembly& a, const DirectiveCall& call)
{
    a.Macro(kind, call);
}

const Directive kDirectives[] = {
    {{".org"}, Org, "set the address of what follows: `.org $0200` (also `*= $0200`)"},
    {{".byte", ".byt", ".db"},
     [](Assembly& a, const DirectiveCall& c) { Bytes(a, c, false); },
     "bytes, or the characters of a string: `.byte $01, 'A', \"text\"`"},
    {{".word", ".dw", ".addr"}, Words, "16-bit words, low byte first: `.word $1234, label`"},
    {{".text", ".ascii"},
     [](Assembly& a, const DirectiveCall& c) { Bytes(a, c, false); },
     "the characters of a string: `.text \"HELLO\"`"},
    {{".asciiz"},
     [](Assembly& a, const DirectiveCall& c) { Bytes(a, c, true); },
     "the characters of a string and a 0 after them"},
    {{".res", ".ds"}, Reserve, "reserve bytes: `.res 16` or `.res 16, $FF`"},
    {{".fill"}, Reserve, "`.fill N, value`: N bytes of the value"},
    {{".align"}, Align, "`.align N[, fill]`: pad to the next multiple of N, a power of two"},
    {{".include"}, Include, "`.include \"file\"`: assemble another file here, named relative to this one"},
    {{".equ"}, Equ, "`.equ name, expr`: define a constant"},
    {{".end"}, End, "the end of the source: the lines after it are not assembled"},
    {{".if"},
     Conditional<ConditionalKind::If>,
     "`.if expr`: assemble the lines up to .elseif, .else or .endif only when expr (known above) is not 0",
     false},
    {{".ifdef"},
     Conditional<ConditionalKind::IfDef>,
     "`.ifdef NAME`: assemble the lines up to .elseif, .else or .endif only when NAME is defined above",
     false},
    {{".ifndef"},
     Conditional<ConditionalKind::IfNDef>,
     "`.ifndef NAME`: assemble the lines up to .elseif, .else or .endif only when NAME is not defined above",
     false},
    {{".elseif"},
     Conditional<ConditionalKind::ElseIf>,
     "`.elseif expr`: after .if, the lines up to the next .elseif, .else or .endif, when nothing above was taken "
     "and expr is not 0",
     false},
    {{".else"},
     Conditional<ConditionalKind::Else>,
     "`.else`: after .if, the lines up to .endif, when nothing above was taken",
     false},
    {{".endif"}, Conditional<ConditionalKind::EndIf>, "`.endif`: the end of an .if", false},
    {{".set"},
     SetWithoutName,
     "`NAME .set expr`: give NAME a value that a later .set may change (also NAME := expr "
     "for a constant)",
     false},
    {{".export", ".exportzp", ".global", ".globalzp"},
     NoEffect,
     "`.export NAME`: accepted and without effect: the board's image is one flat program, where every name is "
     "known everywhere",
     false},
    {{".macro", ".mac"},
     Macro<MacroKind::Define>,
     "`.macro NAME p1, p2`: the lines up to .endmacro become NAME, used as `NAME arg1, arg2` with each parameter "
     "replaced by its argument",
     false},
    {{".endmacro", ".endmac"}, Macro<MacroKind::End>, "`.endmacro`: the end of a .macro", false},
    {{".exitmacro", ".exitmac"}, Macro<MacroKind::Exit>, "`.exitmacro`: end the macro's expansion here", false},
    {{".import", ".importzp"},
     Import,
     "`.import NAME`: refused: the board's image is one program without a linker, so define NAME in the source or "
     "an .include",
     false},
};

}  // namespace

const Directive* FindDirective(std::string_view name)
{
    // A linear search without regard to case, so ".BYTE" finds .byte; nullptr when no name
    // matches.
    for (const Directive& d : kDirectives)
        for (const std::string_view n : d.names)
            if (EqualsNoCase(n, name))
                return &d;
    return nullptr;
}

std::span<const Directive> AllDirectives() { return kDirectives; }

bool IsConditional(std::string_view name)
{
    const Directive* d = FindDirective(name);
    if (d == nullptr)
        return false;
    // A conditional is known by its run function being one of the six instances the table holds,
    // not by its name.
    for (const auto run : {Conditional<ConditionalKind::If>, Conditional<ConditionalKind::IfDef>,
                           Conditional<ConditionalKind::IfNDef>, Conditional<ConditionalKind::ElseIf>,
                           Conditional<ConditionalKind::Else>, Conditional<ConditionalKind::EndIf>})
        if (d->run == run)
            return true;
    return false;
}

bool IsMacroDirective(std::string_view name, MacroKind kind)
{
    const Directive* d = FindDirective(name);
    // The kind picks which Macro instance the directive's run function must equal.
    return d != nullptr && d->run == (kind == MacroKind::Define ? Macro<MacroKind::Define>
                                      : kind == MacroKind::End  ? Macro<MacroKind::End>
                                                                : Macro<MacroKind::Exit>);
}

std::string UnknownDirective(std::string_view name)
{
    std::string list;
    const Directive* last = nullptr;
    // The last listed entry is found first, so that " and " rather than ", " goes before it; the
    // listed entries run from .org to .end.
    for (const Directive& d : kDirectives)
        if (d.listed)
            last = &d;
    for (const Directive& d : kDirectives) {
        if (!d.listed)
            continue;
        if (!list.empty())
            list += &d == last ? " and " : ", ";
        bool first = true;
        // Aliases are joined with '/', giving for example ".org, .byte/.byt/.db, … , .equ and
        // .end".
        for (const std::string_view n : d.names) {
            if (!first)
                list += '/';
            list += n;
            first = false;
        }
    }
    return "unknown directive '" + std::string(name) + "'; the directives are " + list;
}

}  // namespace zolt
