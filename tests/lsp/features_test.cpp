// What the server tells an editor about a source: the assembler's diagnostics at their tokens
// (in UTF-16 columns), kept current through full and incremental changes; hover, completion,
// definition, references, rename and document symbols over a small program with two scopes of
// cheap local labels.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "answers.h"
#include "assembler.h"
#include "board_help.h"
#include "directives.h"
#include "instruction_set.h"
#include "lsp_client.h"
#include "text_document.h"
#include "workspace.h"

namespace zolt::lsp::test {
namespace {

// Most tests talk about this one URI, and Session::Open, Change and the rename and symbol queries
// default to or repeat it.
const std::string kUri = "file:///work/prog.s";

// A server driven one message at a time, as a client's messages arrive one by one.
class Session {
public:
    // The initialize request takes id 1, while Ask numbers its requests from 101 because m_lastId
    // starts at 100, so no answer to a later question can be mistaken for the initialize answer
    // that stays in m_received.
    Session() { Send(Request(1, "initialize")); }

    // Hands one serialized message to the server, decodes everything the server wrote to m_out in
    // reply, and appends it to m_received in the order it was written.
    void Send(const Json& message)
    {
        m_server.Receive(message.dump());
        for (Json& m : Decode(m_out.str()))
            m_received.push_back(std::move(m));
        // Emptying the stream after each Send keeps the next Decode from reading the same output
        // twice and duplicating messages.
        m_out.str({});
    }
    Json Ask(const std::string& method, Json params)
    {
        const int id = ++m_lastId;
        Send(Request(id, method, std::move(params)));
        // The answer must already be among the received messages when Receive returns, since
        // nothing is read afterwards; the scan covers the whole session, which works because each
        // id is used once.
        for (const Json& m : m_received)
            if (m.contains("id") && m["id"] == id)
                return m;
        // ADD_FAILURE marks the test failed without leaving it, so the caller continues with an
        // empty Json instead of a crash.
        ADD_FAILURE() << "no answer to " << method;
        return {};
    }
    // The diagnostics last published for the URI, or nullopt when none were.
    std::optional<Json> LastDiagnostics(const std::string& uri) const
    {
        // Scans newest first because the server publishes again after each change, and only the
        // latest publication describes the current text.
        for (auto m = m_received.rbegin(); m != m_received.rend(); ++m)
            if (m->value("method", "") == "textDocument/publishDiagnostics" && (*m)["params"]["uri"] == uri)
                return (*m)["params"];
        return std::nullopt;
    }
    void Open(const std::string& text, const std::string& uri = kUri)
    {
        Send(Notification("textDocument/didOpen", OpenParams(uri, text)));
    }

private:
    // m_out must be declared before m_server: members are built in declaration order and the
    // server is constructed with a reference to this stream.
    std::ostringstream m_out;
    Server m_server{m_out};
    // Every message the server sent during the session, never cleared, so LastDiagnostics can look
    // back through all of them.
    std::vector<Json> m_received;
    int m_lastId = 100;
};

// A didChange of the document with one change: an Edit, or {"text": ...} for the whole text.
Json Change(int version, const Json& change, const std::string& uri = kUri)
{
    // The version is whatever the caller passes; the tests count it up from 2 after an open so
    // each change is newer than the last.
    Json params = Json::object();
    params["textDocument"] = {{"uri", uri}, {"version", version}};
    params["contentChanges"] = Json::array({change});
    return Notification("textDocument/didChange", params);
}

// Start and end use LSP lines and UTF-16 characters; equal start and end inserts text, and empty
// text deletes the range.
Json Edit(int line, int character, int endLine, int endCharacter, const std::string& text)
{
    Json range = Json::object();
    range["start"] = {{"line", line}, {"character", character}};
    range["end"] = {{"line", endLine}, {"character", endCharacter}};
    return {{"range", range}, {"text", text}};
}

// ---- positions

TEST(TextDocument, TranslatesUtf16PositionsToBytesAndBack)
{
    // é is 2 bytes and 1 unit, € 3 bytes and 1 unit, 😀 4 bytes and 2 units (a surrogate pair).
    const TextDocument doc("ab\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\n");
    struct Case {
        Position position;
        std::size_t offset;
    };
    for (const Case& c : {Case{{0, 0}, 0}, Case{{0, 2}, 2}, Case{{0, 9}, 2}, Case{{1, 1}, 5}, Case{{1, 2}, 8},
                          Case{{1, 4}, 12}, Case{{1, 5}, 13}, Case{{2, 0}, 14}, Case{{7, 0}, 14}}) {
        SCOPED_TRACE(std::to_string(c.position.line) + ":" + std::to_string(c.position.character));
        EXPECT_EQ(doc.OffsetOf(c.position), c.offset);
    }
    EXPECT_EQ(doc.PositionOf(12), (Position{1, 4}));
    EXPECT_EQ(doc.OffsetOf({1, 3}), 8u) << "inside the surrogate pair stays before the character";
    EXPECT_EQ(Utf16Length("\xFF\xFE"), 2) << "bytes that are not UTF-8 count one unit each";
}

TEST(TextDocument, EndsLinesAtNewlineCarriageReturnOrBoth)
{
    // The text splits as "a" (\r\n), "bb" (\r), "ccc" (\n) and "" (\r\n), and the empty remainder
    // after the final break makes five lines.
    const TextDocument doc("a\r\nbb\rccc\n\r\n");
    EXPECT_EQ(doc.lineCount(), 5);
    EXPECT_EQ(doc.Line(0), "a");
    EXPECT_EQ(doc.Line(1), "bb");
    EXPECT_EQ(doc.Line(2), "ccc");
    EXPECT_EQ(doc.Line(3), "");
    EXPECT_EQ(doc.OffsetOf({1, 9}), 5u) << "past the line's end is its end, before the '\\r'";
    EXPECT_EQ(doc.PositionOf(6), (Position{2, 0}));
}

TEST(TextDocument, AppliesIncrementalChangesAcrossLines)
{
    TextDocument doc("one\ntwo\nthree\n");
    // The range runs from after the 'o' of "one" to after "th" of "three", so two line breaks
    // vanish and "oXree\n" remains.
    doc.Replace({0, 1}, {2, 2}, "X");
    EXPECT_EQ(doc.text(), "oXree\n");
    doc.Replace({1, 0}, {1, 0}, "four\n");
    EXPECT_EQ(doc.text(), "oXree\nfour\n");
    EXPECT_EQ(doc.Line(1), "four");
    EXPECT_EQ(doc.lineCount(), 3);
}

// ---- diagnostics

struct DiagnosticCase {
    const char* name;
    std::string source;
    int line;  // of the first diagnostic, from 0
    // From and to are the start and end character of the first diagnostic's range only; later
    // diagnostics are checked for message and line alone.
    int from;  // its range, in UTF-16 columns
    int to;
};

// GoogleTest calls this overload to print a parameter, so a failing case shows its short name.
void PrintTo(const DiagnosticCase& c, std::ostream* out) { *out << c.name; }  // not its bytes, in a test's name
class Diagnostics : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(Diagnostics, SayWhatTheAssemblerSaysOverTheOffendingToken)
{
    const DiagnosticCase& c = GetParam();
    Session session;
    session.Open(c.source);
    const std::optional<Json> published = session.LastDiagnostics(kUri);
    ASSERT_TRUE(published);
    // The server's list must match a direct run of the assembler on the same text, item for item,
    // so the server neither drops, adds nor rewords diagnostics.
    const AssembleResult expected = Assemble(c.source, "/work/prog.s");
    ASSERT_FALSE(expected.diagnostics.empty());
    const Json& list = (*published)["diagnostics"];
    ASSERT_EQ(list.size(), expected.diagnostics.size()) << list;
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]["message"], expected.diagnostics[i].message);
        // The assembler counts lines from 1 and LSP from 0, hence the minus one.
        EXPECT_EQ(list[i]["range"]["start"]["line"], expected.diagnostics[i].line - 1);
        // Severity 1 is the LSP value for an error.
        EXPECT_EQ(list[i]["severity"], 1);
    }
    EXPECT_EQ(list[0]["range"]["start"]["line"], c.line);
    EXPECT_EQ(list[0]["range"]["start"]["character"], c.from) << list[0];
    EXPECT_EQ(list[0]["range"]["end"]["character"], c.to) << list[0];
    EXPECT_EQ((*published)["version"], 1);
}

// In "  lda #$1FF" the range 7 to 11 covers exactly "$1FF"; in "  jmp nowhere ; far" it is 6 to
// 13, the name without the comment; and the CRLF case must give the same columns as the plain one,
// so the '\r' counts for nothing.
INSTANTIATE_TEST_SUITE_P(
    Sources, Diagnostics,
    ::testing::Values(
        DiagnosticCase{"ValueTooLargeForAByte", "  lda #$1FF\n", 0, 7, 11},
        DiagnosticCase{"UndefinedName", "start: nop\n  jmp nowhere ; far\n", 1, 6, 13},
        DiagnosticCase{"UnknownInstruction", "\n\n    frob $10\n", 2, 4, 8},
        // The string's characters take 9 bytes but 4 UTF-16 units: the value is at byte 21, unit 16.
        DiagnosticCase{"ColumnsInUtf16AfterWideCharacters", "  .byte \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\", $1FF\n", 0,
                       16, 20},
        DiagnosticCase{"CarriageReturnLineEnds", "  nop\r\n  lda #$1FF\r\n", 1, 7, 11}),
    [](const auto& info) { return info.param.name; });

TEST(Diagnostics, FollowEveryChangeAndAreClearedWhenFixed)
{
    Session session;
    session.Open("  lda #$1FF\n  nop\n");
    // The document opens with one error: $1FF does not fit in the immediate byte.
    ASSERT_EQ(session.LastDiagnostics(kUri)->at("diagnostics").size(), 1u);

    // Incremental: "$1FF" becomes "$1F".
    session.Send(Change(2, Edit(0, 10, 0, 11, "")));
    // The edit deleted the last 'F', leaving $1F, which fits, so an empty list is published rather
    // than nothing.
    EXPECT_TRUE(session.LastDiagnostics(kUri)->at("diagnostics").empty());
    // The publication carries the version of the change it was made for.
    EXPECT_EQ(session.LastDiagnostics(kUri)->at("version"), 2);

    // Full text: a new error on the second line.
    session.Send(Change(3, Json{{"text", "  nop\n  jmp away\n"}}));
    const Json list = session.LastDiagnostics(kUri)->at("diagnostics");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["range"]["start"]["line"], 1);

    session.Send(Notification("textDocument/didClose", {{"textDocument", {{"uri", kUri}}}}));
    EXPECT_TRUE(session.LastDiagnostics(kUri)->at("diagnostics").empty()) << "closing clears what it showed";
}

TEST(Diagnostics, AnEditStormEndsAtTheLastVersionsDiagnostics)
{
    // Many changes that arrive together, alternately breaking and mending a line, then one
    // that breaks it: what is shown at the end is the last text's error, with its version.
    std::vector<Json> messages{Request(1, "initialize"), Notification("textDocument/didOpen", OpenParams(kUri, "  lda #1\n"))};
    // The open is version 1, so the changes below run from 2 to 202.
    int version = 1;
    for (int i = 0; i < 200; ++i) {
        // Even turns break the line with $1FF and odd turns mend it; the last of the 200, turn
        // 199, mends it.
        const std::string digit = i % 2 ? "1" : "$1FF";
        messages.push_back(Change(++version, Json{{"text", "  lda #" + digit + "\n"}}));
    }
    messages.push_back(Change(++version, Json{{"text", "  lda #2\n  ldx #$100\n"}}));
    // Unlike Session, the whole batch goes in together, as the test's comment describes, so the
    // server sees the messages all at once.
    const Conversation c = Converse(Frames(messages));
    const std::vector<Json> published = c.Notifications("textDocument/publishDiagnostics");
    ASSERT_FALSE(published.empty());
    // Only the last publication is checked; the test asks nothing of the earlier ones.
    const Json& last = published.back();
    EXPECT_EQ(last["version"], version);
    ASSERT_EQ(last["diagnostics"].size(), 1u);
    EXPECT_EQ(last["diagnostics"][0]["range"]["start"]["line"], 1);
}

// ---- the features, over one program

// Lines from 0:
const std::string kProgram =
    "; counts down twice\n"    // 0
    "COUNT = 5\n"              // 1
    "        .org $0200\n"     // 2
    "start:  ldx #COUNT\n"     // 3
    "@loop:  dex\n"            // 4
    "        bne @loop\n"      // 5
    "        jsr wait\n"       // 6
    "        jmp start\n"      // 7
    "wait:   ldy #$10\n"       // 8
    "@loop:  dey\n"            // 9
    "        bne @loop\n"      // 10
    "        sta PORT_A\n"     // 11
    "        rts\n";           // 12

// Each test gets a fresh server with kProgram opened as version 1, so edits made by one test do
// not reach another.
class Features : public ::testing::Test {
protected:
    void SetUp() override { session.Open(kProgram); }
    Session session;
};

TEST_F(Features, HoverExplainsWhatIsUnderTheCursor)
{
    struct Case {
        int line, character;
        std::vector<std::string> says;
    };
    for (const Case& c : std::vector<Case>{
             {3, 9, {"`LDX #imm` — `A2 05` at `$0200`\n\n**LDX**: X := M", "Changes the flags N Z.", "`LDX #$nn` | immediate | $A2 | 2", "`LDX $nnnn,Y` | absolute,Y | $BE | 3"}},
             {5, 8, {"**BNE**: branch if Z = 0"}},
             {12, 9, {"**RTS**", "Changes no flag.", "| $60 | 1 |"}},
             {11, 9, {"`STA abs` — `8D 01 09` at `$0210`"}},
             {3, 15, {"**COUNT** = `$05` = `5` = `%0000 0101`", "defined on line 2"}},
             {7, 14, {"**start**: label at `$0200`, defined on line 4"}},
             {8, 14, {"`$10` = `16` = `%0001 0000`"}},
             {2, 14, {"`$0200` = `512` = `%0000 0010 0000 0000`"}},
             {11, 13, {"**PORT_A** = `$0901`"}},
             {2, 9, {"**.org**"}},
         }) {
        SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.character));
        const Json answer = session.Ask("textDocument/hover", At(kUri, c.line, c.character));
        ASSERT_TRUE(answer["result"].is_object()) << answer;
        const std::string text = answer["result"]["contents"]["value"];
        for (const std::string& part : c.says)
            EXPECT_NE(text.find(part), std::string::npos) << "missing «" << part << "» in:\n" << text;
    }
    EXPECT_TRUE(session.Ask("textDocument/hover", At(kUri, 0, 5))["result"].is_null()) << "a comment";
}

TEST(Hover, SaysWhichInstructionsTheBoardLacks)
{
    Session session;
    session.Open("  bit $10\n  stz $10\n  tsx\n  bbr3 $10\n");
    struct Case {
        int line;
        std::string says;
    };
    for (const Case& c : {Case{0, "**BIT** is a 6502 instruction that the ZOLT I board does not have."},
                          Case{1, "**STZ** is not a 6502 instruction"}, Case{2, "**TSX** is a 6502 instruction that"},
                          Case{3, "**BBR3** is not a 6502 instruction"}}) {
        // Column 3 falls inside each mnemonic, which starts at column 2.
        const Json answer = session.Ask("textDocument/hover", At(kUri, c.line, 3));
        ASSERT_TRUE(answer["result"].is_object()) << answer;
        EXPECT_NE(answer["result"]["contents"]["value"].get<std::string>().find(c.says), std::string::npos) << answer;
    }
}

// The hover on a word where an instruction stands says what the assembler's error on it says:
// every word of three letters, and the four-letter ones of the later processors.
TEST(Hover, OnAnyMnemonicAgreesWithTheAssemblersError)
{
    // 26³ = 17576 three-letter words, and below 4 × 10 = 40 four-letter ones, each assembled alone
    // on a line.
    std::vector<std::string> words;
    for (char a = 'A'; a <= 'Z'; ++a)
        for (char b = 'A'; b <= 'Z'; ++b)
            for (char c = 'A'; c <= 'Z'; ++c)
                words.push_back({a, b, c});
    for (const char* stem : {"BBR", "BBS", "RMB", "SMB"})
        for (char digit = '0'; digit <= '9'; ++digit)
            words.push_back(stem + std::string(1, digit));
    for (const std::string& word : words) {
        const AssembleResult result = Assemble("  " + word + "\n", "w.s");
        const std::optional<std::string> hover = MnemonicHover(word);
        // Only the first diagnostic decides which branch is taken; a clean assembly gives an empty
        // message and falls to the last branch.
        const std::string error = result.diagnostics.empty() ? "" : result.diagnostics[0].message;
        const auto says = [&](const std::string& part) { return hover && hover->find(part) != std::string::npos; };
        if (error.find("is not a 6502 instruction") != std::string::npos) {
            EXPECT_TRUE(says("** is not a 6502 instruction")) << word << ": " << error;
        } else if (error.find("the board has no " + word + " instruction") != std::string::npos) {
            EXPECT_TRUE(says("** is a 6502 instruction that the ZOLT I board does not have")) << word << ": " << error;
        } else if (error.find("unknown instruction") != std::string::npos) {
            EXPECT_FALSE(hover) << word << ": " << *hover;
        } else if (hover) {  // the board's own, or a word the assembler reads otherwise
            EXPECT_TRUE(says("| Form | Mode | Opcode | Bytes |")) << word << ": " << *hover;
        }
    }
}

TEST(Hover, EveryMnemonicOfTheBoardHasItsFormsAndNoOtherHas)
{
    // A mnemonic appears once per addressing mode in kInstructionSet; the set keeps each once for
    // the comparison.
    std::set<std::string_view> board;
    for (const Instruction& in : kInstructionSet)
        board.insert(in.mnemonic);
    std::set<std::string_view> helped;
    for (const MnemonicHelp& help : AllMnemonicHelp())
        helped.insert(help.mnemonic);
    // Help must exist for exactly the board's mnemonics, neither more nor fewer.
    EXPECT_EQ(helped, board);
    for (const Instruction& in : kInstructionSet) {
        const std::string text = MnemonicHover(in.mnemonic).value();
        // "$XX |" with its terminator needs six bytes, so eight leaves room.
        char opcode[8];
        // The opcode is looked for as a table cell, the "$A2 |" form shown in the feature hover
        // test.
        std::snprintf(opcode, sizeof opcode, "$%02X |", in.opcode);
        EXPECT_NE(text.find(opcode), std::string::npos) << in.mnemonic << " lacks opcode " << opcode;
    }
}

// Expects the completion result as an object with an items array, not a bare array.
std::vector<std::string> Labels(const Json& completion)
{
    std::vector<std::string> labels;
    for (const Json& item : completion["result"]["items"])
        labels.push_back(item["label"]);
    return labels;
}

TEST_F(Features, CompletionOffersInstructionsAtTheStatementAndNamesAtTheOperand)
{
    // At the start of a statement: the board's mnemonics (all of them, and only them) and the
    // directives.
    session.Send(Change(2, Edit(13, 0, 13, 0, "        \n        l\n        bne \n")));
    std::set<std::string> mnemonics, directives;
    for (const std::string& label : Labels(session.Ask("textDocument/completion", At(kUri, 13, 8))))
        (label[0] == '.' ? directives : mnemonics).insert(label);
    std::set<std::string> board;
    for (const Instruction& in : kInstructionSet)
        board.insert(std::string(in.mnemonic));
    EXPECT_EQ(mnemonics, board);
    std::set<std::string> assembler;
    for (const Directive& d : AllDirectives())
        for (const std::string_view name : d.names)
            assembler.insert(std::string(name));
    EXPECT_EQ(directives, assembler) << "every name the assembler knows, and only those";

    // Column 9 follows the typed "l", so only mnemonics starting with l come, lowercase as typed.
    const std::vector<std::string> l = Labels(session.Ask("textDocument/completion", At(kUri, 14, 9)));
    EXPECT_EQ(l, (std::vector<std::string>{"lda", "ldx", "ldy", "lsr"})) << "in the case the student types";

    // At an operand: the names, with the locals of this scope only (the second @loop).
    const std::vector<std::string> names = Labels(session.Ask("textDocument/completion", At(kUri, 15, 12)));
    EXPECT_EQ(std::count(names.begin(), names.end(), "@loop"), 1);
    for (const char* name : {"COUNT", "start", "wait", "PORT_A"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(std::find(names.begin(), names.end(), "LDA"), names.end());

    EXPECT_TRUE(Labels(session.Ask("textDocument/completion", At(kUri, 0, 10))).empty()) << "in a comment";
}

TEST_F(Features, DefinitionFindsTheNameInItsScope)
{
    struct Case {
        int line, character;
        int definitionLine;  // -1: none
    };
    for (const Case& c : {Case{5, 13, 4}, Case{10, 13, 9}, Case{6, 13, 8}, Case{7, 12, 3}, Case{3, 14, 1},
                          Case{11, 13, -1}, Case{3, 9, -1}}) {
        SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.character));
        const Json result = session.Ask("textDocument/definition", At(kUri, c.line, c.character))["result"];
        if (c.definitionLine < 0) {
            EXPECT_TRUE(result.is_null()) << result;
            continue;
        }
        EXPECT_EQ(result["uri"], kUri);
        EXPECT_EQ(result["range"]["start"]["line"], c.definitionLine);
    }
}

std::vector<int> LinesOf(const Json& locations)
{
    std::vector<int> lines;
    for (const Json& l : locations)
        lines.push_back(l["range"]["start"]["line"]);
    // Sorting makes the comparison independent of the order the server lists locations in.
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(Features, ReferencesOfALocalStayInItsScope)
{
    Json params = At(kUri, 4, 2);
    params["context"] = {{"includeDeclaration", true}};
    EXPECT_EQ(LinesOf(session.Ask("textDocument/references", params)["result"]), (std::vector<int>{4, 5}));
    params = At(kUri, 10, 13);
    params["context"] = {{"includeDeclaration", false}};
    EXPECT_EQ(LinesOf(session.Ask("textDocument/references", params)["result"]), (std::vector<int>{10}));
    // Column 0 is the first character of "start:", which still counts as on the name.
    params = At(kUri, 3, 0);
    params["context"] = {{"includeDeclaration", true}};
    EXPECT_EQ(LinesOf(session.Ask("textDocument/references", params)["result"]), (std::vector<int>{3, 7}));
}

TEST_F(Features, RenameChangesEveryUseAndRefusesABadName)
{
    Json params = At(kUri, 10, 13);
    params["newName"] = "@again";
    const Json edits = session.Ask("textDocument/rename", params)["result"]["changes"][kUri];
    EXPECT_EQ(LinesOf(edits), (std::vector<int>{9, 10}));
    for (const Json& e : edits)
        EXPECT_EQ(e["newText"], "@again");
    // The replaced span is five characters wide, the whole of "@loop" with its '@'.
    EXPECT_EQ(edits[0]["range"]["end"]["character"].get<int>() - edits[0]["range"]["start"]["character"].get<int>(), 5);

    params = At(kUri, 7, 12);
    params["newName"] = "begin";
    EXPECT_EQ(LinesOf(session.Ask("textDocument/rename", params)["result"]["changes"][kUri]), (std::vector<int>{3, 7}));

    for (const char* bad : {"X", "wait", "2go", "@start", ""}) {
        SCOPED_TRACE(bad);
        params["newName"] = bad;
        EXPECT_EQ(session.Ask("textDocument/rename", params)["error"]["code"], -32803);
    }
    Json local = At(kUri, 5, 13);
    local["newName"] = "loop";
    EXPECT_EQ(session.Ask("textDocument/rename", local)["error"]["code"], -32803) << "a local stays a local";
    // prepareRename answers with the name as written, '@' included, as the editor's placeholder.
    EXPECT_EQ(session.Ask("textDocument/prepareRename", At(kUri, 5, 13))["result"]["placeholder"], "@loop");
    // Column 9 of "        bne @loop" is inside BNE.
    EXPECT_TRUE(session.Ask("textDocument/prepareRename", At(kUri, 5, 9))["result"].is_null()) << "a mnemonic";
}

TEST_F(Features, DocumentSymbolsAreTheLabelsWithTheirLocalsAndTheConstants)
{
    const Json symbols = session.Ask("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}})["result"];
    // Only the three globals are top level; the two locals nest under their labels.
    ASSERT_EQ(symbols.size(), 3u) << symbols;
    EXPECT_EQ(symbols[0]["name"], "COUNT");
    EXPECT_EQ(symbols[1]["name"], "start");
    EXPECT_EQ(symbols[1]["detail"], "$0200");
    EXPECT_EQ(symbols[1]["range"]["end"]["line"], 7) << "a label's scope ends before the next label";
    ASSERT_EQ(symbols[1]["children"].size(), 1u);
    EXPECT_EQ(symbols[1]["children"][0]["name"], "@loop");
    EXPECT_EQ(symbols[2]["name"], "wait");
    EXPECT_EQ(symbols[2]["children"][0]["selectionRange"]["start"]["line"], 9);
}

// A source and the file it includes, both open in the editor: the included one's unsaved text is
// what the assembler reads.
TEST(Includes, DiagnosticsDefinitionAndRenameReachTheIncludedFile)
{
    const std::string mainUri = "file:///inc/main.s", libUri = "file:///inc/lib.s";
    Session session;
    session.Open("wait:   ldy #$1FF\n        rts\n", libUri);
    session.Open("        .include \"lib.s\"\n        .org $0200\nstart:  jsr wait\n        jmp start\n", mainUri);

    const std::optional<Json> lib = session.LastDiagnostics(libUri);
    ASSERT_TRUE(lib);
    // The file is assembled both on its own and through main's include, yet the error is published
    // once.
    ASSERT_EQ(lib->at("diagnostics").size(), 1u) << "the same fault found through both sources, shown once";
    EXPECT_EQ(lib->at("diagnostics")[0]["range"]["start"]["line"], 0);
    // The including source marks its include line with the included file's fault and place.
    const Json mainShown = session.LastDiagnostics(mainUri)->at("diagnostics");
    ASSERT_EQ(mainShown.size(), 1u);
    EXPECT_EQ(mainShown[0]["range"]["start"]["line"], 0);
    EXPECT_EQ(mainShown[0]["message"].get<std::string>().rfind("error in the included file /inc/lib.s:1:14: ", 0), 0u)
        << mainShown[0]["message"];

    // Column 13 of "start:  jsr wait" is inside "wait", which is defined only in the included
    // file.
    const Json definition = session.Ask("textDocument/definition", At(mainUri, 2, 13))["result"];
    EXPECT_EQ(definition["uri"], libUri);
    EXPECT_EQ(definition["range"]["start"]["line"], 0);

    Json rename = At(mainUri, 2, 13);
    rename["newName"] = "pause";
    // One rename returns edits for both files: the definition in lib.s and the use in main.s.
    const Json changes = session.Ask("textDocument/rename", rename)["result"]["changes"];
    EXPECT_EQ(LinesOf(changes[libUri]), (std::vector<int>{0}));
    EXPECT_EQ(LinesOf(changes[mainUri]), (std::vector<int>{2}));

    // Mending the included file clears its fault for both sources.
    session.Send(Change(2, Edit(0, 15, 0, 16, ""), libUri));
    // The edit deletes the 'F' at column 15, leaving $1F.
    EXPECT_TRUE(session.LastDiagnostics(libUri)->at("diagnostics").empty());
}

// The workspace and the answers without the protocol: plain positions in, plain values out, and
// an edit of an included file makes the source that includes it assemble again.
TEST(Workspace, AnswersFollowAnEditOfAnIncludedFile)
{
    Workspace workspace;
    workspace.Open("file:///ws/lib.s", "wait:   rts\n", 1);
    // The "lib.s" of the include resolves to the lib.s already open beside main.s.
    Document& main = workspace.Open("file:///ws/main.s", "        .include \"lib.s\"\nstart:  jsr wait\n", 1);
    const std::optional<Location> before = DefinitionAt(main, workspace.AnalysisOf(main), {1, 13});
    ASSERT_TRUE(before);
    EXPECT_EQ(before->uri, "file:///ws/lib.s");
    EXPECT_EQ(before->range, (Range{{0, 0}, {0, 4}}));

    const TextChange change{std::pair{Position{0, 0}, Position{0, 0}}, "\n\n"};
    workspace.Change("file:///ws/lib.s", {&change, 1}, 2);
    // The analysis is fetched again after the change, because the definition must now come from a
    // fresh assembly.
    const Analysis& analysis = workspace.AnalysisOf(main);
    EXPECT_EQ(DefinitionAt(main, analysis, {1, 13})->range.start.line, 2) << "the source was assembled again";
    const std::optional<HoverAnswer> hover = HoverAt(main, analysis, {1, 13});
    ASSERT_TRUE(hover);
    EXPECT_NE(hover->markdown.find("**wait**: label"), std::string::npos) << hover->markdown;
    // Close reports whether the URI was open, so the second call returns false.
    EXPECT_TRUE(workspace.Close("file:///ws/lib.s"));
    EXPECT_FALSE(workspace.Close("file:///ws/lib.s"));
    EXPECT_THROW(workspace.Get("file:///ws/lib.s"), std::invalid_argument);
}

// A macro is a name with its definition and uses; a name in its body is used there once, however
// often the macro is used. The lines a macro stands for belong to its use, so a mnemonic shows the
// form and bytes of its line only where the line itself assembled it.
TEST(Workspace, MacrosAreNamesWithTheirDefinitionAndUses)
{
    Workspace workspace;
    // From the addresses in the comments: SHOW PORT_A is LDA abs,X (3) and STA abs (3), ending at
    // $0206; the LDA takes 3 more to $0209; STX TABLE,Y emits nothing; SHOW $10 takes 3 plus 2,
    // putting TABLE at $020E, the 0E 02 in the LDA bytes.
    Document& document = workspace.Open("file:///ws/m.s",
                                        "        .org $0200\n"   // 0
                                        ".macro SHOW v\n"        // 1
                                        "        LDA TABLE,X\n"  // 2
                                        "        STA v\n"        // 3
                                        ".endmacro\n"            // 4
                                        "        SHOW PORT_A\n"  // 5: $0200
                                        "        LDA TABLE,X\n"  // 6: $0206
                                        "        STX TABLE,Y\n"  // 7: a form the board lacks
                                        "        SHOW $10\n"     // 8: $0209
                                        "TABLE:  .byte 1\n",     // 9: $020E
                                        1);
    const Analysis& analysis = workspace.AnalysisOf(document);
    const std::optional<HoverAnswer> hover = HoverAt(document, analysis, {5, 10});
    ASSERT_TRUE(hover);
    EXPECT_EQ(hover->markdown, "**SHOW**: macro `v`, defined on line 2");
    // value() throws when there is no hover, so each line asked about must have one.
    const auto mnemonic = [&](int line) { return HoverAt(document, analysis, {line, 9}).value().markdown; };
    // rfind with position 0 checks that the hover begins with this text.
    EXPECT_EQ(mnemonic(6).rfind("`LDA abs,X` — `BD 0E 02` at `$0206`\n\n**LDA**: A := M", 0), 0u) << mnemonic(6);
    for (const int line : {2, 7})  // in the macro's body; a line with an error
        EXPECT_EQ(mnemonic(line).rfind("**", 0), 0u) << mnemonic(line);

    const std::optional<Location> definition = DefinitionAt(document, analysis, {8, 10});
    ASSERT_TRUE(definition);
    // Columns 7 to 11 are "SHOW" in ".macro SHOW v".
    EXPECT_EQ(definition->range, (Range{{1, 7}, {1, 11}}));
    const auto lines = [&](Position at) {
        std::vector<int> found;
        // References are asked for without the declaration; no answer counts as none found.
        for (const Location& l : ReferencesAt(document, analysis, at, false).value_or(std::vector<Location>{}))
            found.push_back(l.range.start.line);
        return found;
    };
    EXPECT_EQ(lines({1, 8}), (std::vector<int>{5, 8}));
    EXPECT_EQ(lines({9, 1}), (std::vector<int>{2, 6, 7}));
}

}  // namespace
}  // namespace zolt::lsp::test
