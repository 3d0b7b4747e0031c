// The platforms' own results files, checked against each platform's published field list
// (tests/run/schemas) and, for JUnit, read by junitparser and xmllint; and the autograders of the
// teacher's chapter of README.TXT, run as written on a folder laid out as each platform lays it out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "command_fixture.h"
#include "report_readers.h"
#include "sum_programs.h"

namespace zolt::run {
namespace {

namespace fs = std::filesystem;
using fixture::Command;
using fixture::FromReadme;
using fixture::Lines;
using fixture::ReadAll;
using Json = nlohmann::json;

const std::string kSolution = sums::Sum();
using sums::kHardCoded;

std::string ReadmeExercise() { return FromReadme("  # the sum of the eight bytes", "  reference solution.s 0310"); }

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string RunnerFolder() { return fs::path(ZOLT_RUN).parent_path().string(); }

TEST_F(Command, EachPlatformsFileHoldsToItsFieldList)
{
    const std::string exercise = File("ex.txt", ReadmeExercise());
    File("solution.s", kSolution);
    const std::string right = File("right.s", kSolution), hard = File("hard.s", kHardCoded);
    const std::string broken = File("broken.s", "  lda #1\n  ldq #2\n  stq $10\n");
    const struct {
        const char* option;
        const char* schema;
    } platforms[] = {{"--gradescope", "gradescope.json"},
                     {"--prairielearn", "prairielearn.json"},
                     {"--classroom", "classroom.json"},
                     {"--coderunner", "coderunner.json"}};
    for (const auto& programs : {std::vector<std::string>{right}, std::vector<std::string>{hard},
                                 std::vector<std::string>{broken}, std::vector<std::string>{right, hard, broken}}) {
        std::vector<std::string> args = {"--exercise", exercise, "--seed", "7", "--junit", (dir / "j.xml").string()};
        args.insert(args.end(), programs.begin(), programs.end());
        for (const auto& p : platforms)
            args.insert(args.end(), {p.option, (dir / p.schema).string()});
        ASSERT_EQ(Run(args), programs.size() == 1 && programs[0] == right ? 0 : 5) << err;
        for (const auto& p : platforms)
            EXPECT_EQ(readers::SchemaProblem(p.schema, (dir / p.schema).string()), "") << p.option << " " << programs.size();
        EXPECT_EQ(readers::Status("xmllint --noout " + readers::Quoted((dir / "j.xml").string())), 0);
        ASSERT_FALSE(readers::JUnit((dir / "j.xml").string()).is_null());
    }

    // The last call's files: three programs, the broken one not gradable.
    const Json gradescope = Json::parse(ReadAll(dir / "gradescope.json"));
    ASSERT_EQ(gradescope["tests"].size(), 7u);  // three cases each for two programs, one row for the broken
    EXPECT_EQ(gradescope["tests"][1]["name"], right + ": large bytes");
    EXPECT_EQ(gradescope["tests"][1]["visibility"], "hidden");
    EXPECT_EQ(gradescope["tests"][4]["status"], "failed");
    EXPECT_DOUBLE_EQ(gradescope["score"].get<double>(), 6 + 4);
    const Json prairie = Json::parse(ReadAll(dir / "prairielearn.json"));
    EXPECT_EQ(prairie["gradable"], false);
    EXPECT_NE(prairie["message"].get<std::string>().find("broken.s:2:3: error"), std::string::npos) << prairie;
    const Json classroom = Json::parse(ReadAll(dir / "classroom.json"));
    EXPECT_EQ(classroom["status"], "error");
    EXPECT_EQ(classroom["max_score"], 18);
    const Json coderunner = Json::parse(ReadAll(dir / "coderunner.json"));
    EXPECT_EQ(coderunner["fraction"], 0);
    EXPECT_EQ(coderunner["testresults"][0][0], "iscorrect");
    EXPECT_EQ(coderunner["testresults"][2][5], 1);  // the hidden case

    // JUnit: a testcase per case, the program its class, the whole failure in the element.
    const Json junit = readers::JUnit((dir / "j.xml").string());
    const Json& cases = junit["suites"][0]["cases"];
    ASSERT_EQ(cases.size(), 7u);
    EXPECT_EQ(cases[4]["classname"], hard);
    EXPECT_EQ(cases[4]["name"], "large bytes");
    const std::string failure = cases[4]["results"][0]["text"];
    EXPECT_NE(failure.find("expected 0310=E6, got 0310=24\nrepeat: zolt-run --exercise " + exercise + " --case 2 " + hard),
              std::string::npos)
        << failure;
    EXPECT_EQ(cases[6]["results"][0]["tag"], "error");

    // PrairieLearn's score is the share of the points.
    ASSERT_EQ(Run({"--exercise", exercise, "--seed", "7", hard, "--prairielearn", (dir / "pl.json").string()}), 5);
    const Json one = Json::parse(ReadAll(dir / "pl.json"));
    EXPECT_EQ(one["gradable"], true);
    EXPECT_DOUBLE_EQ(one["score"].get<double>(), 0.6667);
}

// A glob over a class folder takes in last time's report, or a link to it: that one row fails and
// names the report, the class is graded and the report written, for each kind of report. First
// with the report not yet there (the link leads nowhere), then over the one the first call wrote.
TEST_F(Command, ASubmissionThatIsTheReportsFileFailsOnItsOwnRow)
{
    const std::string exercise = File("ex.txt", ReadmeExercise());
    File("solution.s", kSolution);
    fs::create_directories(dir / "class");
    std::ofstream(dir / "class" / "right.s") << kSolution;
    const std::string right = (dir / "class" / "right.s").string(), link = (dir / "class" / "link.s").string();
    const struct {
        const char* option;
        const char* name;
        const char* schema;  // "": JUnit
    } reports[] = {{"--junit", "JUnit", ""},
                   {"--gradescope", "Gradescope", "gradescope.json"},
                   {"--prairielearn", "PrairieLearn", "prairielearn.json"},
                   {"--classroom", "GitHub Classroom", "classroom.json"},
                   {"--coderunner", "CodeRunner", "coderunner.json"}};
    for (const auto& r : reports) {
        const std::string report = (dir / "class" / (std::string(r.option + 2) + ".out")).string();
        fs::remove(link);
        fs::create_symlink(report, link);
        const std::string why = ": the file the " + std::string(r.name) + " report is written to (" + r.option +
                                "), not a program";
        for (const bool exists : {false, true}) {
            SCOPED_TRACE(std::string(r.option) + (exists ? " over the last report" : " before the first"));
            std::vector<std::string> args = {"--exercise", exercise, "--seed", "7", right, link};
            if (exists)
                args.push_back(report);
            args.insert(args.end(), {r.option, report});
            ASSERT_EQ(Run(args), 5) << err;
            EXPECT_EQ(err, "");
            EXPECT_NE(out.find(link + why), std::string::npos) << out;
            EXPECT_EQ(out.find(report + why) != std::string::npos, exists) << out;
            EXPECT_NE(out.find("score 6/6"), std::string::npos) << out;  // right.s graded in full
            ASSERT_TRUE(fs::is_symlink(link));
            if (*r.schema)
                EXPECT_EQ(readers::SchemaProblem(r.schema, report), "");
            else
                EXPECT_EQ(readers::JUnit(report)["suites"][0]["cases"].size(), 3u + 1 + exists);
            const std::string written = ReadAll(report);
            EXPECT_NE(written.find(right), std::string::npos) << written;
            EXPECT_NE(written.find(link), std::string::npos) << written;
        }
    }

    // Without an exercise, the same row.
    const std::string report = (dir / "class" / "results.xml").string();
    fs::remove(link);
    fs::create_symlink(report, link);
    ASSERT_EQ(Run({right, link, "--expect", "0310=24", "--junit", report}), 5) << err;
    EXPECT_NE(out.find(link + ": the file the JUnit report is written to (--junit), not a program"), std::string::npos)
        << out;
    EXPECT_EQ(readers::JUnit(report)["suites"][0]["cases"].size(), 2u);
}

// A student's source named as the report by mistake is not written over: the call is refused
// before anything runs and the source is as it was, with or without an exercise, by its name or
// through a link.
TEST_F(Command, AReportIsNeverWrittenOverASource)
{
    const std::string exercise = File("ex.txt", ReadmeExercise());
    File("solution.s", kSolution);
    const std::string anna = File("anna.s", kSolution), bob = File("bob.s", kSolution);
    const std::string link = (dir / "report.xml").string();
    fs::create_symlink(anna, link);
    const std::vector<std::vector<std::string>> calls = {
        {"--exercise", exercise, anna, bob, "--junit", anna},
        {"--exercise", exercise, anna, bob, "--gradescope", link},
        {anna, bob, "--expect", "0310=24", "--junit", link},
    };
    for (const std::vector<std::string>& args : calls) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(Run(args), 2);
        EXPECT_EQ(out, "");
        EXPECT_NE(err.find("would be written over the program '" + anna + "', which holds no earlier report"),
                  std::string::npos)
            << err;
        EXPECT_EQ(ReadAll(anna), kSolution);
    }
}

// Gradescope runs run_autograder in /autograder, the zip's files in source/, the student's in
// submission/, and reads results/results.json.
TEST_F(Command, TheGradescopeAutograderAsWritten)
{
    const fs::path root = dir / "autograder";
    fs::create_directories(root / "source");
    fs::create_directories(root / "submission");
    fs::create_directories(root / "results");
    std::ofstream(root / "source" / "exercise.txt") << ReadmeExercise();
    std::ofstream(root / "source" / "solution.s") << kSolution;
    std::ofstream(root / "submission" / "anna.s") << kSolution;
    const std::string script = FromReadme("run_autograder:", "  exit 0").substr(std::string("run_autograder:\n").size());
    ASSERT_NE(script.find("cd /autograder/source"), std::string::npos) << script;
    std::ofstream(root / "run_autograder") << Replaced(script, "/autograder", root.string());
    ASSERT_EQ(readers::Status("cd " + readers::Quoted(root.string()) + " && PATH=" + readers::Quoted(RunnerFolder()) +
                              ":$PATH sh run_autograder > results/stdout 2>&1"),
              0);
    EXPECT_EQ(readers::SchemaProblem("gradescope.json", (root / "results" / "results.json").string()), "")
        << ReadAll(root / "results" / "stdout");
    const Json results = Json::parse(ReadAll(root / "results" / "results.json"));
    EXPECT_DOUBLE_EQ(results["score"].get<double>(), 6);
    EXPECT_EQ(results["tests"].size(), 3u);
}

// GitHub Classroom checks out the student's repository and runs each step's script with bash -e
// in it; the step's result goes to the file named by GITHUB_OUTPUT, base64 JSON for the reporter.
TEST_F(Command, TheClassroomWorkflowAsWritten)
{
    fs::create_directories(dir / ".github" / "zolt");
    std::ofstream(dir / ".github" / "zolt" / "exercise.txt") << ReadmeExercise();
    std::ofstream(dir / ".github" / "zolt" / "solution.s") << kSolution;
    std::ofstream(dir / "sum.s") << kSolution;
    std::string step = FromReadme("            zolt-run --exercise .github/zolt/exercise.txt", "            echo \"result=");
    std::string script;
    for (const std::string& line : Lines(step))
        script += line.substr(line.find_first_not_of(' ')) + "\n";
    std::ofstream(dir / "step.sh") << script;
    ASSERT_EQ(readers::Status("cd " + readers::Quoted(dir.string()) + " && PATH=" + readers::Quoted(RunnerFolder()) +
                              ":$PATH GITHUB_OUTPUT=output bash -e step.sh"),
              0);
    const std::string output = ReadAll(dir / "output");
    ASSERT_EQ(output.rfind("result=", 0), 0u) << output;
    std::ofstream(dir / "result.b64") << output.substr(7);
    ASSERT_EQ(readers::Status("cd " + readers::Quoted(dir.string()) + " && base64 -d result.b64 > result.json"), 0);
    EXPECT_EQ(readers::SchemaProblem("classroom.json", (dir / "result.json").string()), "");
    const Json result = Json::parse(ReadAll(dir / "result.json"));
    EXPECT_EQ(result["status"], "pass");
    EXPECT_EQ(result["max_score"], 6);
}

}  // namespace
}  // namespace zolt::run
