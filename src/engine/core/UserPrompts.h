#pragma once
// The message boxes and the one-value input dialog as the engine's models see them. The
// windows show real dialogs; tests and the headless console answer from a script.
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace halvern {

class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // An information box with an empty caption.
    virtual void Information(const std::string& text) = 0;
    // A warning box with an empty caption.
    virtual void Warning(const std::string& text) = 0;
    // A question with Yes and No, No being the default; true for Yes.
    virtual bool Question(const std::string& text) = 0;
    // The same question with a caption of its own.
    virtual bool QuestionCaptioned(const std::string& text, const std::string& caption) {
        (void)caption;
        return Question(text);
    }
    // The input dialog: the edit's text when confirmed, an empty text when cancelled.
    // maskKind 2 is a regular expression that the whole text must match.
    virtual std::string InputMasked(const std::string& caption, const std::string& prompt,
                                    const std::string& initial, int maskKind, const std::string& mask) = 0;
    // The same dialog for a secret (the exchange's unlock password): the edit shows a "*" for
    // each character typed.
    virtual std::string InputSecret(const std::string& caption, const std::string& prompt,
                                    const std::string& initial, int maskKind, const std::string& mask) {
        return InputMasked(caption, prompt, initial, maskKind, mask);
    }
};

// Answers from queues and records every box shown. An empty answer queue answers No to a
// question and cancels an input.
class ScriptedPrompts : public UserPrompts {
public:
    enum class Kind { Information, Warning, Question, Input };
    struct Shown {
        Kind kind;
        std::string text;
        std::string caption = {};
        bool secret = false;  // an input whose edit hides what is typed
    };
    std::vector<Shown> shown;
    std::deque<bool> answers;
    std::deque<std::string> inputs;

    void Information(const std::string& text) override { shown.push_back({Kind::Information, text}); }
    void Warning(const std::string& text) override { shown.push_back({Kind::Warning, text}); }
    bool Question(const std::string& text) override {
        shown.push_back({Kind::Question, text});
        if (answers.empty()) return false;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    bool QuestionCaptioned(const std::string& text, const std::string& caption) override {
        bool a = Question(text);
        shown.back().caption = caption;
        return a;
    }
    std::string InputMasked(const std::string&, const std::string& prompt, const std::string&, int,
                            const std::string&) override {
        shown.push_back({Kind::Input, prompt});
        if (inputs.empty()) return {};
        std::string s = std::move(inputs.front());
        inputs.pop_front();
        return s;
    }
    std::string InputSecret(const std::string& caption, const std::string& prompt, const std::string& initial,
                            int maskKind, const std::string& mask) override {
        std::string s = InputMasked(caption, prompt, initial, maskKind, mask);
        shown.back().secret = true;
        return s;
    }
    // The text of the last box of that kind, or an empty text.
    std::string Last(Kind k) const {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (it->kind == k) return it->text;
        return {};
    }
    std::size_t Count(Kind k) const {
        std::size_t n = 0;
        for (const auto& s : shown) n += s.kind == k;
        return n;
    }
};

}  // namespace halvern
