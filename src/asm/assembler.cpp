// The two-pass driver. Both passes read every line of every file the same way, token by token:
// pass 1 gives every label its address and chooses each instruction's form; pass 2 evaluates
// every value with all names known and writes the bytes. Nothing of a line is kept between the
// passes but whether pass 1 found it wrong and the form it chose, so memory grows with the names
// and the bytes, not with the text. A form chosen in pass 1 is kept in pass 2, so the addresses
// of pass 1 stay true: an operand that names a label defined further down is taken as absolute.
// Pass 2 finds two lines on one address from the addresses written so far; only when that
// happens are the lines read once more, as pass 2 read them, to name the line that wrote first.
#include "assembler.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "diagnostic_budget.h"
#include "directives.h"
#include "encoder.h"
#include "file_read.h"
#include "hex_text.h"
#include "scanner.h"
#include "symbols.h"

namespace zolt {
namespace {

constexpr std::int64_t kAddressLimit = 0x10000;

class DiskReader final : public SourceReader {
public:
    std::optional<std::string> Read(const std::string& path, std::string& error) override
    {
        TextRead read = ReadTextFile(path, Accept::RegularFile);
        if (read.error) {
            error = read.error.Message();
            return std::nullopt;
        }
        return std::move(read.text);
    }
};

// Errors of a constant evaluated again while pass 1 goes on are not reported: pass 2 evaluates
// it once more at its line and reports them there.
class SilentSink final : public ErrorSink {
public:
    void Error(const Token&, int, std::string) override {}
};

// Two lines on one address: the error's message waits for the line that wrote it first.
struct Clash {
    std::int64_t address = -1;  // none
    int file = 0;               // of the second line
};

class Driver final : public Assembly, public SymbolReader {
public:
    Driver(std::string_view source, std::string_view fileName, const AssembleOptions& options, AssembleResult& result)
        : m_options(options), m_reader(options.reader ? *options.reader : DiskSourceReader()), m_result(result)
    {
        m_result.files.emplace_back(fileName);
        m_fileText.push_back(source);
        m_filePath.emplace_back(std::filesystem::path(std::string(fileName)).lexically_normal().string());
        for (const PredefinedName& predefined : kPredefinedNames) {
            Symbol symbol;
            symbol.name = predefined.name;
            symbol.kind = SymbolKind::Predefined;
            symbol.known = true;
            symbol.value = predefined.value;
            m_symbols.Add(symbol);
        }
    }

    void Run()
    {
        for (m_pass = 1; m_pass <= 2; ++m_pass) {
            if (m_pass == 2) {
                if (m_options.keepSymbols && m_options.keepReferences)
                    m_symbols.KeepReferences();  // every name is defined by now
                if (m_options.keepLines)
                    m_result.lines.reserve(m_bad.size());  // pass 1 has counted every line
                if (m_options.keepPlacements)
                    m_result.placed.reserve(m_placing);  // and those that put bytes
            }
            ReadAll();
        }
        if (m_clashes > 0)
            NameFirstWriters();
        m_diagnostics.List(m_result);
        if (m_options.keepSymbols) {
            m_result.symbols = m_symbols.Entries();
            for (MacroDefinition& d : m_macros) {
                SymbolEntry& s = m_result.symbols.emplace_back();
                s.name = std::string(d.name);
                s.kind = SymbolKind::Macro;
                s.known = true;
                s.definition = d.at;
                if (m_options.keepReferences)
                    s.references = std::move(d.usedAt);
                for (const std::string_view p : d.parameters)
                    s.parameters.emplace_back(p);
            }
        }
    }

    // ---- ErrorSink

    void Error(const Token& at, int length, std::string message) override { Report(at, length, std::move(message)); }

    void Note(const Token& at, int length, std::string message) override
    {
        Diagnostic* last = m_locating ? nullptr : m_diagnostics.Last();
        if (last)
            last->notes.push_back(
                {m_result.files[std::size_t(at.file)], at.line, at.column, length, std::move(message)});
    }

    // A warning of kind at `at`, unless it is silenced; as an error under -Werror, though the
    // line's bytes are kept.
    void Warn(WarningKind kind, const Token& at, int length, std::string message)
    {
        if (m_locating || !m_options.warnings.Enabled(kind))
            return;
        const SourcePosition shown = ShownAt(at, length);
        Diagnostic d{m_result.files[std::size_t(shown.file)],
                     shown.line,
                     shown.column,
                     std::move(message),
                     shown.length,
                     m_options.warnings.asErrors ? Severity::Error : Severity::Warning};
        d.option = InfoOf(kind).name;
        m_diagnostics.Add(m_lineIndex, std::move(d));
        NoteExpansion();
    }

    // ---- SymbolReader

    NameValue Read(const Token& name) override
    {
        int scope = SymbolTable::kNone;
        if (name.kind == TokenKind::LocalName) {
            if (m_scope == SymbolTable::kNone) {
                Error(name, name.length,
                      "'" + std::string(name.text) + "' is a local label: it needs an ordinary label above it");
                return {NameValue::State::Failed, 0};
            }
            scope = m_scope;
        }
        const int found = m_symbols.Find(name.text, scope);
        if (found != SymbolTable::kNone) {
            const Symbol& s = m_symbols[found];
            if (m_pass == 2 && !m_locating)
                Use(found, name);
            if (s.known)
                return {NameValue::State::Known, s.value};
        }
        if (m_pass == 1)
            return {NameValue::State::NotYet, 0};
        if (found != SymbolTable::kNone) {
            Error(name, name.length,
                  "'" + std::string(name.text) + "' has no value: its definition uses itself or an undefined label");
        } else {
            std::string message = "undefined label '" + std::string(name.text) + "'";
            if (!m_locating && m_suggestions < kMaxSuggestions) {
                ++m_suggestions;
                if (const Symbol* similar = m_symbols.Similar(name.text, scope))
                    message += "; did you mean '" + std::string(similar->name) + "'?";
            }
            Error(name, name.length, std::move(message));
        }
        return {NameValue::State::Failed, 0};
    }

    // ---- Assembly

    int Pass() const override { return m_pass; }
    std::int64_t Here() const override { return m_lineStart; }
    std::int64_t Pc() const override { return m_pc; }
    void SetPc(std::int64_t pc) override
    {
        m_pc = pc;
        m_lineStart = pc;
        m_orgSeen = true;
        if (m_pass == 1)
            m_stretches.push_back({pc, pc});
    }
    void Emit(std::uint8_t byte) override
    {
        ++m_pc;
        if (m_pass == 2)
            m_bytes.push_back(byte);
    }
    void EmitFill(std::int64_t count, std::uint8_t byte) override
    {
        m_pc += count;
        if (m_pass == 2)
            m_bytes.insert(m_bytes.end(), std::size_t(count), byte);
    }
    Evaluation Value(std::span<const Token> tokens, const Token& end) override
    {
        return Evaluate(tokens, end, m_lineStart, *this, *this);
    }
    Evaluation ValueNow(std::span<const Token> tokens, const Token& end, const std::string& what) override
    {
        Evaluation e = Value(tokens, end);
        if (!e.failed && !e.known) {
            Error(tokens.front(), SpanLength(tokens), what + " may only use labels defined above it");
            e.failed = true;
        }
        return e;
    }
    void DefineConstant(const Token& name, std::span<const Token> tokens, const Token& end) override
    {
        if (m_pass == 2) {
            Value(tokens, end);  // reports what pass 1 could not know, and records the references
            return;
        }
        const Evaluation e = Value(tokens, end);
        if (e.failed)
            return;
        const int i = Define(name, SymbolKind::Constant, e.value, e.known);
        if (i == SymbolTable::kNone)
            return;
        if (!e.known) {
            Pending p{i, TextOf(tokens), name.file, name.line, tokens.front().column, m_lineStart, m_scope};
            m_waiting[Key(e.missing->text, e.missing->kind == TokenKind::LocalName ? m_scope : SymbolTable::kNone)]
                .push_back(p);
        } else {
            Resolved(i);
        }
    }
    void Include(const Token& path) override
    {
        const std::string& normal = ResolvedPath(path);
        const std::string& shown = normal;
        if (m_pass == 2) {
            m_pendingInclude = m_fileByPath.at(normal);
            return;
        }
        const auto chain = [&] {
            std::string text;
            for (const int f : m_includeStack)
                text += m_result.files[std::size_t(f)] + " > ";
            return text + shown;
        };
        for (const int f : m_includeStack)
            if (m_filePath[std::size_t(f)] == normal) {
                Error(path, path.length, "the include goes round in a circle: " + chain());
                return;
            }
        if (int(m_includeStack.size()) >= m_options.maxIncludeDepth) {
            Error(path, path.length,
                  "includes nest deeper than " + std::to_string(m_options.maxIncludeDepth) + " files: " + chain());
            return;
        }
        const auto cached = m_fileByPath.find(normal);
        if (cached != m_fileByPath.end()) {
            if (Charge(cached->second, path, chain)) {
                m_pendingInclude = cached->second;
                NoteInclude(path, cached->second);
            }
            return;
        }
        if (m_includesSpent) {
            m_lineFailed = true;  // the error that spent the budget said it
            return;
        }
        std::string error;
        std::optional<std::string> text = m_reader.Read(shown, error);
        if (!text) {
            Error(path, path.length, error.empty() ? "cannot read " + shown : error);
            // Listed all the same, so that a caller watching the files sees it when it appears.
            if (std::find(m_result.files.begin(), m_result.files.end(), shown) == m_result.files.end()) {
                m_result.files.push_back(shown);
                m_fileText.emplace_back();
                m_filePath.push_back(normal);
            }
            return;
        }
        m_texts.push_back(std::move(*text));
        const int index = int(m_result.files.size());
        m_result.files.push_back(shown);
        m_fileText.push_back(m_texts.back());
        m_filePath.push_back(normal);
        m_fileByPath.emplace(normal, index);
        if (Charge(index, path, chain)) {
            m_pendingInclude = index;
            NoteInclude(path, index);
        }
    }

    // Each include line once, though a file included again runs its own includes again.
    void NoteInclude(const Token& path, int included)
    {
        if (!m_options.keepSymbols || !m_includeSites.insert({path.file, path.line}).second)
            return;
        m_result.includes.push_back({{path.file, path.line, path.column, path.length}, included});
    }
    void EndOfSource() override { m_ended = true; }

    // The conditional stack: each open .if knows whether its lines are taken now, whether one of
    // its branches was taken, and whether the lines around it are. Pass 1 decides each
    // condition from what is defined above it; pass 2 takes the same decisions, so that both
    // passes read the same lines.
    void Conditional(ConditionalKind kind, const DirectiveCall& call) override
    {
        const Token& at = call.keyword;
        const std::string name(at.text);
        switch (kind) {
        case ConditionalKind::If:
        case ConditionalKind::IfDef:
        case ConditionalKind::IfNDef: {
            const bool around = Active();
            const bool taken = around && Decide(kind, call);
            m_open.push_back({taken, taken, false, around, m_lineIndex, at.file, at.line, at.column, at.length});
            return;
        }
        case ConditionalKind::ElseIf:
        case ConditionalKind::Else: {
            if (m_open.empty()) {
                Error(at, at.length, "'" + name + "' without an '.if' above it");
                return;
            }
            OpenIf& open = m_open.back();
            if (open.sawElse) {
                Error(at, at.length, "'" + name + "' after the '.else' of its '.if'; it belongs before it");
                return;
            }
            if (kind == ConditionalKind::Else) {
                if (!call.arguments.empty()) {
                    Error(call.arguments[0], SpanLength(call.arguments), ".else takes nothing after it");
                    return;
                }
                open.sawElse = true;
            }
            const bool candidate = open.around && !open.taken;
            open.taking = candidate && (kind == ConditionalKind::Else || Decide(ConditionalKind::If, call));
            open.taken = open.taken || open.taking;
            return;
        }
        case ConditionalKind::EndIf:
            if (m_open.empty()) {
                Error(at, at.length, "'.endif' without an '.if' above it");
                return;
            }
            if (!call.arguments.empty()) {
                Error(call.arguments[0], SpanLength(call.arguments), ".endif takes nothing after it");
                return;
            }
            m_open.pop_back();
            return;
        }
    }

    // .macro in pass 1 defines the macro its line names (the lines of its body are gathered as
    // they are read, up to .endmacro); .endmacro and .exitmacro come here only outside a body.
    void Macro(MacroKind kind, const DirectiveCall& call) override
    {
        const Token& at = call.keyword;
        switch (kind) {
        case MacroKind::Define:
            if (m_pass == 1)
                DefineMacro(call);
            return;
        case MacroKind::End: Error(at, at.length, "'" + std::string(at.text) + "' without a '.macro' above it"); return;
        case MacroKind::Exit:
            if (m_expansions.empty()) {
                Error(at, at.length,
                      "'" + std::string(at.text) + "' outside a macro: it ends a macro's expansion early");
                return;
            }
            if (!call.arguments.empty()) {
                Error(call.arguments[0], SpanLength(call.arguments), std::string(at.text) + " takes nothing after it");
                return;
            }
            m_expansions.back().exit = true;
            return;
        }
    }

private:
    static constexpr int kMaxSuggestions = 100;
    std::set<std::pair<int, int>> m_includeSites;  // file and line of each include recorded

    void Report(const Token& at, int length, std::string message, Clash clash = {})
    {
        m_lineFailed = true;
        if (m_locating)
            return;
        m_clashes += clash.address >= 0;
        const SourcePosition shown = ShownAt(at, length);
        m_diagnostics.Add(m_lineIndex,
                          {m_result.files[std::size_t(shown.file)], shown.line, shown.column, std::move(message),
                           shown.length, Severity::Error},
                          clash);
        NoteExpansion();
    }

    struct Pending {
        int symbol;
        std::string_view text;  // the expression, on its line
        int file, line, column;
        std::int64_t here;
        int scope;
    };

    struct Stretch {
        std::int64_t start, end;
    };
    struct Widening {
        std::int64_t address;
        int stretch;
        int file, line, column, length;
        std::string written;  // "STX $10"
    };

    struct OpenIf {
        bool taking;  // its lines are assembled now
        bool taken;   // one of its branches was
        bool sawElse;
        bool around;  // the lines around it are assembled
        long lineIndex;
        int file, line, column, length;
    };

    bool Active() const { return m_open.empty() || m_open.back().taking; }

    // ---- macros

    struct MacroLine {
        std::string_view text;  // as read, in its file's text
        int file, line;
    };
    struct MacroDefinition {
        std::string_view name;
        std::vector<std::string_view> parameters;
        std::vector<int> uses;  // how often each parameter appears in the body
        std::vector<MacroLine> body;
        std::size_t size = 0;  // bytes of the body's lines, each with its line end
        SourcePosition at;     // its name on the .macro line
        bool faulty = false;   // its body has an error of its own: it is not expanded
        std::vector<SourcePosition> usedAt;
    };
    // Where a piece of an expanded line comes from: from `from` on, the text stands at file, line
    // and column, in the macro's body or in an argument of its use.
    struct Origin {
        std::size_t from;
        int file, line, column;
    };
    struct Argument {
        std::string_view text;  // empty for an empty argument, and for a parameter not given
        int file = 0, line = 0, column = 0;
    };
    struct Expansion {
        int macro;
        std::vector<Argument> arguments;
        SourcePosition use;          // the outermost use of a macro, where the expanded lines belong
        std::string_view statement;  // the expanded line being read, up to its comment
        SourcePosition bodyAt;       // and where it stands in the body
        std::size_t open = 0;        // the .ifs open when the expansion began
        bool exit = false;           // .exitmacro was read
    };

    // `.macro NAME p1, p2`: the name (no instruction's, no register's, not taken by another macro)
    // and the parameters' names, each once.
    void DefineMacro(const DirectiveCall& call)
    {
        const std::span<const Token> a = call.arguments;
        if (a.empty() || a[0].kind != TokenKind::Name) {
            const Token& at = a.empty() ? call.end : a[0];
            Error(at, a.empty() ? 0 : at.length, "expected the macro's name: .macro NAME, or .macro NAME p1, p2");
            return;
        }
        const Token& name = a[0];
        if (FindMnemonic(name.text) != nullptr || IsRegisterName(name.text)) {
            Error(name, name.length,
                  "'" + std::string(name.text) + "' is " +
                      (IsRegisterName(name.text) ? "a register's name" : "an instruction") +
                      " and cannot name a macro");
            return;
        }
        if (const auto found = m_macroByName.find(name.text); found != m_macroByName.end()) {
            const SourcePosition& first = m_macros[std::size_t(found->second)].at;
            Error(name, name.length,
                  "macro '" + std::string(name.text) + "' is already defined on line " + std::to_string(first.line) +
                      OfFile(first.file, name.file));
            return;
        }
        MacroDefinition d;
        d.name = name.text;
        d.at = {name.file, name.line, name.column, name.length};
        for (std::size_t k = 1; k < a.size(); k += 2) {
            if (a[k].kind != TokenKind::Name || (k > 1 && !a[k - 1].Is(','))) {
                const Token& at = k > 1 && !a[k - 1].Is(',') ? a[k - 1] : a[k];
                Error(at, at.length, "expected a parameter's name: .macro NAME p1, p2");
                return;
            }
            if (std::find(d.parameters.begin(), d.parameters.end(), a[k].text) != d.parameters.end()) {
                Error(a[k], a[k].length, "the parameter '" + std::string(a[k].text) + "' is named twice");
                return;
            }
            d.parameters.push_back(a[k].text);
            if (k + 1 < a.size() && !a[k + 1].Is(',')) {
                Error(a[k + 1], a[k + 1].length, "expected a ',' between the parameters: .macro NAME p1, p2");
                return;
            }
            if (k + 1 == a.size() - 1) {
                Error(a[k + 1], a[k + 1].length, "expected a parameter's name after the ','");
                return;
            }
        }
        d.uses.assign(d.parameters.size(), 0);
        m_recording = int(m_macros.size());
        m_macroByName.emplace(d.name, m_recording);
        m_macros.push_back(std::move(d));
    }

    // A line between .macro and its .endmacro: gathered into the body in pass 1, kept for the
    // listing, not assembled.
    void BodyLine(const std::vector<Token>& t, std::size_t stop, std::size_t keyword, bool opens, bool ends)
    {
        if (opens) {
            ++m_definingDepth;
            if (m_pass == 1 && !m_locating) {
                Error(t[keyword], t[keyword].length,
                      "a .macro inside the body of another macro; end the first with .endmacro above it");
                if (m_recording >= 0)
                    m_macros[std::size_t(m_recording)].faulty = true;
            }
        } else if (ends && m_definingDepth-- == 0) {
            m_defining = false;
            LeftOut(t, stop);
            return;
        }
        if (m_pass == 1 && m_recording >= 0) {
            MacroDefinition& d = m_macros[std::size_t(m_recording)];
            d.body.push_back({m_lineText, t[0].file, t[0].line});
            d.size += m_lineText.size() + 1;
            for (std::size_t k = 0; k < stop; ++k)
                if (t[k].kind == TokenKind::Name)
                    if (const auto p = std::find(d.parameters.begin(), d.parameters.end(), t[k].text);
                        p != d.parameters.end())
                        ++d.uses[std::size_t(p - d.parameters.begin())];
        }
        LeftOut(t, stop);
    }

    // A .macro still open at the end of the source: reported at its name.
    void CloseDefinition()
    {
        if (m_defining && m_pass == 1 && !m_locating) {
            m_diagnostics.Add(m_definingIndex,
                              {m_result.files[std::size_t(m_definingAt.file)], m_definingAt.line, m_definingAt.column,
                               "this .macro has no .endmacro to end it", m_definingAt.length, Severity::Error});
            if (m_recording >= 0)
                m_macros[std::size_t(m_recording)].faulty = true;
        }
        m_defining = false;
        m_recording = -1;
    }

    // `NAME a1, a2`: the arguments are split at the commas outside braces ({1, 2} is one argument,
    // without its braces); fewer than the parameters leave the rest empty, more are an error. The
    // expansion is read once the line is done.
    void Invoke(int macro, const Token& keyword, std::span<const Token> rest, const Token& end)
    {
        MacroDefinition& d = m_macros[std::size_t(macro)];
        const std::string name(d.name);
        if (d.faulty) {
            Error(keyword, keyword.length,
                  "macro '" + name + "' is not expanded: its definition on line " + std::to_string(d.at.line) +
                      OfFile(d.at.file, keyword.file) + " has an error");
            return;
        }
        std::vector<Argument> arguments;
        std::size_t start = 0, extra = rest.size();  // extra: where the arguments past the parameters begin
        int braces = 0;
        for (std::size_t k = 0; k <= rest.size() && !rest.empty(); ++k) {
            if (k < rest.size()) {
                if (rest[k].Is('{'))
                    ++braces;
                else if (rest[k].Is('}') && --braces < 0) {
                    Error(rest[k], 1, "a '}' without its '{'");
                    return;
                }
                if (!rest[k].Is(',') || braces > 0)
                    continue;
            }
            std::span<const Token> item = rest.subspan(start, k - start);
            if (item.size() >= 2 && item.front().Is('{') && item.back().Is('}'))
                item = item.subspan(1, item.size() - 2);
            if (arguments.size() == d.parameters.size() && extra == rest.size())
                extra = start;
            arguments.push_back(item.empty() ? Argument{}
                                             : Argument{TextOf(item), item[0].file, item[0].line, item[0].column});
            start = k + 1;
        }
        if (braces > 0) {
            Error(end, 0, "a '{' without its '}'");
            return;
        }
        if (arguments.size() > d.parameters.size()) {
            const std::span<const Token> past = rest.subspan(std::min(extra, rest.size() - 1));
            Error(past[0], SpanLength(past),
                  "macro '" + name + "' takes " + Count(d.parameters.size(), "parameter", "parameters") +
                      ParameterList(d) + ", not " + Count(arguments.size(), "argument", "arguments"));
            return;
        }
        if (int(m_expansions.size()) >= kMacroDepth) {
            const bool itself = std::any_of(m_expansions.begin(), m_expansions.end(),
                                            [&](const Expansion& e) { return e.macro == macro; });
            Error(keyword, keyword.length,
                  "macro expansions nest deeper than " + std::to_string(kMacroDepth) +
                      (itself ? ": '" + name + "' uses itself without end; an .if around its use of itself ends it"
                              : ": " + Chain(name)));
            return;
        }
        if (m_pass == 1 && !m_locating) {
            std::size_t size = d.size;
            for (std::size_t p = 0; p < arguments.size(); ++p)
                size += std::size_t(d.uses[p]) * arguments[p].text.size();
            if (m_expansionsSpent) {
                m_lineFailed = true;  // the error that spent the budget said it
                return;
            }
            if (size > kExpansionBudget - m_expanded) {
                m_expansionsSpent = true;
                Error(keyword, keyword.length,
                      "the macros' expansions bring in more than " + std::to_string(kExpansionBudget >> 20) +
                          " MiB of text, each use of a macro counted: " + Chain(name));
                m_diagnostics.ListAlways();  // why no macro was expanded after it, also after many errors
                return;
            }
            m_expanded += size;
        }
        if (m_pass == 2 && !m_locating && !RecordedInExpansion(-2 - macro, keyword))
            d.usedAt.push_back({keyword.file, keyword.line, keyword.column, keyword.length});
        Expansion e;
        e.macro = macro;
        e.arguments = std::move(arguments);
        const int length = rest.empty() ? keyword.length : rest.back().column + rest.back().length - keyword.column;
        e.use = m_expansions.empty() ? SourcePosition{keyword.file, keyword.line, keyword.column, length}
                                     : m_expansions.front().use;
        e.open = m_open.size();
        m_pendingExpansion = std::move(e);
    }

    static std::string Count(std::size_t n, const char* one, const char* many)
    {
        return std::to_string(n) + ' ' + (n == 1 ? one : many);
    }

    static std::string ParameterList(const MacroDefinition& d)
    {
        std::string list;
        for (const std::string_view p : d.parameters)
            list += (list.empty() ? " (" : ", ") + std::string(p);
        return list.empty() ? list : list + ')';
    }

    // "A > B > C": the macros being expanded, outermost first, then the one used.
    std::string Chain(const std::string& used) const
    {
        std::string text;
        for (const Expansion& e : m_expansions)
            text += std::string(m_macros[std::size_t(e.macro)].name) + " > ";
        return text + used;
    }

    // Reads the pending expansion's lines, each with its parameters replaced, as lines of the
    // source at the place of the use; a use inside it, or an include, is read in its turn.
    void Expand(int fileDepth)
    {
        m_expansions.push_back(std::move(*m_pendingExpansion));
        m_pendingExpansion.reset();
        const std::size_t depth = m_expansions.size();
        if (m_expansionTokens.size() < depth) {
            m_expansionTokens.resize(depth);
            m_expansionLine.resize(depth);
        }
        const MacroDefinition& d = m_macros[std::size_t(m_expansions.back().macro)];
        const SourcePosition use = m_expansions.back().use;
        m_runs.push_back({m_lineIndex, use.file, use.line, true});
        for (std::size_t k = 0; k < d.body.size() && !m_ended && !m_expansions[depth - 1].exit; ++k) {
            std::string& line = m_expansionLine[depth - 1];
            Substitute(d, d.body[k], m_expansions[depth - 1].arguments, line);
            const std::string_view text = m_pass == 1 && !m_locating ? Keep(line) : std::string_view(line);
            std::vector<Token>& tokens = m_expansionTokens[depth - 1];
            ScanLine(text, tokens, d.body[k].file, d.body[k].line);
            Place(tokens);
            Expansion& e = m_expansions[depth - 1];
            e.statement = TextOf(std::span<const Token>(tokens.data(), StatementEnd(tokens)));
            const std::span<const Token> body(m_bodyTokens.data(), StatementEnd(m_bodyTokens));
            e.bodyAt = {d.body[k].file, d.body[k].line, body.empty() ? 1 : body[0].column, SpanLength(body)};
            ReadLine(tokens, text, fileDepth, use.file, use.line, true);
        }
        if (m_expansions.back().exit && m_open.size() > m_expansions.back().open)
            m_open.resize(m_expansions.back().open);  // .exitmacro inside an .if of the body ends it too
        m_expansions.pop_back();
    }

    // The body line with each parameter (a name, told apart by case) replaced by its argument and
    // .paramcount by the count of arguments, with the origin of each piece in m_origins.
    void Substitute(const MacroDefinition& d, const MacroLine& body, const std::vector<Argument>& arguments,
                    std::string& out)
    {
        out.clear();
        m_origins.clear();
        ScanLine(body.text, m_bodyTokens, body.file, body.line);
        std::size_t copied = 0;
        const auto copy = [&](std::size_t to) {
            if (to > copied) {
                m_origins.push_back({out.size(), body.file, body.line, int(copied) + 1});
                out.append(body.text.substr(copied, to - copied));
            }
        };
        for (const Token& t : m_bodyTokens) {
            if (t.kind == TokenKind::Comment || t.kind == TokenKind::End)
                break;
            const std::size_t at = std::size_t(t.column - 1);
            if (t.kind == TokenKind::Name) {
                const auto p = std::find(d.parameters.begin(), d.parameters.end(), t.text);
                if (p == d.parameters.end())
                    continue;
                copy(at);
                const std::size_t index = std::size_t(p - d.parameters.begin());
                if (index < arguments.size() && !arguments[index].text.empty()) {
                    const Argument& a = arguments[index];
                    m_origins.push_back({out.size(), a.file, a.line, a.column});
                    out.append(a.text);
                }
            } else if (t.kind == TokenKind::Directive && EqualsNoCase(t.text, ".paramcount")) {
                copy(at);
                m_origins.push_back({out.size(), body.file, body.line, t.column});
                out += std::to_string(arguments.size());
            } else {
                continue;
            }
            copied = at + std::size_t(t.length);
        }
        copy(body.text.size());
    }

    // Gives each token of an expanded line the place its text comes from.
    void Place(std::vector<Token>& tokens) const
    {
        std::size_t o = 0;
        for (Token& t : tokens) {
            const std::size_t at = std::size_t(t.column - 1);
            while (o + 1 < m_origins.size() && m_origins[o + 1].from <= at)
                ++o;
            if (o >= m_origins.size())
                continue;
            const Origin& origin = m_origins[o];
            t.file = origin.file;
            t.line = origin.line;
            t.column = origin.column + int(at - origin.from);
        }
    }

    // A copy of an expanded line that lasts to the end of the assembly.
    std::string_view Keep(const std::string& line)
    {
        constexpr std::size_t kChunk = 64 * 1024;
        if (m_expansionText.empty() ||
            m_expansionText.back().capacity() - m_expansionText.back().size() < line.size()) {
            m_expansionText.emplace_back().reserve(std::max(kChunk, line.size()));
        }
        std::string& chunk = m_expansionText.back();
        const std::size_t at = chunk.size();
        chunk.append(line);
        return std::string_view(chunk).substr(at, line.size());
    }

    // Where the line of `first` belongs: in an expansion, the use of the outermost macro.
    SourcePosition OwnerOf(const Token& first) const
    {
        return m_expansions.empty() ? SourcePosition{first.file, first.line, first.column, first.length}
                                    : m_expansions.front().use;
    }

    // Where a diagnostic at `at` is shown: in an expansion, on the line of the outermost use, at
    // the argument its text came from, or else over the whole use.
    SourcePosition ShownAt(const Token& at, int length) const
    {
        if (m_expansions.empty())
            return {at.file, at.line, at.column, length};
        const SourcePosition& use = m_expansions.front().use;
        if (at.file == use.file && at.line == use.line && at.column >= use.column && length >= 0 &&
            at.column + length <= use.column + use.length)
            return {at.file, at.line, at.column, length};
        return use;
    }

    // The notes of a diagnostic found in an expansion: the line of each macro's body it came
    // from, as it read expanded, innermost first.
    void NoteExpansion()
    {
        Diagnostic* last = m_diagnostics.Last();
        if (last == nullptr)
            return;
        constexpr std::size_t kNoted = 3;  // the innermost; a macro that uses itself would name every level
        for (std::size_t k = m_expansions.size(); k-- > 0 && m_expansions.size() - k <= kNoted;) {
            const Expansion& e = m_expansions[k];
            const MacroDefinition& d = m_macros[std::size_t(e.macro)];
            std::string text =
                "in macro '" + std::string(d.name) + "', this line reads '" + std::string(e.statement) + "'";
            if (e.arguments.size() < d.parameters.size())
                text += " (the use gave " + std::to_string(e.arguments.size()) + " of its " +
                        Count(d.parameters.size(), "parameter", "parameters") + ")";
            last->notes.push_back({m_result.files[std::size_t(e.bodyAt.file)], e.bodyAt.line, e.bodyAt.column,
                                   e.bodyAt.length, std::move(text)});
        }
    }

    // A use of a name: recorded once for each place, though a macro's body is read at each use.
    void Use(int symbol, const Token& name)
    {
        if (!RecordedInExpansion(symbol, name))
            m_symbols.Referenced(symbol, {name.file, name.line, name.column, name.length});
    }

    bool RecordedInExpansion(int what, const Token& at)
    {
        return !m_expansions.empty() && !m_usesInExpansions.insert({what, at.file, at.line, at.column}).second;
    }

    // Whether the condition of .if (or .elseif), .ifdef or .ifndef holds: in pass 1 from what is
    // known above it, kept for pass 2. A condition that cannot be decided is reported and taken
    // as false; its line is not marked failed, so that pass 2 reads it and keeps the stack.
    bool Decide(ConditionalKind kind, const DirectiveCall& call)
    {
        if (m_pass == 2)  // both passes read the same lines, so every decision is there
            return m_decisionAt < m_decisions.size() && m_decisions[m_decisionAt++];
        bool holds = false;
        if (kind == ConditionalKind::If) {
            const Evaluation e =
                ValueNow(call.arguments, call.end, "the condition of " + std::string(call.keyword.text));
            holds = !e.failed && e.known && e.value != 0;
        } else if (call.arguments.size() != 1 ||
                   (call.arguments[0].kind != TokenKind::Name && call.arguments[0].kind != TokenKind::LocalName)) {
            const Token& at = call.arguments.empty() ? call.end : call.arguments[0];
            Error(at, SpanLength(call.arguments),
                  std::string(call.keyword.text) + " takes one name: " + std::string(call.keyword.text) + " NAME");
        } else {
            const Token& name = call.arguments[0];
            const int scope = name.kind == TokenKind::LocalName ? m_scope : SymbolTable::kNone;
            const bool defined = (name.kind == TokenKind::Name || scope != SymbolTable::kNone) &&
                                 m_symbols.Find(name.text, scope) != SymbolTable::kNone;
            holds = kind == ConditionalKind::IfDef ? defined : !defined;
        }
        m_lineFailed = false;
        m_decisions.push_back(holds);
        return holds;
    }

    // A line that an .if leaves out: read, kept for the listing, nothing assembled.
    void LeftOut(const std::vector<Token>& t, std::size_t stop)
    {
        if (m_pass == 1) {
            m_bad.push_back(false);
            return;
        }
        if (!m_locating && m_options.keepLines)
            KeepLine(t, stop, 0, -1, false, true, false);
    }

    // An .if still open at the end of the source: reported at the .if.
    void CloseConditionals()
    {
        if (m_pass == 1 && !m_locating)
            for (const OpenIf& o : m_open)
                m_diagnostics.Add(o.lineIndex, {m_result.files[std::size_t(o.file)], o.line, o.column,
                                                "this .if has no .endif to end it", o.length, Severity::Error});
        m_open.clear();
    }

    // NAME .set expr: NAME takes the value here, and a later .set may change it; the value must
    // be known here.
    void SetVariable(const Token& name, std::span<const Token> tokens, const Token& end)
    {
        const Evaluation e = ValueNow(tokens, end, "the value of .set");
        if (e.failed || !e.known)
            return;
        int found = m_symbols.Find(name.text, SymbolTable::kNone);
        if (found != SymbolTable::kNone && m_variables.count(found)) {
            m_symbols[found].value = std::int32_t(e.value);
            return;
        }
        if (m_pass == 2)
            return;
        if (found != SymbolTable::kNone && m_symbols[found].kind != SymbolKind::Predefined) {
            Error(name, name.length,
                  "'" + std::string(name.text) + "' is already defined on line " +
                      std::to_string(m_symbols[found].definition.line) + "; .set may change only a name .set made");
            return;
        }
        found = Define(name, SymbolKind::Constant, e.value, true);
        if (found == SymbolTable::kNone)
            return;
        m_variables.insert(found);
        Resolved(found);
    }

    static std::string Key(std::string_view name, int scope)
    {
        std::string key(name);
        if (scope != SymbolTable::kNone)
            key += '#' + std::to_string(scope);
        return key;
    }

    // ---- files and lines

    // The path an include names, from the folder of the file that holds it; a file included
    // over and over resolves its name once.
    const std::string& ResolvedPath(const Token& path)
    {
        const std::string_view name = path.text.substr(1, path.text.size() - 2);
        std::string key = std::to_string(path.file);
        key += '/';
        key += name;
        const auto [at, added] = m_resolved.try_emplace(std::move(key));
        if (added) {
            const std::filesystem::path base =
                std::filesystem::path(m_result.files[std::size_t(path.file)]).parent_path();
            const std::filesystem::path named(name);
            at->second = (named.is_absolute() ? named : base / named).lexically_normal().string();
        }
        return at->second;
    }

    // Counts the text of one more inclusion of file against the budget of the whole assembly;
    // false when it does not fit, with the error reported the first time.
    template <class Chain>
    bool Charge(int file, const Token& at, const Chain& chain)
    {
        const std::size_t size = m_fileText[std::size_t(file)].size();
        if (!m_includesSpent && size <= kIncludeBudget - m_included) {
            m_included += size;
            return true;
        }
        if (m_includesSpent)
            m_lineFailed = true;
        else {
            Error(at, at.length,
                  "the includes bring in more than " + std::to_string(kIncludeBudget >> 20) +
                      " MiB of text, a file counted each time it is included: " + chain());
            if (!m_locating)
                m_diagnostics.ListAlways();  // why the assembly read no more, also after many errors
        }
        m_includesSpent = true;
        return false;
    }

    // One pass over every line of every file.
    void ReadAll()
    {
        m_pc = 0;
        m_orgSeen = false;
        m_fallsInto = -1;
        if (m_pass == 1)
            m_stretches.assign(1, {0, 0});
        m_scope = SymbolTable::kNone;
        m_lineIndex = 0;
        m_formAt = 0;
        m_decisionAt = 0;
        m_ended = false;
        m_runs.clear();
        m_defining = false;
        m_expansions.clear();
        m_pendingExpansion.reset();
        ProcessFile(0, 1);
        CloseConditionals();
        CloseDefinition();
    }

    // Reads the lines again as pass 2 did, reporting and keeping nothing, only to learn which
    // line wrote each address first, and completes each clash's message with that line.
    void NameFirstWriters()
    {
        // calloc: a block this large comes from the system already zero, so the pages of
        // addresses a program never writes are never touched.
        m_owner.reset(static_cast<std::uint32_t*>(std::calloc(kMemorySize, sizeof(std::uint32_t))));
        if (!m_owner)
            throw std::bad_alloc();
        m_pass = 2;
        m_locating = true;
        ReadAll();
        m_locating = false;
        for (auto& kept : m_diagnostics.Sorted()) {
            const Clash& c = kept.extra;
            if (c.address < 0)
                continue;
            const auto [file, line] = LineAt(long(m_owner[std::size_t(c.address)] - 1));
            kept.d.message += std::to_string(line) + OfFile(file, c.file);
        }
    }

    void ProcessFile(int file, int depth)
    {
        if (m_tokens.size() < std::size_t(depth))
            m_tokens.resize(std::size_t(depth));
        m_includeStack.push_back(file);
        LineSplitter lines(m_fileText[std::size_t(file)]);
        m_runs.push_back({m_lineIndex, file, 1});
        std::string_view text;
        while (!m_ended && lines.Next(text)) {
            std::vector<Token>& tokens = m_tokens[std::size_t(depth - 1)];
            ScanLine(text, tokens, file, lines.number());
            ReadLine(tokens, text, depth, file, lines.number() + 1, false);
        }
        m_includeStack.pop_back();
    }

    // Reads one line, then the file it includes or the expansion it asks for; after those the
    // lines go on in `file` from line `next` (in an expansion, all on the line of the use).
    void ReadLine(const std::vector<Token>& tokens, std::string_view text, int depth, int file, int next,
                  bool expansion)
    {
        m_lineText = text;
        m_pendingInclude = -1;
        ProcessLine(tokens);
        ++m_lineIndex;
        if (m_pendingInclude >= 0) {
            ProcessFile(m_pendingInclude, depth + 1);
            m_runs.push_back({m_lineIndex, file, next, expansion});
        }
        if (m_pendingExpansion) {
            Expand(depth);
            m_runs.push_back({m_lineIndex, file, next, expansion});
        }
    }

    // The index of a line's comment, or of its end: where its statement stops.
    static std::size_t StatementEnd(const std::vector<Token>& t)
    {
        std::size_t stop = 0;
        while (t[stop].kind != TokenKind::Comment && t[stop].kind != TokenKind::End)
            ++stop;
        return stop;
    }

    // The file and line of a line by its place in the order of reading.
    std::pair<int, int> LineAt(long index) const
    {
        const auto run = std::prev(std::upper_bound(m_runs.begin(), m_runs.end(), index,
                                                    [](long i, const LineRun& r) { return i < r.firstIndex; }));
        return {run->file, run->expansion ? run->firstLine : run->firstLine + int(index - run->firstIndex)};
    }

    void ProcessLine(const std::vector<Token>& t)
    {
        m_lineStart = m_pc;
        m_lineFailed = false;
        m_bytes.clear();
        m_isInstruction = false;
        m_instruction = nullptr;
        const bool skip = m_pass == 2 && m_bad[std::size_t(m_lineIndex)];
        const std::size_t stop = StatementEnd(t);
        const std::span<const Token> all(t.data(), stop);
        std::size_t i = 0;
        int label = -1;  // the token of the label defined on the line
        bool constant = false;
        m_valueAt = 2;
        const bool assigns = stop >= 3 && t[0].kind == TokenKind::Name && t[1].Is(':') && t[2].Is('=');  // N := 5
        const bool labelled = !assigns && stop >= 2 &&
                              (t[0].kind == TokenKind::Name || t[0].kind == TokenKind::LocalName) && t[1].Is(':');
        // Where an .if leaves lines out, only the conditional directives are read; the lines of a
        // macro's body are only gathered.
        const std::size_t keyword = labelled ? 2 : 0;
        const bool directive = keyword < stop && t[keyword].kind == TokenKind::Directive;
        const bool opensMacro = directive && IsMacroDirective(t[keyword].text, MacroKind::Define);
        if (m_defining) {
            BodyLine(t, stop, keyword, opensMacro, directive && IsMacroDirective(t[keyword].text, MacroKind::End));
            return;
        }
        if (!Active()) {
            if (keyword < stop && t[keyword].kind == TokenKind::Directive && IsConditional(t[keyword].text))
                FindDirective(t[keyword].text)->run(*this, {t[keyword], all.subspan(keyword + 1), t[stop]});
            LeftOut(t, stop);
            return;
        }
        m_variable = false;
        if (assigns) {
            constant = true;
            m_valueAt = 3;
        } else if (labelled) {
            label = 0;
            i = 2;
            Label(t[0]);
        } else if (stop >= 2 && t[0].kind == TokenKind::Name &&
                   (t[1].Is('=') || (t[1].kind == TokenKind::Name && EqualsNoCase(t[1].text, "equ")) ||
                    (t[1].kind == TokenKind::Directive && EqualsNoCase(t[1].text, ".set")))) {
            constant = true;
            m_variable = t[1].kind == TokenKind::Directive;
        }
        m_recording = -1;
        if (!skip && !m_lineFailed)
            Statement(t, all, i, stop, label >= 0, constant);
        else if (skip && !m_locating)
            RecordUses(t, constant ? m_valueAt : i + 1, stop);
        if (opensMacro) {  // the body follows, whether the .macro line was right or not
            m_defining = true;
            m_definingDepth = 0;
            m_definingIndex = m_lineIndex;
            const Token& at = t[keyword + 1 < stop ? keyword + 1 : keyword];
            m_definingAt = {at.file, at.line, at.column, at.length};
        }
        if (constant) {
            // A constant begins the scope of the cheap locals after it, as a label does (ca65's
            // rule), in both passes alike.
            const int found = m_symbols.Find(t[0].text, SymbolTable::kNone);
            m_scope = found > 0 ? found : SymbolTable::kNone;
        }
        if (m_pass == 1) {
            m_bad.push_back(m_lineFailed);
            if (m_lineFailed)
                m_pc = m_lineStart;
            m_stretches.back().end = std::max(m_stretches.back().end, m_pc);
            m_placing += m_pc != m_lineStart;
            return;
        }
        const Token& statement = t[i < stop ? i : 0];
        const SourcePosition owner = OwnerOf(statement);
        const bool committed = !skip && !m_lineFailed && !m_bytes.empty() && Commit(statement);
        if (m_locating)
            return;
        if (committed)
            WarnOfPlacement(t[i < stop ? i : 0]);
        if (committed && m_isInstruction && !m_result.firstInstruction)
            m_result.firstInstruction = std::uint16_t(m_lineStart);
        if (committed && m_options.keepPlacements)
            m_result.placed.push_back({std::uint32_t(owner.file), std::uint32_t(owner.line),
                                       std::uint16_t(std::min(owner.column, 0xFFFF)), std::uint16_t(m_lineStart),
                                       std::uint16_t(m_bytes.size() - 1), !m_isInstruction});
        if (m_options.keepLines)
            KeepLine(t, stop, i, label, constant, skip, committed);
    }

    // A line that pass 1 found wrong is not evaluated again, but the names it uses are still its
    // uses: an editor finds, renames and explains a label on a line whose fault lies elsewhere.
    void RecordUses(const std::vector<Token>& t, std::size_t from, std::size_t stop)
    {
        for (std::size_t k = from; k < stop; ++k) {
            const Token& name = t[k];
            if (name.kind != TokenKind::Name && name.kind != TokenKind::LocalName)
                continue;
            const int scope = name.kind == TokenKind::LocalName ? m_scope : SymbolTable::kNone;
            if (name.kind == TokenKind::LocalName && scope == SymbolTable::kNone)
                continue;
            const int found = m_symbols.Find(name.text, scope);
            if (found != SymbolTable::kNone)
                Use(found, name);
        }
    }

    void Statement(const std::vector<Token>& t, std::span<const Token> all, std::size_t i, std::size_t stop,
                   bool hasLabel, bool constant)
    {
        for (std::size_t k = i; k < stop; ++k)
            if (t[k].kind == TokenKind::Bad) {
                Error(t[k], 1, "unexpected byte $" + Hex(static_cast<unsigned char>(t[k].text[0]), 2));
                return;
            }
        if (constant) {
            if (m_variable)
                SetVariable(t[0], all.subspan(m_valueAt), t[stop]);
            else
                DefineConstant(t[0], all.subspan(m_valueAt), t[stop]);
            return;
        }
        if (i == stop)
            return;
        const Token& keyword = t[i];
        const std::span<const Token> rest = all.subspan(i + 1);
        if (keyword.Is('*')) {
            if (i + 1 < stop && t[i + 1].Is('=')) {
                FindDirective(".org")->run(*this, {keyword, all.subspan(i + 2), t[stop]});
                return;
            }
            Error(keyword, keyword.length,
                  "expected an instruction or a directive, found '*'; set the address with '*= expr' or '.org expr'");
            return;
        }
        if (keyword.kind == TokenKind::Directive) {
            const Directive* d = FindDirective(keyword.text);
            if (d == nullptr) {
                Error(keyword, keyword.length, UnknownDirective(keyword.text));
                return;
            }
            d->run(*this, {keyword, rest, t[stop]});
            return;
        }
        if (keyword.kind != TokenKind::Name) {
            Error(keyword, keyword.length,
                  "expected a label, an instruction or a directive, found '" + std::string(keyword.text) + "'");
            return;
        }
        if (!m_macroByName.empty())
            if (const auto found = m_macroByName.find(keyword.text); found != m_macroByName.end()) {
                Invoke(found->second, keyword, rest, t[stop]);
                return;
            }
        Instruction(keyword, rest, t[stop], hasLabel);
    }

    void Instruction(const Token& keyword, std::span<const Token> rest, const Token& end, bool hasLabel)
    {
        m_isInstruction = true;
        // Pass 2 takes the form pass 1 chose; a line pass 1 found wrong never comes here.
        const zolt::Instruction* chosen = m_pass == 2 ? FindInstruction(m_forms[m_formAt++]) : nullptr;
        const Mnemonic* mnemonic = m_pass == 1 ? FindMnemonic(keyword.text) : nullptr;
        if (m_pass == 1 && mnemonic == nullptr) {
            Error(keyword, keyword.length, UnknownWord(keyword, rest, hasLabel));
            return;
        }
        const Operand operand = ReadOperand(rest, end, *this);
        if (operand.bad)
            return;
        const bool valued = operand.syntax != OperandSyntax::None && operand.syntax != OperandSyntax::Accumulator &&
                            operand.syntax != OperandSyntax::Indirect;
        Evaluation value;
        if (valued)
            value = Value(operand.expression, *operand.end);
        if (m_pass == 1) {
            if (value.failed)
                return;
            const zolt::Instruction* in = ChooseForm(*mnemonic, keyword, operand, value, *this);
            if (in == nullptr)
                return;
            WarnOfForm(*in, keyword, operand, value);
            m_forms.push_back(in->opcode);
            m_pc += in->length;
            return;
        }
        m_pc += chosen->length;
        m_instruction = chosen;
        if (!value.failed && !Encode(*chosen, operand, value.value, m_lineStart, m_bytes, *this)) {
            m_bytes.clear();
            if (chosen->mode == AddressingMode::Relative)
                NoteWideningsOfBranch(value.value);
            return;
        }
        if (!value.failed && WritesMemory(*chosen) && chosen->mode != AddressingMode::ZeroPage &&
            chosen->mode != AddressingMode::ZeroPageX && value.value >= 0x0100 && value.value <= 0x01FF)
            Warn(WarningKind::StackStore, operand.expression.front(), SpanLength(operand.expression),
                 std::string(chosen->mnemonic) + " writes into the stack page at " + Shown(value.value) +
                     ", where JSR and PHA keep their bytes; keep data elsewhere, or write it with PHA");
    }

    // The error for a word where an instruction belongs that is none of the board's: a
    // directive without its dot (org, db, equ), a label without its colon, a typing error.
    static std::string UnknownWord(const Token& keyword, std::span<const Token> rest, bool hasLabel)
    {
        const auto dotted = [](const Token& t) -> const Directive* {
            return t.kind == TokenKind::Name ? FindDirective("." + std::string(t.text)) : nullptr;
        };
        if (dotted(keyword))
            return "unknown instruction '" + UpperCase(keyword.text) + "'; a directive starts with a dot: write '." +
                   std::string(keyword.text) + "'";
        if (!hasLabel && !rest.empty() && dotted(rest[0]))
            return "unknown instruction '" + UpperCase(keyword.text) + "'; a label needs a colon after it and a " +
                   "directive a dot before it: " + std::string(keyword.text) + ": ." + std::string(rest[0].text);
        return UnknownMnemonic(UpperCase(keyword.text), hasLabel,
                               !rest.empty() && rest[0].kind == TokenKind::Name ? rest[0].text : std::string_view());
    }

    // ---- warnings of a line

    // In pass 1, when the form is chosen: the absolute form for lack of the zero-page one (kept,
    // to be named by the errors it causes), and a decimal address where an immediate value was
    // likely meant.
    void WarnOfForm(const zolt::Instruction& in, const Token& keyword, const Operand& operand, const Evaluation& value)
    {
        if (TookAbsoluteForLackOfZeroPage(in, operand, value)) {
            const std::string written = std::string(in.mnemonic) + ' ' + std::string(TextOf(operand.expression)) +
                                        (in.mode == AddressingMode::AbsoluteX   ? ",X"
                                         : in.mode == AddressingMode::AbsoluteY ? ",Y"
                                                                                : "");
            const SourcePosition shown = ShownAt(keyword, keyword.length);
            m_widenings.push_back({m_lineStart, int(m_stretches.size() - 1), shown.file, shown.line, shown.column,
                                   shown.length, written});
            Warn(WarningKind::AbsoluteForm, keyword, keyword.length,
                 "the board has no zero-page " + std::string(in.mnemonic) + ", so " + written +
                     " takes the 3-byte absolute form " + Hex(in.opcode, 2) + ' ' + Hex(unsigned(value.value), 2) +
                     " 00, one byte more than on a 6502; write a:" + std::string(TextOf(operand.expression)) +
                     " to choose it and silence this");
        }
        if (operand.syntax == OperandSyntax::Direct && operand.force == Force::None &&
            in.mode == AddressingMode::ZeroPage && operand.expression.size() == 1 &&
            operand.expression[0].kind == TokenKind::Number && IsDecimal(operand.expression[0].text) &&
            (FormsOf(in.mnemonic) & (1u << unsigned(AddressingMode::Immediate))))
            Warn(WarningKind::MissingHash, operand.expression[0], operand.expression[0].length,
                 std::string(in.mnemonic) + ' ' + std::string(operand.expression[0].text) +
                     " reads the byte at address " + std::string(operand.expression[0].text) + "; did you mean #" +
                     std::string(operand.expression[0].text) + "?");
    }

    static bool IsDecimal(std::string_view text)
    {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // In pass 2, for a line whose bytes were written: bytes before any .org, and data that an
    // instruction runs on into.
    void WarnOfPlacement(const Token& at)
    {
        if (!m_orgSeen && !m_warnedOrg) {
            m_warnedOrg = true;
            Warn(WarningKind::MissingOrg, at, at.length,
                 "no .org above the first bytes, so they go to $" + Hex(unsigned(m_lineStart), 4) +
                     "; the board's programs start with .org $0200");
        }
        if (!m_isInstruction && m_fallsInto == m_lineStart)
            Warn(WarningKind::RunsIntoData, at, at.length,
                 "the instruction before runs on into these bytes as if they were code; end it with JMP, RTS or BRK, "
                 "or put the data elsewhere");
        m_fallsInto = m_isInstruction && FallsThrough(*m_instruction) ? m_pc : -1;
    }

    // The absolute forms for lack of zero-page ones that lie between a branch and its target:
    // named when without them the branch would reach.
    void NoteWideningsOfBranch(std::int64_t target)
    {
        const std::int64_t next = m_lineStart + 2;
        const std::int64_t low = std::min(next, target), high = std::max(next, target);
        std::vector<const Widening*> between;
        for (const Widening& w : m_widenings)
            if (w.address >= low && w.address < high)
                between.push_back(&w);
        const std::int64_t reach = target < next ? 128 : 127;
        if (between.empty() || high - low - std::int64_t(between.size()) > reach)
            return;
        NoteWidenings(between);
    }

    void NoteWidenings(const std::vector<const Widening*>& widenings)
    {
        constexpr std::size_t kNamed = 3;
        for (std::size_t k = 0; k < widenings.size() && k < kNamed; ++k) {
            const Widening& w = *widenings[k];
            Token at;
            at.file = w.file;
            at.line = w.line;
            at.column = w.column;
            Note(at, w.length,
                 w.written + " took the 3-byte absolute form, as the board has no zero-page " + w.written.substr(0, 3) +
                     (widenings.size() > kNamed && k + 1 == kNamed
                          ? " (and " + std::to_string(widenings.size() - kNamed) + " more lines like it)"
                          : ""));
        }
    }

    // The widenings before `address` in the stretches of code that reach it: what may have
    // moved code onto an address that another line wrote.
    void NoteWideningsOfClash(std::size_t address)
    {
        std::vector<const Widening*> before;
        for (const Widening& w : m_widenings) {
            const Stretch& s = m_stretches[std::size_t(w.stretch)];
            if (w.address < std::int64_t(address) && s.start <= std::int64_t(address) && s.end > std::int64_t(address))
                before.push_back(&w);
        }
        NoteWidenings(before);
    }

    // ---- names

    // Defines name (a label or a constant); its entry, or kNone with the error reported.
    int Define(const Token& name, SymbolKind kind, std::int64_t value, bool known)
    {
        int scope = SymbolTable::kNone;
        if (name.kind == TokenKind::LocalName) {
            if (m_scope == SymbolTable::kNone) {
                Error(name, name.length,
                      "the local label '" + std::string(name.text) +
                          "' comes before any ordinary label; it belongs between two of them");
                return SymbolTable::kNone;
            }
            scope = m_scope;
            kind = SymbolKind::CheapLocal;
        }
        if (IsRegisterName(name.text)) {
            Error(name, name.length, "'" + std::string(name.text) + "' is a register name and cannot be a label");
            return SymbolTable::kNone;
        }
        const int found = m_symbols.Find(name.text, scope);
        if (found != SymbolTable::kNone) {
            const Symbol& s = m_symbols[found];
            if (s.kind == SymbolKind::Predefined)
                Error(name, name.length, "'" + std::string(name.text) + "' is predefined as " + Shown(s.value));
            else if (!m_expansions.empty() && s.definition.file == name.file && s.definition.line == name.line &&
                     s.definition.column == name.column)
                Error(name, name.length,
                      "label '" + std::string(name.text) + "' is defined again by this use of macro '" +
                          std::string(m_macros[std::size_t(m_expansions.back().macro)].name) +
                          "': a label in a macro is defined at each use; give its name as a parameter");
            else
                Error(name, name.length,
                      "label '" + std::string(name.text) + "' is already defined on line " +
                          std::to_string(s.definition.line) + OfFile(s.definition.file, name.file));
            return SymbolTable::kNone;
        }
        Symbol entry;
        entry.name = name.text;
        entry.scope = scope;
        entry.kind = kind;
        entry.known = known;
        entry.value = std::int32_t(value);
        entry.definition = {name.file, name.line, name.column, name.length};
        return m_symbols.Add(entry);
    }

    std::string OfFile(int file, int here) const
    {
        return file == here ? std::string() : " of " + m_result.files[std::size_t(file)];
    }

    void Label(const Token& name)
    {
        if (m_pass == 1) {
            const int i = Define(name, SymbolKind::Label, m_pc, true);
            if (name.kind == TokenKind::Name) {
                m_scope = i != SymbolTable::kNone ? i : m_symbols.Find(name.text, SymbolTable::kNone);
                if (m_scope == 0)
                    m_scope = SymbolTable::kNone;
            }
            if (i != SymbolTable::kNone)
                Resolved(i);
            return;
        }
        if (name.kind == TokenKind::Name) {
            const int found = m_symbols.Find(name.text, SymbolTable::kNone);
            m_scope = found > 0 ? found : SymbolTable::kNone;
        }
    }

    // A name has its value now: every constant that waited for it is evaluated again, and either
    // gets its value (and so may release others) or waits for its next missing name. Each
    // definition is evaluated again only when one of its names gets a value, so long chains
    // defined in any order cost no more than their length.
    void Resolved(int symbol)
    {
        if (m_waiting.empty())
            return;
        std::vector<int> released{symbol};
        std::vector<Token> tokens;
        SilentSink silent;
        while (!released.empty()) {
            const Symbol& s = m_symbols[released.back()];
            released.pop_back();
            const auto found = m_waiting.find(Key(s.name, s.scope));
            if (found == m_waiting.end())
                continue;
            const std::vector<Pending> waiters = std::move(found->second);
            m_waiting.erase(found);
            for (const Pending& p : waiters) {
                ScanLine(p.text, tokens, p.file, p.line);
                for (Token& t : tokens)
                    t.column += p.column - 1;
                const int savedScope = m_scope;
                m_scope = p.scope;
                const Evaluation e = Evaluate(std::span<const Token>(tokens.data(), tokens.size() - 1), tokens.back(),
                                              p.here, *this, silent);
                m_scope = savedScope;
                if (e.failed)
                    continue;
                if (!e.known) {
                    m_waiting[Key(e.missing->text,
                                  e.missing->kind == TokenKind::LocalName ? p.scope : SymbolTable::kNone)]
                        .push_back(p);
                    continue;
                }
                Symbol& target = m_symbols[p.symbol];
                target.value = std::int32_t(e.value);
                target.known = true;
                released.push_back(p.symbol);
            }
        }
    }

    // ---- bytes

    // Writes the line's bytes; false, with the error reported, when they do not fit or overlap.
    bool Commit(const Token& at)
    {
        const std::size_t size = m_bytes.size();
        if (m_lineStart + std::int64_t(size) > kAddressLimit || m_lineStart < 0) {
            Error(at, at.length,
                  "the code runs past $FFFF: " + std::to_string(size) + (size == 1 ? " byte from " : " bytes from ") +
                      Shown(m_lineStart));
            return false;
        }
        // Locating makes the same choices as pass 2, from the owners so far.
        const std::size_t from = std::size_t(m_lineStart);
        for (std::size_t a = from; a < from + size; ++a)
            if (m_locating ? m_owner[a] != 0 : m_result.assembled[a]) {
                // The line that wrote it is named once all lines are read.
                Report(at, at.length, "the address $" + Hex(a, 4) + " is already taken by line ",
                       {std::int64_t(a), OwnerOf(at).file});
                if (!m_locating)
                    NoteWideningsOfClash(a);
                return false;
            }
        if (m_locating) {
            std::fill(m_owner.get() + from, m_owner.get() + from + size, std::uint32_t(m_lineIndex + 1));
            return true;
        }
        for (std::size_t k = 0; k < size; ++k) {
            m_result.image.Set(from + k, m_bytes[k]);
            m_result.assembled.set(from + k);
        }
        return true;
    }

    // ---- the line for the listing

    void KeepLine(const std::vector<Token>& t, std::size_t stop, std::size_t i, int label, bool constant, bool bad,
                  bool committed)
    {
        SourceLine& out = m_result.lines.emplace_back();
        const SourcePosition owner = OwnerOf(t[0]);
        out.file = owner.file;
        out.line = owner.line;
        if (t[stop].kind == TokenKind::Comment) {
            std::string_view c = t[stop].text.substr(1);
            if (!c.empty() && (c[0] == ' ' || c[0] == '\t'))
                c.remove_prefix(1);
            while (!c.empty() && (c.back() == ' ' || c.back() == '\t' || c.back() == '\f' || c.back() == '\v'))
                c.remove_suffix(1);
            out.comment = std::string(c);
            out.hasComment = true;
        }
        const std::span<const Token> all(t.data(), stop);
        if (constant) {
            const std::string_view op = m_valueAt == 3 ? ":=" : t[1].Is('=') ? "=" : t[1].text;
            out.statement =
                std::string(t[0].text) + ' ' + std::string(op) + ' ' + std::string(TextOf(all.subspan(m_valueAt)));
            return;
        }
        if (label >= 0)
            out.label = std::string(t[std::size_t(label)].text);
        if (i < stop) {
            if (t[i].Is('*') && i + 1 < stop && t[i + 1].Is('='))
                out.statement = "*= " + std::string(TextOf(all.subspan(i + 2)));
            else {
                out.statement = std::string(t[i].text);
                if (i + 1 < stop)
                    out.statement += ' ' + std::string(TextOf(all.subspan(i + 1)));
            }
        }
        if (bad)
            return;
        if (label >= 0 || m_pc != m_lineStart) {
            out.hasAddress = true;
            out.address = std::uint16_t(m_lineStart);
        }
        if (committed)
            out.bytes = m_bytes;
    }

    const AssembleOptions& m_options;
    SourceReader& m_reader;
    AssembleResult& m_result;
    SymbolTable m_symbols;
    DiagnosticBudget<Clash> m_diagnostics;

    // the files: text, the path as shown, the path normalized (to find a cycle)
    std::deque<std::string> m_texts;
    std::vector<std::string_view> m_fileText;
    std::vector<std::string> m_filePath;
    std::map<std::string, int> m_fileByPath;
    std::unordered_map<std::string, std::string> m_resolved;  // by the includer's index, '/', the name
    std::vector<int> m_includeStack;
    int m_pendingInclude = -1;
    std::size_t m_included = 0;  // bytes of text brought in by includes, in pass 1
    bool m_includesSpent = false;
    std::vector<std::vector<Token>> m_tokens;  // one line's tokens for each depth of includes

    int m_pass = 1;
    long m_lineIndex = 0;
    std::int64_t m_pc = 0;
    std::int64_t m_lineStart = 0;
    int m_scope = SymbolTable::kNone;
    bool m_ended = false;
    bool m_lineFailed = false;
    bool m_isInstruction = false;
    const zolt::Instruction* m_instruction = nullptr;  // the line's, in pass 2
    int m_suggestions = 0;

    // For the warnings: whether an address was set, the address an instruction that goes on
    // to the next one ends at (-1: none), the stretches of code from each .org (in pass 1) and
    // the absolute forms taken for lack of zero-page ones.
    bool m_orgSeen = false;
    bool m_warnedOrg = false;
    std::int64_t m_fallsInto = -1;
    std::vector<Stretch> m_stretches;
    std::vector<Widening> m_widenings;

    // Conditional assembly: the open .ifs, and each condition as pass 1 decided it.
    std::vector<OpenIf> m_open;
    std::vector<bool> m_decisions;
    std::size_t m_decisionAt = 0;
    // The line's constant: where its value starts (N = 5, N := 5), and whether .set makes it;
    // the names .set made, which a later .set may change.
    std::size_t m_valueAt = 2;
    bool m_variable = false;
    std::unordered_set<int> m_variables;

    // Macros: each definition, by name (as written: names are told apart by case, as labels are),
    // with the state of the one being read, the expansions open (the innermost last) and the one
    // the line just read asks for.
    std::deque<MacroDefinition> m_macros;
    std::unordered_map<std::string_view, int> m_macroByName;
    bool m_defining = false;
    int m_definingDepth = 0;   // the .macro lines inside the body being read, to pair the .endmacros
    int m_recording = -1;      // the definition the body goes to in pass 1; -1: none (it had an error)
    long m_definingIndex = 0;  // the .macro line's place in the order of reading
    SourcePosition m_definingAt;
    std::vector<Expansion> m_expansions;
    std::optional<Expansion> m_pendingExpansion;
    std::size_t m_expanded = 0;  // bytes of text the expansions brought in, in pass 1
    bool m_expansionsSpent = false;
    // The expanded lines of pass 1, kept to the end, as the names they define are views of them;
    // pass 2 expands each line into the buffer of its depth.
    std::deque<std::string> m_expansionText;
    std::deque<std::string> m_expansionLine;
    std::deque<std::vector<Token>> m_expansionTokens;
    std::vector<Token> m_bodyTokens;
    std::vector<Origin> m_origins;
    std::set<std::tuple<int, int, int, int>> m_usesInExpansions;  // name, file, line, column
    std::string_view m_lineText;                                  // the line being read, as read

    std::vector<bool> m_bad;            // pass 1 found the line wrong, by line order
    std::size_t m_placing = 0;          // lines pass 1 found putting bytes
    std::vector<std::uint8_t> m_forms;  // the opcode pass 1 chose for each instruction, in order
    std::size_t m_formAt = 0;
    std::unordered_map<std::string, std::vector<Pending>> m_waiting;  // by the name they wait for

    std::vector<std::uint8_t> m_bytes;  // the line's bytes, in pass 2
    struct Free {
        void operator()(std::uint32_t* p) const { std::free(p); }
    };
    std::size_t m_clashes = 0;  // errors that wait for the line that wrote their address first
    bool m_locating = false;    // reading the lines again for NameFirstWriters()
    // While locating, the line that wrote each address, by its place in the order of reading + 1;
    // 0 for none.
    std::unique_ptr<std::uint32_t[], Free> m_owner;
    // Where each stretch of consecutive lines of one file starts in the order of reading: a file
    // begins one, and so does its going on after an include. LineAt() finds a line's file and
    // number from them, so the lines themselves are not kept.
    struct LineRun {
        long firstIndex;
        int file;
        int firstLine;
        bool expansion = false;  // the lines of a macro's expansion: all of them firstLine
    };
    std::vector<LineRun> m_runs;
};

}  // namespace

SourceReader& DiskSourceReader()
{
    static DiskReader reader;
    return reader;
}

std::string FormatDiagnostic(const Diagnostic& d)
{
    std::string text = d.file + ':' + std::to_string(d.line) + ':' + std::to_string(d.column) +
                       (d.severity == Severity::Error ? ": error: " : ": warning: ") + d.message;
    if (!d.option.empty())
        text += (d.severity == Severity::Error ? " [-Werror=" : " [-W") + d.option + ']';
    return text;
}

std::string FormatNote(const DiagnosticNote& n)
{
    return n.file + ':' + std::to_string(n.line) + ':' + std::to_string(n.column) + ": note: " + n.message;
}

std::string FormatDiagnosticWithNotes(const Diagnostic& d)
{
    std::string text = FormatDiagnostic(d);
    for (const DiagnosticNote& n : d.notes)
        text += '\n' + FormatNote(n);
    return text;
}

AssembledImage& AssembledImage::operator=(const AssembledImage& other)
{
    if (this == &other)
        return *this;
    m_pages.reset();
    if (other.m_pages) {
        m_pages = MakeZeroed<MemoryImage>();
        CopyBlocks(*m_pages, *other.m_pages, other.m_blocks);
    }
    m_blocks = other.m_blocks;
    return *this;
}

AssembledAddresses& AssembledAddresses::operator=(const AssembledAddresses& other)
{
    if (this == &other)
        return *this;
    m_record.reset();
    if (other.m_record) {
        m_record = MakeZeroed<Record>();
        m_record->bits = other.m_record->bits;
    }
    return *this;
}

const MemoryImage& AssembledImage::Zeros()
{
    static MemoryImage zeros;  // in .bss: no pages of the program file, none touched until read
    return zeros;
}

AssembleResult Assemble(std::string_view source, std::string_view fileName, const AssembleOptions& options)
{
    AssembleResult result;
    Driver(source, fileName, options, result).Run();
    return result;
}

}  // namespace zolt
