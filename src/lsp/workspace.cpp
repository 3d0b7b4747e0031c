#include "workspace.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "file_read.h"
#include "include_diagnostics.h"
#include "uri.h"

namespace zolt::lsp {
namespace {

// Gives the assembler the files it includes: an open document's text as the editor holds it
// (saved or not), else the file on the disk; keeps a copy of every text it gave.
class BufferReader : public SourceReader {
public:
    using OpenText = std::function<const TextDocument*(const std::string& path)>;
    BufferReader(OpenText open, std::map<std::string, TextDocument>& read) : m_open(std::move(open)), m_read(read) {}

    std::optional<std::string> Read(const std::string& path, std::string& error) override
    {
        if (const TextDocument* open = m_open(path)) {
            m_read[path].SetText(open->text());
            return open->text();
        }
        std::optional<std::string> text = DiskSourceReader().Read(path, error);
        if (text)
            m_read[path].SetText(*text);
        return text;
    }

private:
    OpenText m_open;
    std::map<std::string, TextDocument>& m_read;
};

}  // namespace

Location Analysis::LocationOf(const SourcePosition& at) const
{
    const TextDocument* text = at.file < int(texts.size()) ? texts[std::size_t(at.file)] : nullptr;
    const int line = std::max(at.line - 1, 0);
    std::size_t from = std::size_t(std::max(at.column - 1, 0));
    // The assembler does not count a byte-order mark at the start of the first line.
    if (line == 0 && text && text->text().rfind("\xEF\xBB\xBF", 0) == 0)
        from += 3;
    const std::size_t to = from + std::size_t(std::max(at.length, 0));
    return {at.file < int(uris.size()) ? uris[std::size_t(at.file)] : "",
            {{line, text ? text->CharacterOf(line, from) : int(from)},
             {line, text ? text->CharacterOf(line, to) : int(to)}}};
}

const SymbolEntry* Analysis::SymbolAt(int line, std::size_t byte, SourcePosition* where) const
{
    auto covers = [&](const SourcePosition& p) {
        return p.file == self && p.line == line + 1 && std::size_t(p.column - 1) <= byte &&
               byte <= std::size_t(p.column - 1 + p.length);
    };
    for (const SymbolEntry& s : result.symbols) {
        if (s.kind != SymbolKind::Predefined && covers(s.definition)) {
            if (where)
                *where = s.definition;
            return &s;
        }
        for (const SourcePosition& r : s.references)
            if (covers(r)) {
                if (where)
                    *where = r;
                return &s;
            }
    }
    return nullptr;
}

int Analysis::ScopeAt(int line) const
{
    int scope = -1, scopeLine = 0;
    for (std::size_t i = 0; i < result.symbols.size(); ++i) {
        const SymbolEntry& s = result.symbols[i];
        if (s.kind == SymbolKind::Label && s.definition.file == self && s.definition.line <= line + 1 &&
            s.definition.line >= scopeLine) {
            scope = int(i);
            scopeLine = s.definition.line;
        }
    }
    return scope;
}

Document& Workspace::Open(const std::string& uri, std::string text, int version)
{
    auto document = std::make_unique<Document>();
    document->uri = uri;
    document->fileName = PathOfUri(uri).value_or(uri);
    document->text.SetText(std::move(text));
    document->version = version;
    const std::string path = document->fileName;
    std::unique_ptr<Document>& slot = m_documents[uri];
    slot = std::move(document);
    Invalidate(path);
    return *slot;
}

Document& Workspace::Change(const std::string& uri, std::span<const TextChange> changes, std::optional<int> version)
{
    Document& document = Get(uri);
    document.analysis.reset();  // its words point into the text about to change
    document.dirty = true;
    document.text.Apply(changes);
    if (version)
        document.version = *version;
    Invalidate(document.fileName);
    return document;
}

bool Workspace::Close(const std::string& uri)
{
    const auto it = m_documents.find(uri);
    if (it == m_documents.end())
        return false;
    const std::string path = it->second->fileName;
    m_documents.erase(it);
    Invalidate(path);
    return true;
}

Document* Workspace::Find(const std::string& uri)
{
    const auto it = m_documents.find(uri);
    return it == m_documents.end() ? nullptr : it->second.get();
}

Document& Workspace::Get(const std::string& uri)
{
    if (Document* document = Find(uri))
        return *document;
    throw std::invalid_argument("the document " + uri + " is not open");
}

void Workspace::Invalidate(const std::string& path)
{
    for (auto& [uri, other] : m_documents)
        if (other->analysis && other->fileName != path &&
            std::find(other->analysis->result.files.begin(), other->analysis->result.files.end(), path) !=
                other->analysis->result.files.end()) {
            other->analysis.reset();
            other->dirty = true;
        }
}

Analysis& Workspace::AnalysisOf(Document& document)
{
    if (document.analysis)
        return *document.analysis;
    auto analysis = std::make_unique<Analysis>();
    BufferReader reader(
        [this](const std::string& path) -> const TextDocument* {
            for (const auto& [uri, open] : m_documents)
                if (open->fileName == path)
                    return &open->text;
            return nullptr;
        },
        analysis->read);
    AssembleOptions options;
    options.keepLines = false;      // no answer reads them, and they are a record a line
    options.keepPlacements = true;  // a few bytes a line: the hover on a mnemonic shows its bytes
    options.reader = &reader;
    analysis->result = Assemble(document.text.text(), document.fileName, options);

    // Each file's URI and text: the document's own, another open document's, or one read from
    // the disk (an include that could not be read has no text).
    std::map<std::string, int> indexOf;
    for (std::size_t i = 0; i < analysis->result.files.size(); ++i) {
        const std::string& path = analysis->result.files[i];
        indexOf.emplace(path, int(i));
        std::string uri = UriOfPath(path);
        for (const auto& [openUri, open] : m_documents)
            if (open->fileName == path)
                uri = openUri;
        const bool self = i == 0;
        const auto read = analysis->read.find(path);
        analysis->uris.push_back(self ? document.uri : uri);
        analysis->texts.push_back(self ? &document.text : read == analysis->read.end() ? nullptr : &read->second);
    }
    // The assembler's diagnostics where they are, and each included file's first error again on
    // the include line of every file that includes it.
    const std::vector<Diagnostic> atIncludes = IncludeLineDiagnostics(analysis->result);
    const std::vector<Diagnostic>& found = analysis->result.diagnostics;
    for (const std::vector<Diagnostic>* list : {&found, &atIncludes})
        for (const Diagnostic& d : *list) {
            const auto file = indexOf.find(d.file);
            const SourcePosition at{file == indexOf.end() ? 0 : file->second, d.line, d.column, d.length};
            Location location = analysis->LocationOf(at);
            // The notes (how to mend it, the line that caused it) follow the message on lines of their
            // own, as every client shows them; a warning's name is its code.
            std::string message = d.message;
            for (const DiagnosticNote& note : d.notes)
                message += "\n" +
                           (note.file != d.file   ? note.file + ':' + std::to_string(note.line) + ": "
                            : note.line != d.line ? "line " + std::to_string(note.line) + ": "
                                                  : std::string()) +
                           note.message;
            analysis->diagnostics[location.uri].push_back({location.range, d.severity, std::move(message), d.option});
        }
    document.analysis = std::move(analysis);
    return *document.analysis;
}

}  // namespace zolt::lsp
