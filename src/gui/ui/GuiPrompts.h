#pragma once
// Message boxes of the windows: empty caption, information, warning or question icon;
// every question has Yes and No with No as the default.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/UserPrompts.h"

namespace halvern::gui {

// The caption given to the window system for a box or dialog: an empty caption goes as one
// blank, since the window system would otherwise put the program's name in its place.
inline QString BoxCaption(const QString& caption) { return caption.isEmpty() ? QStringLiteral(" ") : caption; }

class QtPrompts : public UserPrompts {
public:
    explicit QtPrompts(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }
    void Information(const std::string& text) override;
    void Warning(const std::string& text) override;
    bool Question(const std::string& text) override;
    bool QuestionCaptioned(const std::string& text, const std::string& caption) override;
    std::string InputMasked(const std::string& caption, const std::string& prompt, const std::string& initial,
                            int maskKind, const std::string& mask) override;
    std::string InputSecret(const std::string& caption, const std::string& prompt, const std::string& initial,
                            int maskKind, const std::string& mask) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace halvern::gui
