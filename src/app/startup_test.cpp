/*
 * Checks argument parsing, the splitting of the stored group and the start-up sequence. The
 * start-up test runs prepare on a real folder and captures its messages in memory. Taglines change
 * with the clock, so printed text is compared only around them.
 */
#include "app/startup.h"

#include <cstdio>
#include <ctime>

#include <gtest/gtest.h>

#include "base/testing.h"

namespace rv::main {
namespace {

// The views point into the caller's list, which lives until the full expression ends; the result
// owns its strings and may be kept.
CommandLine parse(std::initializer_list<std::string_view> args) {
    return parse_command_line(std::span<const std::string_view>(args.begin(), args.size()));
}

TEST(CommandLineTest, Cases) {
    using Run = CommandLine::Run;
    using Error = CommandLine::Error;
    EXPECT_EQ(parse({}), (CommandLine{Run{}}));
    // The last --config wins.
    EXPECT_EQ(parse({"--config", "a.toml", "--config", "b.toml"}), (CommandLine{Run{"b.toml"}}));
    EXPECT_EQ(parse({"--config=x/y.toml"}), (CommandLine{Run{"x/y.toml"}}));
    EXPECT_EQ(parse({"--config="}), (CommandLine{Run{""}}));
    EXPECT_EQ(parse({"--config"}), (CommandLine{Error{"--config needs a file"}}));
    // Neither the exact option nor the form with "=", so it must not pass as a shortened --config.
    EXPECT_EQ(parse({"--configx"}), (CommandLine{Error{"unknown argument '--configx' (try --help)"}}));
    EXPECT_EQ(parse({"bogus", "--help"}), (CommandLine{Error{"unknown argument 'bogus' (try --help)"}}));

    auto help = parse({"-h", "bogus"});
    auto* print = std::get_if<CommandLine::Print>(&help.value);
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->text.starts_with("ravlo 1.0.2 \u2014 "));
    EXPECT_TRUE(print->text.ends_with(
        "\n\nUsage: ravlo [--config <file>]\n\n"
        "  --config <file>  use this ravlo.toml (its folder holds all Ravlo files)\n"
        "  -V, --version    print version\n\n"));
    auto version = parse({"--version"});
    ASSERT_TRUE(std::holds_alternative<CommandLine::Print>(version.value));
    EXPECT_EQ(std::get<CommandLine::Print>(version.value).text.back(), '\n');
}

TEST(LastGroup, SplitsAtTheFirstLineFeed) {
    EXPECT_EQ(split_last_group("news\ncomp.lang.c"), (std::pair<std::string, std::string>{"news", "comp.lang.c"}));
    EXPECT_EQ(split_last_group("news\na\nb"), (std::pair<std::string, std::string>{"news", "a\nb"}));
    EXPECT_EQ(split_last_group("no line feed"), std::nullopt);
    EXPECT_EQ(split_last_group(""), std::nullopt);
}

// Gives back what prepare wrote to its error stream and sets the code to 0 when the start
// succeeded.
std::string run_prepare(const std::filesystem::path& config, int& code) {
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* err = open_memstream(&buf, &len);
    auto result = prepare(config, err);
    // The buffer and its length are only dependable once the stream is flushed or closed, so this
    // comes before the text is copied. The buffer then belongs to the caller and is freed by hand.
    std::fclose(err);
    std::string text(buf, len);
    std::free(buf);
    code = std::holds_alternative<int>(result) ? std::get<int>(result) : 0;
    return text;
}

TEST(Prepare, SettingsErrorsExitWithOneAndSayWhy) {
    testing::TempDir dir;
    auto config = dir.path() / "ravlo.toml";
    // The wrong type stands on the file's second line, which the message has to name.
    testing::write_file(config, "[ui]\ntheme = 42\n");
    int code = 0;
    std::string err = run_prepare(config, code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.starts_with("ravlo: ")) << err;
    EXPECT_NE(err.find("line 2"), std::string::npos) << err;

    // An empty file is valid settings. This second prepare also calls log::init again with no
    // shutdown in between.
    testing::write_file(config, "");
    err = run_prepare(config, code);
    EXPECT_EQ(code, 0) << err;
    // One log file a day, named "ravlo.log." and the date.
    std::time_t now = std::time(nullptr);
    // A date such as 2000-01-01 needs 10 characters and the closing null.
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&now));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "logs" / (std::string("ravlo.log.") + day)));
    // Ends logging before the temporary folder goes out of scope.
    log::shutdown();
}

}  // namespace
}  // namespace rv::main
