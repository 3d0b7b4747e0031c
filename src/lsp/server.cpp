#include "server.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <istream>
#include <ostream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "board_help.h"
#include "file_read.h"
#include "instruction_set.h"
#include "machine_state.h"
#include "message_stream.h"
#include "uri.h"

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
constexpr int kSeverityError = 1;
constexpr int kCompletionFunction = 3, kCompletionKeyword = 14, kCompletionConstant = 21;
constexpr int kSymbolFunction = 12, kSymbolConstant = 14, kSymbolKey = 20;

// The directives of the assembler, for completion and hover.
struct DirectiveHelp {
    std::string_view name;
    std::string_view meaning;
};
constexpr DirectiveHelp kDirectives[] = {
    {".org", "set the address of what follows: `.org $0200` (also `*= $0200`)"},
    {".byte", "bytes, or the characters of a string: `.byte $01, 'A', \"text\"`"},
    {".word", "16-bit words, low byte first: `.word $1234, label`"},
};

// The names the assembler knows before the source defines any.
struct PredefinedName {
    std::string_view name;
    std::int64_t value;
    std::string_view meaning;
};
constexpr PredefinedName kPredefined[] = {{"PORT_A", PORT_A, "the port A register, whose bits light the lamps"}};

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return prefix.size() <= text.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Hex4(std::int64_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "$";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
    return out;
}

// An integer of the client's JSON, clamped into int (a position far past the text means its end).
int IntOf(const Json& value)
{
    if (value.is_number_integer()) {
        const std::int64_t v = value.is_number_unsigned() ? std::int64_t(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT32_MAX))
                                                          : value.get<std::int64_t>();
        return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    }
    throw Json::type_error::create(302, "expected an integer", &value);
}

Position PositionOfJson(const Json& position)
{
    return {IntOf(position.at("line")), IntOf(position.at("character"))};
}

// The byte column just past the token that starts at byte column `at` of a line: a name or
// directive, a number, a string or character, an operator with its operand (#$10); one character
// for anything else. The assembler reports where a fault starts; the editor underlines this much.
std::size_t TokenEnd(std::string_view line, std::size_t at)
{
    if (at >= line.size())
        return line.size();
    std::size_t i = at;
    while (i < line.size() && (line[i] == '#' || line[i] == '<' || line[i] == '>'))
        ++i;
    if (i == line.size())
        return i;
    const char c = line[i];
    if (c == '"') {
        const std::size_t close = line.find('"', i + 1);
        return close == std::string_view::npos ? line.size() : close + 1;
    }
    if (c == '\'')
        return i + 3 <= line.size() && line[i + 2] == '\'' ? i + 3 : i + 1;
    if (IsIdentChar(c) || ((c == '.' || c == '@' || c == '$' || c == '%' || c == '*') && i + 1 <= line.size())) {
        std::size_t end = i + 1;
        while (end < line.size() && IsIdentChar(line[end]))
            ++end;
        return end;
    }
    return i + 1;
}

// JSON as text. A document's bytes that are not UTF-8 reach answers and the assembler's messages
// (which quote the source); they are written as U+FFFD instead of failing the whole answer.
std::string Text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json NoCompletions() { return {{"isIncomplete", false}, {"items", Json::array()}}; }

Json RangeJson(int line, int from, int to)
{
    return {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}};
}

}  // namespace

// What one assembly of an open document gave: its bytes and lines, its words, and its
// diagnostics by the URI of the file they are in.
struct Server::Analysis {
    explicit Analysis(const TextDocument& text) : index(text) {}
    AssembleResult result;
    SourceIndex index;
    std::map<std::string, std::vector<Json>> diagnostics;
};

Server::Server(std::ostream& out) : m_out(out) {}
Server::~Server() = default;

int Server::Run(std::istream& in)
{
    MessageReader reader(in);
    std::vector<Json> batch;
    bool ended = false;
    while (!ended && !m_exited && !m_outputFailed) {
        // Everything that has already arrived is one batch; the first read may wait.
        batch.clear();
        do {
            Frame frame = reader.Next();
            switch (frame.status) {
            case FrameStatus::EndOfInput: ended = true; break;
            case FrameStatus::Message: {
                Json message = Json::parse(frame.body, nullptr, false);
                if (message.is_discarded())
                    ReplyError(nullptr, kParseError, "the message is not valid JSON");
                else
                    batch.push_back(std::move(message));
                break;
            }
            case FrameStatus::TooLarge: ReplyError(nullptr, kInvalidRequest, frame.problem); break;
            case FrameStatus::BadHeader: ReplyError(nullptr, kParseError, "bad message header: " + frame.problem); break;
            }
        } while (!ended && batch.size() < 1000 && reader.Ready());
        HandleBatch(batch);
    }
    return exitStatus();
}

void Server::Receive(const std::string& body)
{
    Json message = Json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        ReplyError(nullptr, kParseError, "the message is not valid JSON");
        return;
    }
    std::vector<Json> batch{std::move(message)};
    HandleBatch(batch);
}

void Server::HandleBatch(std::vector<Json>& batch)
{
    // A cancellation reaches the requests before it in its batch, which have not been answered yet.
    m_cancelled.clear();
    for (const Json& message : batch)
        if (message.is_object() && message.value("method", Json()) == "$/cancelRequest" &&
            message.contains("params") && message["params"].is_object() && message["params"].contains("id"))
            m_cancelled.insert(Text(message["params"]["id"]));
    for (const Json& message : batch) {
        if (m_exited)
            return;
        // Changes are assembled once, at their last version before the next request, so the
        // answers and the diagnostics a client sees follow the order of its messages.
        if (message.is_object() && message.contains("id") && message.contains("method"))
            Flush();
        Dispatch(message);
    }
    m_cancelled.clear();
    Flush();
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
    if (request && m_cancelled.count(Text(id))) {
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

void Server::Send(const Json& message)
{
    if (m_outputFailed)
        return;
    const std::string body = Text(message);
    if (!WriteMessage(m_out, body))
        m_outputFailed = true;
}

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
    m_documents[uri] = std::move(document);
}

void Server::DidChange(const Json&, const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    document.analysis.reset();  // its words point into the text about to change
    document.dirty = true;
    for (const Json& change : params.at("contentChanges")) {
        if (change.contains("range")) {
            const Json& range = change["range"];
            document.text.Replace(PositionOfJson(range.at("start")), PositionOfJson(range.at("end")),
                                  change.at("text").get_ref<const std::string&>());
        } else {
            document.text.SetText(change.at("text").get<std::string>());
        }
    }
    if (params.at("textDocument").contains("version"))
        document.version = IntOf(params["textDocument"]["version"]);
}

void Server::DidClose(const Json&, const Json& params)
{
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    const auto it = m_documents.find(uri);
    if (it == m_documents.end())
        return;
    m_documents.erase(it);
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
    auto analysis = std::make_unique<Analysis>(document.text);
    analysis->result = Assemble(document.text.text(), document.fileName);
    // Lines of files other than the document, for the extent of a fault found in them.
    std::map<std::string, TextDocument> others;
    for (const Diagnostic& d : analysis->result.diagnostics) {
        const TextDocument* text = &document.text;
        std::string uri = document.uri;
        if (d.file != document.fileName) {
            const auto open = std::find_if(m_documents.begin(), m_documents.end(),
                                           [&](const auto& entry) { return entry.second->fileName == d.file; });
            if (open != m_documents.end()) {
                uri = open->second->uri;
                text = &open->second->text;
            } else {
                uri = UriOfPath(d.file);
                auto [it, inserted] = others.try_emplace(d.file);
                if (inserted)
                    it->second.SetText(ReadTextFile(d.file, Accept::RegularFile).text);
                text = &it->second;
            }
        }
        const int line = std::max(d.line - 1, 0);
        const std::string_view lineText = text->Line(line);
        const std::size_t from = std::min<std::size_t>(std::size_t(std::max(d.column - 1, 0)), lineText.size());
        const std::size_t to = TokenEnd(lineText, from);
        analysis->diagnostics[uri].push_back({{"range", RangeJson(line, text->CharacterOf(line, from), text->CharacterOf(line, to))},
                                              {"severity", kSeverityError},
                                              {"source", "zolt-asm"},
                                              {"message", d.message}});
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
            if (seen.insert(Text(d)).second)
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

void Server::Hover(const Json& id, const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    Analysis& analysis = AnalysisOf(document);
    const Position position = PositionOfJson(params.at("position"));
    const std::size_t offset = document.text.OffsetOf(position);
    const Position at = document.text.PositionOf(offset);
    const std::size_t byte = offset - document.text.OffsetOf({at.line, 0});
    const std::optional<Word> word = analysis.index.WordAt(at.line, byte);
    if (!word) {
        Reply(id, nullptr);
        return;
    }
    std::optional<std::string> text;
    switch (word->kind) {
    case WordKind::Mnemonic: text = MnemonicHover(word->text); break;
    case WordKind::Directive:
        for (const DirectiveHelp& d : kDirectives)
            if (Lower(word->text) == d.name)
                text = "**" + std::string(d.name) + "**: " + std::string(d.meaning);
        break;
    case WordKind::Number:
        if (const std::optional<std::int64_t> value = ParseNumber(word->text))
            text = NumberHover(*value);
        break;
    case WordKind::Register: break;
    case WordKind::Label:
    case WordKind::Constant:
    case WordKind::Name: {
        const Definition* definition = analysis.index.DefinitionOf(*word);
        if (!definition) {
            for (const PredefinedName& p : kPredefined)
                if (word->text == p.name)
                    text = "**" + std::string(p.name) + "** = `" + Hex4(p.value) + "`: " + std::string(p.meaning) +
                           " (predefined)";
            if (!text)
                text = "**" + std::string(word->text) + "** is not defined";
            break;
        }
        const int line = definition->word.line;
        const std::string where = "defined on line " + std::to_string(line + 1);
        if (definition->word.kind == WordKind::Label) {
            const SourceLine* source = line < int(analysis.result.lines.size()) ? &analysis.result.lines[std::size_t(line)] : nullptr;
            text = "**" + std::string(definition->word.text) + "**: label";
            if (source && source->hasAddress)
                text = *text + " at `" + Hex4(source->address) + "`";
            text = *text + ", " + where;
        } else {
            text = "**" + std::string(definition->word.text) + "** = `" + std::string(definition->valueText) + "`";
            if (const std::optional<std::int64_t> value = ParseNumber(definition->valueText))
                text = *text + " (" + NumberHover(*value) + ")";
            text = *text + ", constant " + where;
        }
        break;
    }
    }
    if (!text) {
        Reply(id, nullptr);
        return;
    }
    Reply(id, {{"contents", {{"kind", "markdown"}, {"value", *text}}}, {"range", RangeOf(document, *word)}});
}

void Server::Completion(const Json& id, const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    Analysis& analysis = AnalysisOf(document);
    const Position position = PositionOfJson(params.at("position"));
    const std::size_t offset = document.text.OffsetOf(position);
    const Position at = document.text.PositionOf(offset);
    const std::string_view line = document.text.Line(at.line);
    const std::size_t cursor = offset - document.text.OffsetOf({at.line, 0});

    // Nothing to offer inside a comment or a string.
    const std::string_view before = line.substr(0, cursor);
    bool inString = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == '"')
            inString = !inString;
        else if (before[i] == '\'' && i + 2 < line.size() && line[i + 2] == '\'')
            i += 2;
        else if (before[i] == ';' && !inString) {
            Reply(id, NoCompletions());
            return;
        }
    }
    if (inString) {
        Reply(id, NoCompletions());
        return;
    }
    // The word being typed: letters back from the cursor, with a leading '.' or '@'.
    std::size_t start = cursor;
    while (start > 0 && IsIdentChar(line[start - 1]))
        --start;
    if (start > 0 && (line[start - 1] == '.' || line[start - 1] == '@'))
        --start;
    const std::string_view prefix = line.substr(start, cursor - start);
    const Json editRange = RangeJson(at.line, document.text.CharacterOf(at.line, start), position.character);
    const bool lowerCase = std::any_of(prefix.begin(), prefix.end(), [](char c) { return c >= 'a' && c <= 'z'; });

    Json items = Json::array();
    auto add = [&](const std::string& label, int kind, const std::string& detail, const std::string& documentation) {
        if (!StartsWithNoCase(label, prefix))
            return;
        Json item = {{"label", label}, {"kind", kind}, {"detail", detail}, {"textEdit", {{"range", editRange}, {"newText", label}}}};
        if (!documentation.empty())
            item["documentation"] = {{"kind", "markdown"}, {"value", documentation}};
        items.push_back(std::move(item));
    };
    if (!AtOperand(line, start)) {
        for (const MnemonicHelp& help : AllMnemonicHelp())
            add(lowerCase ? Lower(help.mnemonic) : std::string(help.mnemonic), kCompletionKeyword,
                std::string(help.meaning), MnemonicHover(help.mnemonic).value_or(""));
        for (const DirectiveHelp& d : kDirectives)
            add(std::string(d.name), kCompletionKeyword, std::string(d.meaning), "");
    } else {
        const int scope = analysis.index.ScopeAt(at.line);
        for (const Definition& d : analysis.index.definitions()) {
            if (d.word.local() && d.scope != scope)
                continue;
            std::string detail;
            if (d.word.kind == WordKind::Label) {
                const auto& lines = analysis.result.lines;
                if (d.word.line < int(lines.size()) && lines[std::size_t(d.word.line)].hasAddress)
                    detail = "label " + Hex4(lines[std::size_t(d.word.line)].address);
                else
                    detail = "label";
            } else {
                detail = "= " + std::string(d.valueText);
            }
            add(std::string(d.word.text), d.word.kind == WordKind::Label ? kCompletionFunction : kCompletionConstant,
                detail, "");
        }
        for (const PredefinedName& p : kPredefined)
            add(std::string(p.name), kCompletionConstant, "= " + Hex4(p.value), std::string(p.meaning));
    }
    Reply(id, {{"isIncomplete", false}, {"items", items}});
}

void Server::GotoDefinition(const Json& id, const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    Analysis& analysis = AnalysisOf(document);
    const std::size_t offset = document.text.OffsetOf(PositionOfJson(params.at("position")));
    const Position at = document.text.PositionOf(offset);
    const std::optional<Word> word = analysis.index.WordAt(at.line, offset - document.text.OffsetOf({at.line, 0}));
    const Definition* definition = word ? analysis.index.DefinitionOf(*word) : nullptr;
    if (!definition) {
        Reply(id, nullptr);
        return;
    }
    Reply(id, {{"uri", document.uri}, {"range", RangeOf(document, definition->word)}});
}

void Server::References(const Json& id, const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    Analysis& analysis = AnalysisOf(document);
    const std::size_t offset = document.text.OffsetOf(PositionOfJson(params.at("position")));
    const Position at = document.text.PositionOf(offset);
    const std::optional<Word> word = analysis.index.WordAt(at.line, offset - document.text.OffsetOf({at.line, 0}));
    const Definition* definition = word ? analysis.index.DefinitionOf(*word) : nullptr;
    if (!definition) {
        Reply(id, nullptr);
        return;
    }
    const bool withDeclaration = params.value("context", Json::object()).value("includeDeclaration", true);
    Json locations = Json::array();
    for (const Word& use : analysis.index.UsesOf(*definition))
        if (withDeclaration || use.kind == WordKind::Name)
            locations.push_back({{"uri", document.uri}, {"range", RangeOf(document, use)}});
    Reply(id, locations);
}

void Server::PrepareRename(const Json& id, const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    Analysis& analysis = AnalysisOf(document);
    const std::size_t offset = document.text.OffsetOf(PositionOfJson(params.at("position")));
    const Position at = document.text.PositionOf(offset);
    const std::optional<Word> word = analysis.index.WordAt(at.line, offset - document.text.OffsetOf({at.line, 0}));
    if (!word || !analysis.index.DefinitionOf(*word)) {
        Reply(id, nullptr);
        return;
    }
    Reply(id, {{"range", RangeOf(document, *word)}, {"placeholder", std::string(word->text)}});
}

void Server::Rename(const Json& id, const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    Analysis& analysis = AnalysisOf(document);
    const std::size_t offset = document.text.OffsetOf(PositionOfJson(params.at("position")));
    const Position at = document.text.PositionOf(offset);
    const std::optional<Word> word = analysis.index.WordAt(at.line, offset - document.text.OffsetOf({at.line, 0}));
    const Definition* definition = word ? analysis.index.DefinitionOf(*word) : nullptr;
    if (!definition) {
        ReplyError(id, kRequestFailed, "there is no label or constant here to rename");
        return;
    }
    const std::string newName = params.at("newName").get<std::string>();
    const bool local = definition->word.local();
    const std::string_view bare = local && !newName.empty() && newName[0] == '@' ? std::string_view(newName).substr(1)
                                                                                  : std::string_view(newName);
    const bool wellFormed = !bare.empty() && IsIdentStart(bare[0]) &&
                            std::all_of(bare.begin(), bare.end(), IsIdentChar) && (newName[0] == '@') == local;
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
    Word probe = definition->word;
    probe.text = newName;
    if (const Definition* clash = analysis.index.DefinitionOf(probe); clash && clash != definition) {
        ReplyError(id, kRequestFailed, "'" + newName + "' is already defined on line " + std::to_string(clash->word.line + 1));
        return;
    }
    Json edits = Json::array();
    for (const Word& use : analysis.index.UsesOf(*definition))
        edits.push_back({{"range", RangeOf(document, use)}, {"newText", newName}});
    Reply(id, {{"changes", {{document.uri, edits}}}});
}

void Server::DocumentSymbols(const Json& id, const Json& params)
{
    OpenDocument& document = DocumentOf(params);
    Analysis& analysis = AnalysisOf(document);
    const auto& lines = analysis.result.lines;
    Json symbols = Json::array();
    auto symbolOf = [&](const Definition& d, int lastLine) {
        const bool label = d.word.kind == WordKind::Label;
        std::string detail;
        if (label && d.word.line < int(lines.size()) && lines[std::size_t(d.word.line)].hasAddress)
            detail = Hex4(lines[std::size_t(d.word.line)].address);
        else if (!label)
            detail = "= " + std::string(d.valueText);
        const int endCharacter = document.text.CharacterOf(lastLine, document.text.Line(lastLine).size());
        Json symbol = {{"name", std::string(d.word.text)},
                       {"kind", label ? (d.word.local() ? kSymbolKey : kSymbolFunction) : kSymbolConstant},
                       {"range", {{"start", {{"line", d.word.line}, {"character", 0}}},
                                  {"end", {{"line", lastLine}, {"character", endCharacter}}}}},
                       {"selectionRange", RangeOf(document, d.word)}};
        if (!detail.empty())
            symbol["detail"] = detail;
        return symbol;
    };
    const auto& all = analysis.index.definitions();
    // An ordinary label spans its scope, down to the next ordinary label, and holds its locals.
    std::optional<std::size_t> scope;  // the index in symbols of the label whose scope this is
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Definition& d = all[i];
        if (d.word.kind == WordKind::Label && !d.word.local()) {
            int last = document.text.lineCount() - 1;
            for (std::size_t k = i + 1; k < all.size(); ++k)
                if (all[k].word.kind == WordKind::Label && !all[k].word.local() && all[k].word.line > d.word.line) {
                    last = all[k].word.line - 1;
                    break;
                }
            symbols.push_back(symbolOf(d, std::max(last, d.word.line)));
            scope = symbols.size() - 1;
        } else if (d.word.local() && scope && d.scope == symbols[*scope]["selectionRange"]["start"]["line"].get<int>()) {
            symbols[*scope]["children"].push_back(symbolOf(d, d.word.line));
        } else {
            symbols.push_back(symbolOf(d, d.word.line));
        }
    }
    Reply(id, symbols);
}

}  // namespace zolt::lsp
