// The language server's open documents and what their assembly gave, in the protocol's positions
// but without its JSON: each document's text as the editor holds it (saved or not), its analysis
// (assembled when first asked for after a change, with an open document's text standing in for
// the file it includes), and the include graph, so that a change to a file makes every open
// source that includes it assemble again.
//
//     Workspace workspace;
//     workspace.Open("file:///w/main.s", text, 1);
//     workspace.Change("file:///w/main.s", changes, 2);
//     Document& document = workspace.Get("file:///w/main.s");
//     const Analysis& analysis = workspace.AnalysisOf(document);   // diagnostics, symbols, files
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assembler.h"
#include "text_document.h"

namespace zolt::lsp {

struct Range {
    Position start, end;
    friend auto operator<=>(const Range&, const Range&) = default;
};

struct Location {
    std::string uri;
    Range range;
};

// One diagnostic of a file, where the editor shows it.
struct FileDiagnostic {
    Range range;
    Severity severity = Severity::Error;
    std::string message;  // with the notes after it, a line each
    std::string code;     // a warning's name (its -W option), or empty
    friend auto operator<=>(const FileDiagnostic&, const FileDiagnostic&) = default;
};

// What one assembly of an open document gave: its bytes, lines and symbols, the files it read
// (with their texts as read, for the extent of a fault or a name in them), and its diagnostics by
// the URI of the file they are in.
struct Analysis {
    AssembleResult result;
    int self = 0;                            // the document's own index in result.files
    std::vector<std::string> uris;           // of each of result.files
    std::vector<const TextDocument*> texts;  // of each of result.files; nullptr if it was not read
    std::map<std::string, TextDocument> read;
    std::map<std::string, std::vector<FileDiagnostic>> diagnostics;

    // Where a position of the assembler (a file's index, line and byte column from 1) is.
    Location LocationOf(const SourcePosition& at) const;
    // The symbol whose definition or use covers the byte column of the document's line (from 0);
    // where that definition or use is, in `where`.
    const SymbolEntry* SymbolAt(int line, std::size_t byte, SourcePosition* where = nullptr) const;
    // The index in result.symbols of the ordinary label whose scope the document's line is in.
    int ScopeAt(int line) const;
};

struct Document {
    std::string uri;
    std::string fileName;  // the path for a file: URI, else the URI; labels the diagnostics
    TextDocument text;
    int version = 0;
    bool dirty = true;  // changed since its diagnostics were published
    std::unique_ptr<Analysis> analysis;
};

class Workspace {
public:
    // Opens (or opens again) a document.
    Document& Open(const std::string& uri, std::string text, int version);
    // Applies the changes to an open document, in order; the version when the client gave one.
    Document& Change(const std::string& uri, std::span<const TextChange> changes, std::optional<int> version);
    // Closes a document; false when it was not open.
    bool Close(const std::string& uri);

    Document* Find(const std::string& uri);
    // The open document, or std::invalid_argument ("the document URI is not open").
    Document& Get(const std::string& uri);
    // The document's analysis, assembled now if its text or an included file changed.
    Analysis& AnalysisOf(Document& document);

    // Every open document, in the order of their URIs.
    template <typename F>
    void ForEach(F f)
    {
        for (auto& [uri, document] : m_documents)
            f(*document);
    }

private:
    // The other open sources that include the file are assembled again with its new text.
    void Invalidate(const std::string& path);

    std::map<std::string, std::unique_ptr<Document>> m_documents;  // by URI
};

}  // namespace zolt::lsp
