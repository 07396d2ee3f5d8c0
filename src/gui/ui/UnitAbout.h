#pragma once
// The about box "软件信息".
#include <QDialog>

namespace halvern::gui {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr, const std::string& programFolder = {});
};

}  // namespace halvern::gui
