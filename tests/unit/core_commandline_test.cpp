// The conventions every program's command line shares (core/CommandLine.h): decimal
// numbers checked against their range, each value of a repeated option taken, bad usage
// reported in one line with exit 2, help on stdout with exit 0.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/CommandLine.h"

namespace {

using halvern::cli::BadUsage;
using halvern::cli::CommandLine;

struct Parsed {
    std::optional<int> status;
    std::string out, err;
    int number = -1;
    std::vector<std::string> tags;
    bool flag = false;
    std::string file;
};

// "prog [--number N] [--tag T]... [--flag]" and its subcommand "prog sub FILE".
Parsed Parse(std::vector<const char*> args) {
    Parsed p;
    CommandLine cl("prog", "prog [OPTIONS]", "A program.");
    cl.Number(cl.Root(), "--number", "N", "a number", 0, 100, "a number", p.number);
    cl.Value(cl.Root(), "--tag", "T", "a tag", "a tag (repeatable)", [&p](const std::string& v) {
        if (v.empty()) throw BadUsage("--tag needs a word");
        p.tags.push_back(v);
    });
    cl.Flag(cl.Root(), "--flag", "a flag", p.flag);
    CLI::App& sub = cl.Command(cl.Root(), "sub", "the subcommand", "prog sub FILE", "Takes a file.");
    cl.Text(sub, "FILE", "FILE", "a file", "the file", p.file).required();
    args.insert(args.begin(), "prog");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.status = cl.Parse(static_cast<int>(args.size()), args.data());
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(CommandLineTest, ValuesAreReadByTheirOwnRules) {
    Parsed p = Parse({"--number", "010", "--tag", "a", "--flag", "--tag", "b"});
    EXPECT_EQ(p.status, std::nullopt) << p.err;
    EXPECT_EQ(p.number, 10);  // decimal, never octal
    EXPECT_EQ(p.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(p.flag);
    EXPECT_EQ(Parse({"--number", "3", "--number", "7"}).number, 7);  // the last wins
    EXPECT_EQ(Parse({"--number=+5"}).number, 5);
    EXPECT_EQ(Parse({"sub", "x.txt"}).file, "x.txt");
}

TEST(CommandLineTest, BadUsageIsOneLineAndExitTwo) {
    struct Case {
        std::vector<const char*> args;
        std::string err;
    } cases[] = {
        {{"--number", "0x10"}, "prog: --number needs a number (0..100), not '0x10'"},
        {{"--number", "101"}, "prog: --number needs a number (0..100), not '101'"},
        {{"--number", "-1"}, "prog: --number needs a number (0..100), not '-1'"},
        {{"--number"}, "prog: --number needs a number"},
        {{"--tag", ""}, "prog: --tag needs a word"},
        {{"--nmber", "3"}, "prog: unknown option '--nmber'"},
        {{"-x"}, "prog: unknown option '-x'"},
        {{"subway"}, "prog: unknown command 'subway'"},
        {{"sub"}, "prog sub: FILE is required"},
        {{"sub", "a", "b"}, "prog sub: unexpected argument 'b'"},
        {{"sub", "a", "--number", "3"}, "prog sub: unknown option '--number'"},
        {{"--number", "200", "sub", "a"}, "prog: --number needs a number (0..100), not '200'"},
    };
    for (const auto& k : cases) {
        Parsed p = Parse(k.args);
        EXPECT_EQ(p.status, 2) << k.err;
        const std::string who = k.err.substr(0, k.err.find(':'));
        EXPECT_EQ(p.err, k.err + " (see " + who + " --help)\n");
        EXPECT_EQ(p.out, "");
    }
}

TEST(CommandLineTest, HelpGoesToStdoutWithExitZero) {
    for (const auto& args : {std::vector<const char*>{"--help"}, {"-h"}, {"--number", "3", "--help"}}) {
        Parsed p = Parse(args);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(p.out.rfind("Usage: prog [OPTIONS]\n\nA program.\n", 0), 0u) << p.out;
        EXPECT_NE(p.out.find("\n  --number N              a number\n"), std::string::npos) << p.out;
        EXPECT_NE(p.out.find("\n  --help                  this text\n"), std::string::npos) << p.out;
        EXPECT_NE(p.out.find("\n  sub                     the subcommand\n"), std::string::npos) << p.out;
        EXPECT_EQ(p.out.find("-h,"), std::string::npos) << p.out;
    }
    Parsed sub = Parse({"sub", "--help"});
    EXPECT_EQ(sub.status, 0);
    EXPECT_EQ(sub.out.rfind("Usage: prog sub FILE\n\nTakes a file.\n", 0), 0u) << sub.out;
    EXPECT_NE(sub.out.find("Arguments:\n  FILE                    the file\n"), std::string::npos) << sub.out;
}

}  // namespace
