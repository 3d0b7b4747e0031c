#include "server.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "board_help.h"
#include "directives.h"
#include "file_read.h"
#include "hex_text.h"
#include "instruction_set.h"
#include "machine_state.h"
#include "scanner.h"
#include "uri.h"
#include "wire.h"

#ifndef ZOLT_VERSION
#define ZOLT_VERSION "0"
#endif

namespace zolt::lsp {
namespace {

using Json = nlohmann::json;

// JSON-RPC's and the protocol's error codes.
enum ErrorCode {
    kParseError = -32700,
    kInvalidRequest = -32600,
    kMethodNotFound = -32601,
    kInvalidParams = -32602,
    kInternalError = -32603,
    kServerNotInitialized = -32002,
    kRequestFailed = -32803,
    kRequestCancelled = -32800,
};

// The protocol's enumerations that the answers use.
constexpr int kSeverityError = 1, kSeverityWarning = 2;
constexpr int kCompletionFunction = 3, kCompletionKeyword = 14, kCompletionConstant = 21;
constexpr int kSymbolFunction = 12, kSymbolConstant = 14, kSymbolKey = 20;

// A value as an address: "$0200".
std::string Hex4(std::int64_t value) { return "$" + Hex(std::uint16_t(value), 4); }

// An integer of the client's JSON, clamped into int (a position far past the text means its end).
int IntOf(const Json& value)
{
    if (value.is_number_integer()) {
        const std::int64_t v = value.is_number_unsigned()
                                   ? std::int64_t(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT32_MAX))
                                   : value.get<std::int64_t>();
        return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    }
    throw Json::type_error::create(302, "expected an integer", &value);
}

Position PositionOfJson(const Json& position) { return {IntOf(position.at("line")), IntOf(position.at("character"))}; }

Json NoCompletions() { return {{"isIncomplete", false}, {"items", Json::array()}}; }

Json RangeJson(int line, int from, int to)
{
    return {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}};
}

}  // namespace

// What one assembly of an open document gave: its bytes, lines and symbols, the files it read
// (with their texts as read, for the extent of a fault or a name in them), and its diagnostics by
// the URI of the file they are in.
struct Server::Analysis {
    AssembleResult result;
    int self = 0;                            // the document's own index in result.files
    std::vector<std::string> uris;           // of each of result.files
    std::vector<const TextDocument*> texts;  // of each of result.files; nullptr if it was not read
    std::map<std::string, TextDocument> read;
    std::map<std::string, std::vector<Json>> diagnostics;

    Json Location(const SourcePosition& at) const
    {
        const TextDocument* text = at.file < int(texts.size()) ? texts[std::size_t(at.file)] : nullptr;
        const int line = std::max(at.line - 1, 0);
        std::size_t from = std::size_t(std::max(at.column - 1, 0));
        // The assembler does not count a byte-order mark at the start of the first line.
        if (line == 0 && text && text->text().rfind("\xEF\xBB\xBF", 0) == 0)
            from += 3;
        const std::size_t to = from + std::size_t(std::max(at.length, 0));
        return {{"uri", at.file < int(uris.size()) ? uris[std::size_t(at.file)] : ""},
                {"range", RangeJson(line, text ? text->CharacterOf(line, from) : int(from),
                                    text ? text->CharacterOf(line, to) : int(to))}};
    }
    // The symbol whose definition or use covers the byte column of the document's line.
    const SymbolEntry* SymbolAt(int line, std::size_t byte, SourcePosition* where = nullptr) const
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
    // The index in result.symbols of the ordinary label whose scope the document's line is in.
    int ScopeAt(int line) const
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
};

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

Server::Server(std::ostream& out) : m_writer(out) {}
Server::~Server() = default;

int Server::Run(std::istream& in)
{
    BatchReader reader(in);
    std::vector<Incoming> batch;
    while (!m_exited && !m_writer.failed() && reader.ReadBatch(batch))
        HandleBatch(batch);
    return exitStatus();
}

void Server::Receive(const std::string& body)
{
    std::vector<Incoming> batch{ParseMessage(body)};
    HandleBatch(batch);
}

void Server::HandleBatch(std::vector<Incoming>& batch)
{
    // A cancellation reaches the requests before it in its batch, which have not been answered yet.
    m_cancelled.clear();
    for (const Incoming& in : batch) {
        const Json& message = in.message;
        if (in.kind == IncomingKind::Message && message.is_object() &&
            message.value("method", Json()) == "$/cancelRequest" && message.contains("params") &&
            message["params"].is_object() && message["params"].contains("id")) {
            const Json& id = message["params"]["id"];
            if (id.is_string() || id.is_number_integer())  // no other id can name a request
                m_cancelled.insert(JsonText(id));
        }
    }
    for (const Incoming& in : batch) {
        if (m_exited)
            return;
        if (in.kind != IncomingKind::Message) {
            Refuse(in);
            continue;
        }
        // Changes are assembled once, at their last version before the next request, so the
        // answers and the diagnostics a client sees follow the order of its messages.
        const Json& message = in.message;
        if (message.is_object() && message.contains("id") && message.contains("method"))
            Flush();
        Dispatch(message);
    }
    m_cancelled.clear();
    Flush();
}

void Server::Refuse(const Incoming& in)
{
    switch (in.kind) {
    case IncomingKind::Message: break;
    case IncomingKind::NotJson: ReplyError(nullptr, kParseError, in.problem); break;
    case IncomingKind::TooLarge: ReplyError(nullptr, kInvalidRequest, in.problem); break;
    case IncomingKind::BadHeader: ReplyError(nullptr, kParseError, "bad message header: " + in.problem); break;
    case IncomingKind::TooDeep: {
        // A request is answered with its id. A notification (no id) is dropped, as any
        // notification that cannot be handled is, and so is a response (no method). A deep id, or
        // one of another type, is no id.
        const Json& message = in.message;
        if (!message.is_object()) {
            ReplyError(nullptr, kInvalidRequest, in.problem);
            break;
        }
        const auto id = message.find("id");
        const bool hasMethod = message.contains("method") || in.deepMember == "method";
        const bool hasId = id != message.end() || in.deepMember == "id";
        if (!hasMethod || !hasId)
            break;
        const bool usable = id != message.end() && (id->is_string() || id->is_number_integer());
        ReplyError(usable ? *id : Json(), kInvalidRequest, in.problem);
        break;
    }
    }
}

void Server::Flush()
{
    if (m_exited)
        return;
    for (auto& [uri, document] : m_documents) {
        if (!document->dirty)
            continue;
        try {
            Publish(*document);
        } catch (const std::exception& e) {
            document->dirty = false;
            Notify("window/logMessage", {{"type", 1}, {"message", "cannot assemble " + uri + ": " + e.what()}});
        }
    }
}

void Server::Dispatch(const Json& message)
{
    if (!message.is_object()) {
        ReplyError(nullptr, kInvalidRequest, "a message is a JSON object");
        return;
    }
    const auto method = message.find("method");
    const auto idField = message.find("id");
    const bool hasId = idField != message.end();
    if (hasId && !idField->is_string() && !idField->is_number_integer() && !idField->is_null()) {
        ReplyError(nullptr, kInvalidRequest, "a request's id is a number or a string");
        return;
    }
    if (method == message.end()) {
        return;  // a response to the client's side of the conversation: this server asks nothing
    }
    const Json id = hasId ? *idField : Json();
    if (!method->is_string()) {
        if (hasId)
            ReplyError(id, kInvalidRequest, "a method is a string");
        return;
    }
    const std::string& name = method->get_ref<const std::string&>();
    const bool request = hasId;

    if (name == "exit") {
        m_exited = true;
        return;
    }
    if (!m_initialized && name != "initialize") {
        if (request)
            ReplyError(id, kServerNotInitialized, "the server is not initialized yet");
        return;  // notifications before initialize are dropped, as the protocol says
    }
    if (m_shutDown) {
        if (request)
            ReplyError(id, kInvalidRequest, "the server is shut down; only exit is accepted");
        return;
    }
    if (request && m_cancelled.count(JsonText(id))) {
        ReplyError(id, kRequestCancelled, "cancelled");
        return;
    }

    static const std::unordered_map<std::string, Handler> kRequests = {
        {"initialize", &Server::Initialize},
        {"shutdown", &Server::Shutdown},
        {"textDocument/hover", &Server::Hover},
        {"textDocument/completion", &Server::Completion},
        {"textDocument/definition", &Server::GotoDefinition},
        {"textDocument/references", &Server::References},
        {"textDocument/prepareRename", &Server::PrepareRename},
        {"textDocument/rename", &Server::Rename},
        {"textDocument/documentSymbol", &Server::DocumentSymbols},
    };
    static const std::unordered_map<std::string, Handler> kNotifications = {
        {"textDocument/didOpen", &Server::DidOpen},
        {"textDocument/didChange", &Server::DidChange},
        {"textDocument/didClose", &Server::DidClose},
    };
    const auto& table = request ? kRequests : kNotifications;
    const auto handler = table.find(name);
    if (handler == table.end()) {
        // Unknown notifications, $/ ones included, are ignored, as the protocol asks.
        if (request)
            ReplyError(id, kMethodNotFound, "unknown method '" + name + "'");
        return;
    }
    static const Json kNoParams = Json::object();
    const auto params = message.find("params");
    try {
        (this->*handler->second)(id, params == message.end() ? kNoParams : *params);
    } catch (const Json::exception& e) {
        if (request)
            ReplyError(id, kInvalidParams, std::string("invalid parameters: ") + e.what());
    } catch (const std::invalid_argument& e) {
        if (request)
            ReplyError(id, kInvalidParams, e.what());
    } catch (const std::exception& e) {
        if (request)
            ReplyError(id, kInternalError, e.what());
    }
}

void Server::Send(const Json& message) { m_writer.Send(message); }

void Server::Reply(const Json& id, const Json& result) { Send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}); }

void Server::ReplyError(const Json& id, int code, const std::string& message)
{
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::Notify(const std::string& method, const Json& params)
{
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// ---- lifecycle

void Server::Initialize(const Json& id, const Json&)
{
    if (m_initialized) {
        ReplyError(id, kInvalidRequest, "initialize was already sent");
        return;
    }
    m_initialized = true;
    Reply(id, {{"capabilities",
                {{"positionEncoding", "utf-16"},
                 {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
                 {"hoverProvider", true},
                 {"completionProvider", {{"triggerCharacters", {".", "@"}}}},
                 {"definitionProvider", true},
                 {"referencesProvider", true},
                 {"renameProvider", {{"prepareProvider", true}}},
                 {"documentSymbolProvider", true}}},
               {"serverInfo", {{"name", "zolt-lsp"}, {"version", ZOLT_VERSION}}}});
}

void Server::Shutdown(const Json& id, const Json&)
{
    m_shutDown = true;
    Reply(id, nullptr);
}

// ---- documents

void Server::DidOpen(const Json&, const Json& params)
{
    const Json& item = params.at("textDocument");
    const std::string uri = item.at("uri").get<std::string>();
    auto document = std::make_unique<OpenDocument>();
    document->uri = uri;
    document->fileName = PathOfUri(uri).value_or(uri);
    document->text.SetText(item.at("text").get<std::string>());
    document->version = item.contains("version") ? IntOf(item["version"]) : 0;
    const std::string path = document->fileName;
    m_documents[uri] = std::move(document);
    Invalidate(path);
}

void Server::DidChange(const Json&, const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    // Every change is read before any is applied, so a change the client got wrong leaves the
    // text as it was; then they are applied in one pass.
    std::vector<TextChange> changes;
    for (const Json& change : params.at("contentChanges")) {
        TextChange c{std::nullopt, change.at("text").get_ref<const std::string&>()};
        if (change.contains("range")) {
            const Json& range = change["range"];
            c.range = std::pair{PositionOfJson(range.at("start")), PositionOfJson(range.at("end"))};
        }
        changes.push_back(c);
    }
    document.analysis.reset();  // its words point into the text about to change
    document.dirty = true;
    document.text.Apply(changes);
    if (params.at("textDocument").contains("version"))
        document.version = IntOf(params["textDocument"]["version"]);
    Invalidate(document.fileName);
}

void Server::Invalidate(const std::string& path)
{
    // The sources that include the file are assembled again with its new text.
    for (auto& [uri, other] : m_documents)
        if (other->analysis && other->fileName != path &&
            std::find(other->analysis->result.files.begin(), other->analysis->result.files.end(), path) !=
                other->analysis->result.files.end()) {
            other->analysis.reset();
            other->dirty = true;
        }
}

void Server::DidClose(const Json&, const Json& params)
{
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    const auto it = m_documents.find(uri);
    if (it == m_documents.end())
        return;
    const std::string path = it->second->fileName;
    m_documents.erase(it);
    Invalidate(path);
    // What the closed document's assembly showed goes with it.
    std::vector<std::string> touched;
    for (auto& [target, byOwner] : m_shown)
        if (byOwner.erase(uri))
            touched.push_back(target);
    for (const std::string& target : touched)
        PublishFor(target);
}

Server::OpenDocument& Server::DocumentOf(const Json& params)
{
    const std::string& uri = params.at("textDocument").at("uri").get_ref<const std::string&>();
    const auto it = m_documents.find(uri);
    if (it == m_documents.end())
        throw std::invalid_argument("the document " + uri + " is not open");
    return *it->second;
}

Server::Analysis& Server::AnalysisOf(OpenDocument& document)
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
    for (const Diagnostic& d : analysis->result.diagnostics) {
        const auto file = indexOf.find(d.file);
        SourcePosition at{file == indexOf.end() ? 0 : file->second, d.line, d.column, d.length};
        Json location = analysis->Location(at);
        // The notes (how to mend it, the line that caused it) follow the message on lines of their
        // own, as every client shows them; a warning's name is its code.
        std::string message = d.message;
        for (const DiagnosticNote& note : d.notes)
            message += "\n" +
                       (note.file != d.file   ? note.file + ':' + std::to_string(note.line) + ": "
                        : note.line != d.line ? "line " + std::to_string(note.line) + ": "
                                              : std::string()) +
                       note.message;
        Json published = {{"range", location["range"]},
                          {"severity", d.severity == Severity::Warning ? kSeverityWarning : kSeverityError},
                          {"source", "zolt-asm"},
                          {"message", message}};
        if (!d.option.empty())
            published["code"] = d.option;
        analysis->diagnostics[location["uri"].get<std::string>()].push_back(std::move(published));
    }
    document.analysis = std::move(analysis);
    return *document.analysis;
}

void Server::Publish(OpenDocument& document)
{
    Analysis& analysis = AnalysisOf(document);
    document.dirty = false;
    std::set<std::string> targets{document.uri};
    for (auto& [target, byOwner] : m_shown)
        if (byOwner.count(document.uri))
            targets.insert(target);
    for (const auto& [target, list] : analysis.diagnostics)
        targets.insert(target);
    for (const std::string& target : targets) {
        const auto found = analysis.diagnostics.find(target);
        if (found == analysis.diagnostics.end())
            m_shown[target].erase(document.uri);
        else
            m_shown[target][document.uri] = found->second;
        PublishFor(target);
    }
}

void Server::PublishFor(const std::string& uri)
{
    Json all = Json::array();
    std::set<std::string> seen;  // a fault in a file that two open sources include, shown once
    for (const auto& [owner, list] : m_shown[uri])
        for (const Json& d : list)
            if (seen.insert(JsonText(d)).second)
                all.push_back(d);
    Json params = {{"uri", uri}, {"diagnostics", all}};
    if (const auto open = m_documents.find(uri); open != m_documents.end())
        params["version"] = open->second->version;
    if (m_shown[uri].empty())
        m_shown.erase(uri);
    Notify("textDocument/publishDiagnostics", params);
}

Json Server::RangeOf(const OpenDocument& document, const Word& word) const
{
    return RangeJson(word.line, document.text.CharacterOf(word.line, word.begin),
                     document.text.CharacterOf(word.line, word.end));
}

// ---- features

namespace {

// "defined on line 4", and the file when it is not the document itself.
std::string WhereDefined(const AssembleResult& result, const SymbolEntry& s, int self)
{
    std::string where = "defined on line " + std::to_string(s.definition.line);
    if (s.definition.file != self && s.definition.file < int(result.files.size()))
        where += " of " + result.files[std::size_t(s.definition.file)];
    return where;
}

std::string SymbolHover(const AssembleResult& result, const SymbolEntry& s, int self)
{
    const std::string name = "**" + s.name + "**";
    switch (s.kind) {
    case SymbolKind::Predefined:
        for (const PredefinedName& p : kPredefinedNames)
            if (s.name == p.name)
                return name + " = `" + Hex4(p.value) + "`: " + std::string(p.meaning) + " (predefined)";
        return name + " = `" + Hex4(s.value) + "` (predefined)";
    case SymbolKind::Label:
    case SymbolKind::CheapLocal: {
        std::string text = name + (s.kind == SymbolKind::Label ? ": label" : ": cheap local label");
        if (s.known)
            text += " at `" + Hex4(s.value) + "`";
        if (s.kind == SymbolKind::CheapLocal && s.scope >= 0 && s.scope < int(result.symbols.size()))
            text += " in the scope of `" + result.symbols[std::size_t(s.scope)].name + "`";
        return text + ", " + WhereDefined(result, s, self);
    }
    case SymbolKind::Constant:
        return name + (s.known ? " = " + NumberHover(s.value) : std::string(" has no value yet")) + ", constant " +
               WhereDefined(result, s, self);
    }
    return name;
}

// The definition first, then every use.
std::vector<SourcePosition> PlacesOf(const SymbolEntry& s)
{
    std::vector<SourcePosition> places{s.definition};
    places.insert(places.end(), s.references.begin(), s.references.end());
    return places;
}

}  // namespace

// The document, its analysis, and the line and byte column of the request's position.
struct Server::Request {
    OpenDocument& document;
    Analysis& analysis;
    Position position;
    int line;
    std::size_t byte;
};

Server::Request Server::RequestAt(const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    Analysis& analysis = AnalysisOf(document);
    const Position position = PositionOfJson(params.at("position"));
    const std::size_t offset = document.text.OffsetOf(position);
    const Position at = document.text.PositionOf(offset);
    return {document, analysis, position, at.line, offset - document.text.OffsetOf({at.line, 0})};
}

void Server::Hover(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    const std::optional<Word> word = WordAt(r.document.text.Line(r.line), r.line, r.byte);
    if (!word) {
        Reply(id, nullptr);
        return;
    }
    std::optional<std::string> text;
    switch (word->kind) {
    case WordKind::Mnemonic: text = MnemonicHover(word->text); break;
    case WordKind::Directive:
        if (const Directive* directive = FindDirective(word->text))
            text = "**" + LowerCase(word->text) + "**: " + std::string(directive->meaning);
        break;
    case WordKind::Number:
        if (const std::optional<std::int64_t> value = ParseNumber(word->text))
            text = NumberHover(*value);
        break;
    case WordKind::Register: break;
    case WordKind::Label:
    case WordKind::Constant:
    case WordKind::Name:
        if (const SymbolEntry* s = r.analysis.SymbolAt(r.line, word->begin))
            text = SymbolHover(r.analysis.result, *s, r.analysis.self);
        else
            text = "**" + std::string(word->text) + "** is not defined";
        break;
    }
    if (!text) {
        Reply(id, nullptr);
        return;
    }
    Reply(id, {{"contents", {{"kind", "markdown"}, {"value", *text}}}, {"range", RangeOf(r.document, *word)}});
}

void Server::Completion(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    const std::string_view line = r.document.text.Line(r.line);
    // Nothing to offer inside a comment or a string: the scanner says where they are.
    for (const Token& t : ScanLine(line))
        if ((t.kind == TokenKind::Comment && std::size_t(t.column - 1) < r.byte) ||
            (t.kind == TokenKind::String && std::size_t(t.column - 1) < r.byte &&
             (r.byte < std::size_t(t.column - 1 + t.length) || t.length < 2 || t.text.back() != '"'))) {
            Reply(id, NoCompletions());
            return;
        }
    // The word being typed: letters back from the cursor, with a leading '.' or '@'.
    std::size_t start = r.byte;
    while (start > 0 && IsNameChar(line[start - 1]))
        --start;
    if (start > 0 && (line[start - 1] == '.' || line[start - 1] == '@'))
        --start;
    const std::string_view prefix = line.substr(start, r.byte - start);
    const Json editRange =
        RangeJson(r.line, r.document.text.CharacterOf(r.line, start), r.document.text.CharacterOf(r.line, r.byte));
    const bool lowerCase = std::any_of(prefix.begin(), prefix.end(), [](char c) { return c >= 'a' && c <= 'z'; });

    Json items = Json::array();
    auto add = [&](const std::string& label, int kind, const std::string& detail, const std::string& documentation) {
        if (!StartsWithNoCase(label, prefix))
            return;
        Json item = {{"label", label},
                     {"kind", kind},
                     {"detail", detail},
                     {"textEdit", {{"range", editRange}, {"newText", label}}}};
        if (!documentation.empty())
            item["documentation"] = {{"kind", "markdown"}, {"value", documentation}};
        items.push_back(std::move(item));
    };
    if (!AtOperand(line, start)) {
        for (const MnemonicHelp& help : AllMnemonicHelp())
            add(lowerCase ? LowerCase(help.mnemonic) : std::string(help.mnemonic), kCompletionKeyword,
                std::string(help.meaning), MnemonicHover(help.mnemonic).value_or(""));
        // Every name of every directive, aliases too: a student types the one they know.
        for (const Directive& d : AllDirectives())
            for (const std::string_view name : d.names)
                add(std::string(name), kCompletionKeyword, std::string(d.meaning), "");
    } else {
        const int scope = r.analysis.ScopeAt(r.line);
        for (const SymbolEntry& s : r.analysis.result.symbols) {
            if (s.kind == SymbolKind::CheapLocal && s.scope != scope)
                continue;
            const bool label = s.kind == SymbolKind::Label || s.kind == SymbolKind::CheapLocal;
            const std::string value = s.known ? Hex4(s.value) : "?";
            add(s.name, label ? kCompletionFunction : kCompletionConstant, label ? "label " + value : "= " + value, "");
        }
    }
    Reply(id, {{"isIncomplete", false}, {"items", items}});
}

void Server::GotoDefinition(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    const SymbolEntry* s = r.analysis.SymbolAt(r.line, r.byte);
    if (!s || s->kind == SymbolKind::Predefined) {
        Reply(id, nullptr);
        return;
    }
    Reply(id, r.analysis.Location(s->definition));
}

void Server::References(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    const SymbolEntry* s = r.analysis.SymbolAt(r.line, r.byte);
    if (!s) {
        Reply(id, nullptr);
        return;
    }
    const bool withDeclaration = params.value("context", Json::object()).value("includeDeclaration", true);
    Json locations = Json::array();
    if (withDeclaration && s->kind != SymbolKind::Predefined)
        locations.push_back(r.analysis.Location(s->definition));
    for (const SourcePosition& use : s->references)
        locations.push_back(r.analysis.Location(use));
    Reply(id, locations);
}

void Server::PrepareRename(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    SourcePosition where;
    const SymbolEntry* s = r.analysis.SymbolAt(r.line, r.byte, &where);
    if (!s || s->kind == SymbolKind::Predefined) {
        Reply(id, nullptr);
        return;
    }
    Reply(id, {{"range", r.analysis.Location(where)["range"]}, {"placeholder", s->name}});
}

void Server::Rename(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    const SymbolEntry* s = r.analysis.SymbolAt(r.line, r.byte);
    if (!s || s->kind == SymbolKind::Predefined) {
        ReplyError(id, kRequestFailed,
                   s ? "'" + s->name + "' is predefined and cannot be renamed"
                     : "there is no label or constant here to rename");
        return;
    }
    const std::string newName = params.at("newName").get<std::string>();
    const bool local = s->kind == SymbolKind::CheapLocal;
    const std::string_view bare = local && !newName.empty() && newName[0] == '@' ? std::string_view(newName).substr(1)
                                                                                 : std::string_view(newName);
    const bool wellFormed = !bare.empty() && IsNameStart(bare[0]) &&
                            std::all_of(bare.begin(), bare.end(), IsNameChar) && (newName[0] == '@') == local;
    if (!wellFormed) {
        ReplyError(id, kRequestFailed,
                   local ? "a cheap local label is written @name: an '@', a letter or '_', then letters, digits or '_'"
                         : "a label or constant is a letter or '_', then letters, digits or '_'");
        return;
    }
    if (newName.size() == 1 && std::string_view("AXYaxy").find(newName[0]) != std::string_view::npos) {
        ReplyError(id, kRequestFailed, "'" + newName + "' is a register name and cannot be a label");
        return;
    }
    for (const SymbolEntry& other : r.analysis.result.symbols)
        if (&other != s && other.name == newName && (!local || other.scope == s->scope)) {
            ReplyError(
                id, kRequestFailed,
                "'" + newName + "' is already " +
                    (other.kind == SymbolKind::Predefined ? std::string("predefined")
                                                          : WhereDefined(r.analysis.result, other, r.analysis.self)));
            return;
        }
    Json changes = Json::object();
    for (const SourcePosition& place : PlacesOf(*s)) {
        Json location = r.analysis.Location(place);
        changes[location["uri"].get<std::string>()].push_back({{"range", location["range"]}, {"newText", newName}});
    }
    Reply(id, {{"changes", changes}});
}

void Server::DocumentSymbols(const Json& id, const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    const Analysis& analysis = AnalysisOf(document);
    const auto& symbols = analysis.result.symbols;
    // The lines of the ordinary labels of this file: each label's scope ends before the next.
    std::vector<int> labelLines;
    for (const SymbolEntry& s : symbols)
        if (s.kind == SymbolKind::Label && s.definition.file == analysis.self)
            labelLines.push_back(s.definition.line - 1);
    std::sort(labelLines.begin(), labelLines.end());

    Json outline = Json::array();
    std::map<int, std::size_t> placed;  // symbol index of a label: its index in outline
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const SymbolEntry& s = symbols[i];
        if (s.kind == SymbolKind::Predefined || s.definition.file != analysis.self)
            continue;
        const int line = s.definition.line - 1;
        int last = line;
        if (s.kind == SymbolKind::Label) {
            const auto next = std::upper_bound(labelLines.begin(), labelLines.end(), line);
            last = next == labelLines.end() ? document.text.lineCount() - 1 : std::max(*next - 1, line);
        }
        const bool label = s.kind != SymbolKind::Constant;
        Json symbol = {
            {"name", s.name},
            {"kind", s.kind == SymbolKind::Label ? kSymbolFunction
                     : label                     ? kSymbolKey
                                                 : kSymbolConstant},
            {"range",
             {{"start", {{"line", line}, {"character", 0}}},
              {"end",
               {{"line", last}, {"character", document.text.CharacterOf(last, document.text.Line(last).size())}}}}},
            {"selectionRange", analysis.Location(s.definition)["range"]}};
        if (s.known)
            symbol["detail"] = label ? Hex4(s.value) : "= " + Hex4(s.value);
        const auto parent = placed.find(s.scope);
        if (s.kind == SymbolKind::CheapLocal && parent != placed.end()) {
            outline[parent->second]["children"].push_back(std::move(symbol));
            continue;
        }
        if (s.kind == SymbolKind::Label)
            placed[int(i)] = outline.size();
        outline.push_back(std::move(symbol));
    }
    Reply(id, outline);
}

}  // namespace zolt::lsp
