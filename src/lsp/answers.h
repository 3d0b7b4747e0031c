// The language server's answers about a source, as plain values: hover, completion, definition,
// references, rename and the outline, each over an open document, its analysis and a position in
// the protocol's units. No JSON here: the protocol layer (server.cpp) reads a request into these
// calls and writes what they return as its answer.
//
//     const Document& document = workspace.Get(uri);
//     const Analysis& analysis = workspace.AnalysisOf(document);
//     if (std::optional<HoverAnswer> hover = HoverAt(document, analysis, {3, 9}))
//         ... hover->markdown, hover->range
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workspace.h"

namespace zolt::lsp {

struct HoverAnswer {
    std::string markdown;
    Range range;  // the word hovered
};
std::optional<HoverAnswer> HoverAt(const Document& document, const Analysis& analysis, Position position);

enum class CompletionKind { Function, Keyword, Constant };  // a label, an instruction or directive, a constant
struct CompletionItem {
    std::string label;  // also the text that replaces `edit`
    CompletionKind kind = CompletionKind::Keyword;
    std::string detail;
    std::string documentation;  // Markdown; empty: none
    Range edit;                 // the part of the word typed so far
};
std::vector<CompletionItem> CompletionsAt(const Document& document, const Analysis& analysis, Position position);

// The definition of the label or constant at the position; nothing for a predefined name.
std::optional<Location> DefinitionAt(const Document& document, const Analysis& analysis, Position position);
// Its definition (when asked, and not predefined) and every use; nothing where no name is.
std::optional<std::vector<Location>> ReferencesAt(const Document& document, const Analysis& analysis, Position position,
                                                  bool withDeclaration);

struct RenameTarget {
    Range range;
    std::string placeholder;  // the name as it is now
};
std::optional<RenameTarget> PrepareRenameAt(const Document& document, const Analysis& analysis, Position position);

struct TextEdit {
    Range range;
    std::string newText;
};
struct RenameAnswer {
    std::string refusal;                                   // why the rename cannot be done; empty when it can
    std::map<std::string, std::vector<TextEdit>> changes;  // by URI
};
RenameAnswer RenameAt(const Document& document, const Analysis& analysis, Position position,
                      const std::string& newName);

enum class OutlineKind { Label, CheapLocal, Constant };
struct OutlineSymbol {
    std::string name;
    OutlineKind kind = OutlineKind::Label;
    std::optional<std::string> detail;  // the value, when known
    Range range;                        // a label: its scope, to the line before the next label
    Range selection;                    // the name where it is defined
    std::vector<OutlineSymbol> children;
};
// The labels (with their cheap locals under them) and constants the document defines.
std::vector<OutlineSymbol> Outline(const Document& document, const Analysis& analysis);

}  // namespace zolt::lsp
