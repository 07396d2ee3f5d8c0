/*
 * Implements the program's user prompts with Qt message boxes and the masked input dialog. Each
 * prompt is parented to the owner widget and converts between std::string and QString at the
 * boundary. Every message box gets its caption through BoxCaption, so the default empty caption
 * shows as a blank.
 */
#include "GuiPrompts.h"

#include <QMessageBox>

#include "UnitFormInput.h"

namespace halvern::gui {

void QtPrompts::Information(const std::string& text) {
    // owner_ is a QPointer, so once the owner widget is destroyed it reads as null and the box
    // opens without a parent.
    QMessageBox::information(owner_, BoxCaption({}), QString::fromStdString(text));
}

void QtPrompts::Warning(const std::string& text) {
    QMessageBox::warning(owner_, BoxCaption({}), QString::fromStdString(text));
}

// Yes and No are offered with No as the default button, and any answer but Yes gives false.
bool QtPrompts::Question(const std::string& text) {
    return QMessageBox::question(owner_, BoxCaption({}), QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool QtPrompts::QuestionCaptioned(const std::string& text, const std::string& caption) {
    return QMessageBox::question(owner_, BoxCaption(QString::fromStdString(caption)), QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::string QtPrompts::InputMasked(const std::string& caption, const std::string& prompt, const std::string& initial,
                                   int maskKind, const std::string& mask) {
    return gui::InputMasked(owner_, QString::fromStdString(caption), QString::fromStdString(prompt),
                            QString::fromStdString(initial), maskKind, QString::fromStdString(mask))
        .toStdString();
}

std::string QtPrompts::InputSecret(const std::string& caption, const std::string& prompt, const std::string& initial,
                                   int maskKind, const std::string& mask) {
    // This is the same call as InputMasked with one extra true argument, which is the only
    // difference between the two prompts.
    return gui::InputMasked(owner_, QString::fromStdString(caption), QString::fromStdString(prompt),
                            QString::fromStdString(initial), maskKind, QString::fromStdString(mask), true)
        .toStdString();
}

}  // namespace halvern::gui
