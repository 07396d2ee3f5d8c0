#pragma once
// TFormCo "外线设置": the settings of one CO line, opened modally from the status board. The
// upper part holds what the console uses for the line (carrier, access digit, telephone
// number, strip flag); the panel below, shown only while the exchange is unlocked, what
// the exchange is programmed with. A thin view over FormCoModel.
#include <QDialog>
#include <array>

#include "programming/FormCoModel.h"
#include "programming/FormExtModel.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace halvern {
class BoardModel;
}

namespace halvern::gui {

struct GuiSession;

struct CoDialogOptions {
    ProgramRunner* runner = nullptr;  // required
    BoardModel* board = nullptr;      // required
    bool pbxUnlocked = false;
};

class TFormCo : public QDialog {
    Q_OBJECT
public:
    // lineIndex 0..15.
    TFormCo(GuiSession& session, int lineIndex, CoDialogOptions options, QWidget* parent = nullptr);
    FormCoModel& Model() { return model_; }

    QComboBox* ComboBox_SP1() const { return sp_; }
    QLineEdit* cxMaskEdit_AD1() const { return ad_; }
    QLineEdit* cxMaskEdit_Tel() const { return tel_; }
    QCheckBox* CheckBox4() const { return filter_; }
    QCheckBox* CheckBox1() const { return on_; }
    QCheckBox* CheckBox2() const { return rec_; }
    QLineEdit* cxMaskEdit_IP1() const { return ip_; }
    // Field 0..11: the four dedicated extensions, then the eight manual-duty extensions.
    QLineEdit* ExtField(int field) const { return ext_[static_cast<size_t>(field)]; }
    QComboBox* ComboBox_Group1() const { return group_; }
    QComboBox* ComboBox_Duty1() const { return duty_; }
    QCheckBox* CheckBox3() const { return queue_; }
    QFrame* Panel_Pbx() const { return panel_; }
    QGroupBox* GroupBox1() const { return frame_; }
    QPushButton* RzBitBtn_Set() const { return set_; }

public slots:
    void RzBitBtn_SetClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Load();
    // Any change: "设置" enabled and the panel's controls follow "开通外线".
    void Changed();
    void ApplyInService();
    void ExtFieldLeft(int field);
    CoDialogValues Values() const;

    GuiSession& s_;
    CoDialogOptions o_;
    FormCoModel model_;
    int index_;
    bool shown_ = false;

    QGroupBox* frame_;
    QComboBox* sp_;
    QLineEdit* ad_;
    QLineEdit* tel_;
    QCheckBox* filter_;
    QFrame* panel_;
    QCheckBox* on_;
    QCheckBox* rec_;
    QLineEdit* ip_;
    std::array<QLineEdit*, 12> ext_{};
    QComboBox* group_;
    QComboBox* duty_;
    QGroupBox* ringBox_;
    QCheckBox* queue_;
    QPushButton* set_;
};

// Opens the dialog modally for line index 0..15 and frees it when it closes.
void ShowCoDialog(GuiSession& session, QWidget* owner, int lineIndex, const CoDialogOptions& options);

}  // namespace halvern::gui
