// The assembler's directives, one row each: the names a directive answers to and the one
// function that runs it. The function runs in both passes through Assembly: in pass 1 Emit()
// only counts the bytes (so a directive's size and its bytes cannot disagree), in pass 2 it
// stores them. Adding a directive is adding a row.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "expression.h"
#include "scanner.h"

namespace zolt {

// The directives of conditional assembly, which the driver keeps as one stack.
enum class ConditionalKind { If, IfDef, IfNDef, ElseIf, Else, EndIf };

// The directives of macros: the start and end of a definition, and the early end of an expansion.
enum class MacroKind { Define, End, Exit };

struct DirectiveCall {
    const Token& keyword;
    std::span<const Token> arguments;  // up to the comment
    const Token& end;                  // the token after the arguments
};

// What a directive may ask of the assembler running it.
class Assembly : public ErrorSink {
public:
    virtual int Pass() const = 0;
    virtual std::int64_t Here() const = 0;  // the address the line starts at
    virtual std::int64_t Pc() const = 0;    // the address the next byte goes to
    virtual void SetPc(std::int64_t pc) = 0;
    virtual void Emit(std::uint8_t byte) = 0;
    virtual void EmitFill(std::int64_t count, std::uint8_t byte) = 0;
    // The value of an expression; in pass 1 names further down are not known yet.
    virtual Evaluation Value(std::span<const Token> tokens, const Token& end) = 0;
    // The value of an expression that decides addresses: it may only use names defined above
    // it; `what` names the use in the error ("the address of .org").
    virtual Evaluation ValueNow(std::span<const Token> tokens, const Token& end, const std::string& what) = 0;
    virtual void DefineConstant(const Token& name, std::span<const Token> tokens, const Token& end) = 0;
    virtual void Include(const Token& path) = 0;
    virtual void EndOfSource() = 0;
    // .if and its kin: they decide which of the lines up to .endif are assembled.
    virtual void Conditional(ConditionalKind kind, const DirectiveCall& call) = 0;
    // .macro, .endmacro and .exitmacro.
    virtual void Macro(MacroKind kind, const DirectiveCall& call) = 0;
};

struct Directive {
    std::initializer_list<std::string_view> names;  // the first is the one the documentation uses
    void (*run)(Assembly& assembly, const DirectiveCall& call);
    std::string_view meaning;  // one line for editors (hover, completion), with an example
    // Named in the list of the unknown-directive error: the board's own directives are; those
    // that sources for other assemblers bring (.if, .export) are not.
    bool listed = true;
};

// The row of a directive's name (any case), or nullptr.
const Directive* FindDirective(std::string_view name);

// Whether a directive's name (any case) is one of conditional assembly's, which is read even
// where lines are left out.
bool IsConditional(std::string_view name);

// Whether a directive's name (any case) is the macro directive of that kind, or one of its aliases.
bool IsMacroDirective(std::string_view name, MacroKind kind);

// Every row, in the table's order: for what lists the directives (editors' syntax files).
std::span<const Directive> AllDirectives();

// "unknown directive '.foo'; the directives are .org, .byte/.byt/.db, ...", from the table.
std::string UnknownDirective(std::string_view name);

}  // namespace zolt
