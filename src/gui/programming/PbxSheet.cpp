// What every sheet of the PBX parameter window shares: the window's state, its operation
// runner and confirmations, and the focus-out check of the extension fields.
#include "PbxSheet.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

#include "GuiSession.h"
#include "UnitFormPBX.h"

namespace halvern::gui {

// Every member refers into the window, so a sheet must not outlive its TFormPBX; runner_ and data_
// are read from the window's owning pointers here, so those must exist before any sheet is built.
PbxSheet::PbxSheet(TFormPBX& window)
    : w_(window),
      s_(window.s_),
      settings_(window.settings_),
      board_(window.board_),
      runner_(window.runner_.get()),
      data_(window.data_.get()),
      loading_(window.loading_),
      busy_(window.busy_),
      offline_(window.offline_) {}

// The search covers this sheet's descendants only, and gives null when no button has that name.
QPushButton* PbxSheet::Button(const char* name) const {
    return findChild<QPushButton*>(QString::fromUtf8(name));
}

void PbxSheet::Run(QPushButton* button, const std::function<void()>& op, bool enableButtonAfter) {
    w_.Run(button, op, enableButtonAfter);
}

bool PbxSheet::AskAllowed(Right right, const std::string& question) {
    return w_.AskAllowed(right, question);
}

// Outside a signal call there is no sender and the result is -1; a sender without a "tag" property
// gives 0.
int PbxSheet::SenderTag() const {
    QObject* o = sender();
    return o ? o->property("tag").toInt() : -1;
}

// The base result is returned, so the focus-out event still reaches the field as usual.
bool PbxSheet::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusOut) {
        if (auto* field = qobject_cast<QLineEdit*>(watched); field && field->property("extField").toBool())
            ExtFieldExit(field);
    }
    return QWidget::eventFilter(watched, e);
}

void PbxSheet::ExtFieldExit(QLineEdit* field) {
    // While fields are being filled no check runs; a returned message means the text was rejected,
    // so the field is emptied before the warning shows.
    if (!field || loading_) return;
    if (auto message = runner_->Ext().CheckExtField(field->text().toStdString())) {
        field->clear();
        s_.prompts->Warning(*message);
    }
}

}  // namespace halvern::gui
