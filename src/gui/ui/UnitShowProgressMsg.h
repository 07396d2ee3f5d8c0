#pragma once
// A progress message laid over a busy window: a plain panel with an animated picture and
// one line of text, centred on the covered control. It lives as long as the object.
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

class QFrame;
class QLabel;
class QMovie;
class QWidget;

namespace halvern::gui {

class TShowProgressMsg {
public:
    // Builds and shows the message at once, then lets pending window messages run so that
    // it is painted before the caller's long work starts.
    TShowProgressMsg(QWidget* cover, bool bordered, const QString& text, const std::string& programFolder = {});
    ~TShowProgressMsg();
    TShowProgressMsg(const TShowProgressMsg&) = delete;
    TShowProgressMsg& operator=(const TShowProgressMsg&) = delete;

    void SetMessage(const QString& text);
    // Told of every message as it is shown (the covered control and the text); for tests
    // that check what a window shows while it works.
    static std::function<void(QWidget* cover, const QString& text)> onShown;
    QFrame* Panel() const { return panel_; }
    QLabel* Picture() const { return picture_; }
    QLabel* Label() const { return label_; }

private:
    void Arrange();
    QPointer<QWidget> cover_;
    QPointer<QFrame> panel_;
    QLabel* picture_ = nullptr;
    QLabel* label_ = nullptr;
    QMovie* movie_ = nullptr;
};

}  // namespace halvern::gui
