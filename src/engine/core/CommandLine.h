#pragma once
// The command line of every program (halvern-console with its subcommands, halvern-pbxsim):
// CLI11 with one set of conventions, so that each program reads and answers alike.
//
//  - `--help` (also `-h`) on the program and on each subcommand prints its usage on stdout:
//    "Usage:" lines, a paragraph, the options in groups, the subcommands, closing notes.
//    Exit 0.
//  - Bad usage (an unknown option or command, a missing or malformed value, a combination
//    that does not go together) prints one line on stderr,
//    "halvern-console pbx: <what is wrong> (see halvern-console pbx --help)", exit 2.
//  - A value is read by its own parser here: integers are decimal only (CLI11 alone would
//    take "010" as octal) and checked against their range; the message names the option,
//    what it needs and the value given: "--udp needs a port (0..65535), not '70000'".
//  - An option given twice takes each value in turn (the last wins, a list collects them).
//  - Exit 1 (a failure, with the reason in words) is the program's own business after parsing.
//
// Header only and used only by the programs' main code; the engine libraries never include it.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/TextUtil.h"

namespace halvern::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadUsage = 2;

// Bad usage found by a value's parser or by a command's check after parsing. `where` is the
// program or subcommand it is reported for (empty: the one that was parsed last).
class BadUsage : public CLI::ParseError {
public:
    explicit BadUsage(const std::string& why, const CLI::App* where = nullptr)
        : CLI::ParseError(why, kExitBadUsage), where_(where) {}
    const CLI::App* Where() const { return where_; }

private:
    const CLI::App* where_;
};

// The layout of every help text. Options show their long name only (a short alias such as
// -h is accepted but not listed) and the name of their value.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() {
        column_width(26);
        label("Positionals", "Arguments");
    }
    struct Texts {
        std::string usage;  // the "Usage:" lines after the label, one command line a line
        std::string intro;  // the paragraph under them
    };
    void Set(const CLI::App* app, Texts t) { texts_[app] = std::move(t); }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        std::string out;
        auto it = texts_.find(app);
        if (it != texts_.end() && !it->second.usage.empty()) {
            std::string usage = it->second.usage;
            std::size_t at = 0;
            while ((at = usage.find('\n', at)) != std::string::npos) usage.replace(at++, 1, "\n       ");
            out += "Usage: " + usage + "\n";
        } else {
            out += make_usage(app, name);
        }
        const std::string intro =
            it != texts_.end() && !it->second.intro.empty() ? it->second.intro : app->get_description();
        if (!intro.empty()) out += "\n" + intro + "\n";
        out += make_positionals(app);
        out += make_groups(app, mode);
        out += make_subcommands(app, mode);
        const std::string footer = make_footer(app);
        if (!footer.empty()) out += "\n" + footer;
        // One blank line between the parts.
        for (std::size_t at; (at = out.find("\n\n\n")) != std::string::npos;) out.erase(at, 1);
        return out;
    }
    std::string make_option_name(const CLI::Option* opt, bool positional) const override {
        if (positional) return opt->get_name(true, false);
        if (!opt->get_lnames().empty()) return "--" + opt->get_lnames().front();
        return CLI::Formatter::make_option_name(opt, positional);
    }
    std::string make_option_opts(const CLI::Option* opt) const override {
        if (opt->get_positional() || opt->get_type_size() == 0 || opt->get_type_name().empty()) return "";
        return " " + opt->get_type_name();
    }

private:
    std::map<const CLI::App*, Texts> texts_;
};

// One program's command line: the program, its subcommands and their options.
class CommandLine {
public:
    // `program` is the name users type ("halvern-console"); `usage` the command lines after
    // "Usage:" (several separated by '\n'); `intro` the paragraph under them; `footer` the
    // closing notes (exit statuses and the like).
    CommandLine(const std::string& program, const std::string& usage, const std::string& intro,
                const std::string& footer = "")
        : formatter_(std::make_shared<HelpFormatter>()), app_(intro, program) {
        app_.formatter(formatter_);
        app_.set_help_flag("-h,--help", "this text");
        Describe(app_, usage, intro, footer);
    }
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    CLI::App& Root() { return app_; }

    // A subcommand of `parent`; `summary` is its line in the parent's list of commands.
    CLI::App& Command(CLI::App& parent, const std::string& name, const std::string& summary,
                      const std::string& usage, const std::string& intro, const std::string& footer = "") {
        CLI::App* sub = parent.add_subcommand(name, summary);
        sub->group("Commands");
        Describe(*sub, usage, intro, footer);
        // At most one command at each level; a word after it is its own argument or a mistake.
        parent.require_subcommand(parent.get_require_subcommand_min() > 0 ? 1 : 0, 1);
        return *sub;
    }

    // An option with a value (or a positional argument, when `name` has no dashes) whose
    // text `take` reads, once for each time it is given; `take` throws BadUsage for a bad
    // value. `valueName` shows in the help ("DIR"), `what` in the message when the value is
    // missing ("--home needs a folder").
    CLI::Option& Value(CLI::App& app, const std::string& name, const std::string& valueName,
                       const std::string& what, const std::string& description,
                       std::function<void(const std::string&)> take) {
        const CLI::App* where = &app;
        CLI::Option* opt = app.add_option(
            name,
            [take = std::move(take), where](const CLI::results_t& values) {
                for (const auto& v : values) {
                    try {
                        take(v);
                    } catch (const BadUsage& e) {
                        throw BadUsage(e.what(), e.Where() ? e.Where() : where);
                    }
                }
                return true;
            },
            description);
        opt->type_name(valueName);
        opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        what_[opt] = what;
        return *opt;
    }

    // A value stored as it is given.
    CLI::Option& Text(CLI::App& app, const std::string& name, const std::string& valueName,
                      const std::string& what, const std::string& description, std::string& target) {
        return Value(app, name, valueName, what, description,
                     [&target](const std::string& v) { target = v; });
    }

    // A decimal whole number from `lo` to `hi`, handed to `take`.
    CLI::Option& Number(CLI::App& app, const std::string& name, const std::string& valueName,
                        const std::string& what, std::int64_t lo, std::int64_t hi,
                        const std::string& description, std::function<void(std::int64_t)> take) {
        return Value(app, name, valueName, what, description,
                     [name, what, lo, hi, take = std::move(take)](const std::string& v) {
                         std::int64_t n = 0;
                         if (!ParseInt64(v, n) || n < lo || n > hi)
                             throw BadUsage(name + " needs " + what + " (" + std::to_string(lo) + ".." +
                                            std::to_string(hi) + "), not '" + v + "'");
                         take(n);
                     });
    }
    template <class T>
    CLI::Option& Number(CLI::App& app, const std::string& name, const std::string& valueName,
                        const std::string& what, std::int64_t lo, std::int64_t hi,
                        const std::string& description, T& target) {
        return Number(app, name, valueName, what, lo, hi, description,
                      [&target](std::int64_t n) { target = static_cast<T>(n); });
    }

    // An option without a value.
    CLI::Option& Flag(CLI::App& app, const std::string& name, const std::string& description, bool& target) {
        CLI::Option* opt = app.add_flag(name, target, description);
        opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        return *opt;
    }

    // Reads the arguments. Returns nothing when the program goes on; otherwise the exit
    // status after the help was printed (0) or the bad usage was reported (2).
    std::optional<int> Parse(int argc, const char* const* argv) {
        MoveHelpLast(app_);
        try {
            app_.parse(argc, argv);
            return std::nullopt;
        } catch (const CLI::CallForHelp&) {
            std::fputs(app_.help().c_str(), stdout);
            std::fflush(stdout);
            return kExitDone;
        } catch (const BadUsage& e) {
            return Bad(e.Where() ? *e.Where() : Deepest(), e.what());
        } catch (const CLI::ArgumentMismatch& e) {
            return Bad(Deepest(), MissingValue(e.what()));
        } catch (const CLI::ExtrasError& e) {
            const CLI::App* at = WithExtras();
            return at ? Bad(*at, Unexpected(*at)) : Bad(Deepest(), e.what());
        } catch (const CLI::RequiredError& e) {
            // A word that no one took says more than what is missing because of it.
            if (const CLI::App* at = WithExtras()) return Bad(*at, Unexpected(*at));
            const CLI::App& at = Deepest();
            if (at.get_require_subcommand_min() > 0 && at.get_subcommands().empty())
                return Bad(at, "a command is needed");
            return Bad(at, e.what());
        } catch (const CLI::ParseError& e) {
            return Bad(Deepest(), e.what());
        }
    }

    // Reports a bad usage of `app` (the program or a subcommand); returns 2.
    int Bad(const CLI::App& app, const std::string& why) const {
        const std::string who = PathOf(app);
        std::fprintf(stderr, "%s: %s (see %s --help)\n", who.c_str(), why.c_str(), who.c_str());
        return kExitBadUsage;
    }

    // "halvern-console pbx upload" for the upload subcommand.
    static std::string PathOf(const CLI::App& app) {
        std::string path = app.get_name();
        for (const CLI::App* p = app.get_parent(); p; p = p->get_parent()) path = p->get_name() + " " + path;
        return path;
    }

private:
    void Describe(CLI::App& app, const std::string& usage, const std::string& intro,
                  const std::string& footer) {
        formatter_->Set(&app, {usage, intro});
        if (!footer.empty()) app.footer(footer);
    }

    // The help flag is listed last in every help text.
    static void MoveHelpLast(CLI::App& app) {
        const std::string group = app.get_help_ptr() ? app.get_help_ptr()->get_group() : "Options";
        app.set_help_flag("-h,--help", "this text")->group(group);
        for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) MoveHelpLast(*sub);
    }

    // The subcommand that was parsed last (the program itself when none was).
    const CLI::App& Deepest() const {
        const CLI::App* at = &app_;
        while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
        return *at;
    }

    // The words that no one took stay with the program or subcommand they were given to:
    // the last parsed one that holds some, or none.
    const CLI::App* WithExtras() const {
        for (const CLI::App* at = &Deepest(); at; at = at->get_parent())
            if (!at->remaining().empty()) return at;
        return nullptr;
    }

    // CLI11 says "--udp: 1 required PORT missing"; this says "--udp needs a port".
    std::string MissingValue(const std::string& message) const {
        const std::string name = message.substr(0, message.find(':'));
        for (const auto& [opt, what] : what_)
            if (opt->check_name(name)) return name + " needs " + what;
        return message;
    }

    static std::string Unexpected(const CLI::App& at) {
        const std::vector<std::string> rest = at.remaining();
        const std::string first = rest.empty() ? std::string() : rest.front();
        if (!first.empty() && first[0] == '-') return "unknown option '" + first + "'";
        if (!at.get_subcommands([](const CLI::App*) { return true; }).empty())
            return "unknown command '" + first + "'";
        return "unexpected argument '" + first + "'";
    }

    std::shared_ptr<HelpFormatter> formatter_;
    CLI::App app_;
    std::map<const CLI::Option*, std::string> what_;
};

}  // namespace halvern::cli
