// Sheet "外线参数": one row per CO line, the row "全部", the copy of ring extensions, the
// attendants of computer duty; BuildControlArrays finds every per-line control by its index.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "GuiSession.h"
#include "PbxSheet.h"
#include "PbxWidgets.h"
#include "UnitFormPBX.h"
#include "board/BoardModel.h"
#include "programming/ExtParamTexts.h"

namespace halvern::gui {
namespace {

// Grid columns of the line rows; the extension families span several columns, so kColDedicated is
// 6, kColRing 10, kColQueue 18, kColSp 19, kColAd 20, kColFilter 21 and kColSet 22.
enum CoColumn {
    kColLine = 0,
    kColOn,
    kColRec,
    kColGroup,
    kColDuty,
    kColIp,
    kColDedicated,        // 4 columns
    kColRing = kColDedicated + 4,  // 8 columns
    kColQueue = kColRing + 8,
    kColSp,
    kColAd,
    kColFilter,
    kColSet,
};

// List position i stands for carrier id i + 1: LoadCoRow subtracts one and CoRowParams adds it
// back.
const QStringList& Carriers() {
    static const QStringList c{QStringLiteral("电信"), QStringLiteral("联通"), QStringLiteral("网通"),
                               QStringLiteral("铁通"), QStringLiteral("移动")};
    return c;
}

// Built anew on each call from ExtGroupItems, so the combo's index is the group number stored in a
// line's parameters.
QStringList Groups() {
    QStringList g;
    for (const std::string& text : ExtGroupItems()) g << QString::fromStdString(text);
    return g;
}

// For example, N("CheckBox_On", 3) gives "CheckBox_On3"; the control names are 1-based while the
// arrays and tags are 0-based.
QString N(const char* base, int n) { return QString::fromUtf8(base) + QString::number(n); }

constexpr int kExtFieldWidth = 46;

}  // namespace

PbxCoSheet::PbxCoSheet(TFormPBX& window) : PbxSheet(window) {
    QWidget* page = this;
    auto* v = new QVBoxLayout(page);
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(3);
    g->setVerticalSpacing(2);
    // The column captions, named after their column's controls (keys of Forms.GUI).
    auto header = [&](const char* name, const char* text, int col, int span = 1) {
        auto* l = MakeLabel(page, text);
        l->setObjectName(QString::fromUtf8(name));
        l->setAlignment(Qt::AlignCenter);
        g->addWidget(l, 0, col, 1, span);
    };
    header("Label_Line", "外线", kColLine);
    header("Label_On", "开通", kColOn);
    header("Label_RecOn", "监录", kColRec);
    header("Label_Group", "所属群组", kColGroup);
    header("Label_Duty", "值班模式", kColDuty);
    header("Label_IP", "IP前缀", kColIp);
    header("Label_Ext", "指定为某些分机专线", kColDedicated, 4);
    header("Label_R", "人工值班响铃分机/人工值班排队分机", kColRing, 8);
    header("Label_Queue", "排队", kColQueue);
    header("Label_SP", "运营商", kColSp);
    header("Label_AD", "加拨", kColAd);
    header("Label_F", "过滤", kColFilter);

    for (int n = 1; n <= kCoLines; ++n) {
        auto* line = MakeLabel(page, "");
        line->setText(QString::number(n));
        line->setAlignment(Qt::AlignCenter);
        g->addWidget(line, n, kColLine);
        g->addWidget(MakeCheck(page, N("CheckBox_On", n)), n, kColOn, Qt::AlignCenter);
        g->addWidget(MakeCheck(page, N("CheckBox_RecOn", n)), n, kColRec, Qt::AlignCenter);
        g->addWidget(MakeCombo(page, N("ComboBox_Group", n), Groups(), 72), n, kColGroup);
        g->addWidget(MakeCombo(page, N("ComboBox_Duty", n), {QStringLiteral("人工"), QStringLiteral("电脑")}, 62), n,
                     kColDuty);
        g->addWidget(MakeEdit(page, N("cxMaskEdit_IP", n), 64), n, kColIp);
        for (int k = 1; k <= 4; ++k)
            g->addWidget(MakeEdit(page, N("cxMaskEdit_Ext", (n - 1) * 4 + k), kExtFieldWidth), n, kColDedicated + k - 1);
        for (int k = 1; k <= 8; ++k)
            g->addWidget(MakeEdit(page, N("cxMaskEdit_R", (n - 1) * 8 + k), kExtFieldWidth), n, kColRing + k - 1);
        g->addWidget(MakeCheck(page, N("CheckBox_R", n)), n, kColQueue, Qt::AlignCenter);
        g->addWidget(MakeCombo(page, N("ComboBox_SP", n), Carriers(), 62), n, kColSp);
        g->addWidget(MakeEdit(page, N("cxMaskEdit_AD", n), 34), n, kColAd);
        g->addWidget(MakeCheck(page, N("CheckBox_F", n)), n, kColFilter, Qt::AlignCenter);
        auto* set = MakeButton(page, N("RzBitBtn_CO", n).toUtf8().constData(), "设置");
        set->setFixedWidth(52);
        g->addWidget(set, n, kColSet);
    }

    // The row "全部" and its "OK" buttons below it.
    const int all = 17, ok = 18;
    auto* allLabel = MakeLabel(page, "全部");
    allLabel->setAlignment(Qt::AlignCenter);
    g->addWidget(allLabel, all, kColLine);
    auto* on17 = MakeCheck(page, "CheckBox_On17");
    auto* rec17 = MakeCheck(page, "CheckBox_RecOn17");
    auto* group17 = MakeCombo(page, "ComboBox_Group17", Groups(), 72);
    auto* duty17 = MakeCombo(page, "ComboBox_Duty17", {QStringLiteral("人工"), QStringLiteral("电脑")}, 62);
    auto* sp17 = MakeCombo(page, "ComboBox_SP17", Carriers(), 62);
    auto* f17 = MakeCheck(page, "CheckBox_F17");
    g->addWidget(on17, all, kColOn, Qt::AlignCenter);
    g->addWidget(rec17, all, kColRec, Qt::AlignCenter);
    g->addWidget(group17, all, kColGroup);
    g->addWidget(duty17, all, kColDuty);
    auto* ip17 = MakeEdit(page, "cxMaskEdit_IP17", 64);
    // The same masks as the line fields get in BuildControlArrays: up to six digits for the IP
    // prefix, and at most one digit for the access code.
    SetMask(ip17, QStringLiteral("\\d{0,6}"));
    g->addWidget(ip17, all, kColIp);
    g->addWidget(sp17, all, kColSp);
    auto* ad17 = MakeEdit(page, "cxMaskEdit_AD17", 34);
    SetMask(ad17, QStringLiteral("\\d?"));
    g->addWidget(ad17, all, kColAd);
    g->addWidget(f17, all, kColFilter, Qt::AlignCenter);
    struct AllButton {
        const char* name;
        int col;
        void (PbxCoSheet::*click)();
    };
    // The buttons are kept by name so that enableOn can wire each "全部" control to its own OK
    // button.
    std::map<std::string, QPushButton*> okButtons;
    const AllButton buttons[] = {{"RzBitBtn_AllOn", kColOn, &PbxCoSheet::RzBitBtn_AllOnClick},
                                 {"RzBitBtn_AllRec", kColRec, &PbxCoSheet::RzBitBtn_AllRecClick},
                                 {"RzBitBtn_AllGroup", kColGroup, &PbxCoSheet::RzBitBtn_AllGroupClick},
                                 {"RzBitBtn_AllDuty", kColDuty, &PbxCoSheet::RzBitBtn_AllDutyClick},
                                 {"RzBitBtn_AllIP", kColIp, &PbxCoSheet::RzBitBtn_AllIPClick},
                                 {"RzBitBtn_AllSp", kColSp, &PbxCoSheet::RzBitBtn_AllSpClick},
                                 {"RzBitBtn_AllAD", kColAd, &PbxCoSheet::RzBitBtn_AllADClick},
                                 {"RzBitBtn_AllF", kColFilter, &PbxCoSheet::RzBitBtn_AllFClick}};
    for (const AllButton& b : buttons) {
        auto* btn = MakeButton(page, b.name, "OK");
        // Columns holding a check box or a one-digit field get the narrow 40-pixel button; the
        // rest get 72.
        btn->setMaximumWidth(b.col == kColOn || b.col == kColRec || b.col == kColAd || b.col == kColFilter ? 40 : 72);
        // Each OK starts disabled and is enabled by user input on its "全部" control, because
        // clicked, activated and textEdited are not emitted by programmatic changes; nothing here
        // disables it again.
        btn->setEnabled(false);
        g->addWidget(btn, ok, b.col);
        connect(btn, &QPushButton::clicked, this, b.click);
        okButtons[b.name] = btn;
    }
    // The button is looked up while the constructor runs and captured by value, so the returned
    // lambda does not touch the local map after it is gone.
    auto enableOn = [&okButtons](const char* button) {
        QPushButton* b = okButtons.at(button);
        return [b] { b->setEnabled(true); };
    };
    connect(on17, &QCheckBox::clicked, this, enableOn("RzBitBtn_AllOn"));
    connect(rec17, &QCheckBox::clicked, this, enableOn("RzBitBtn_AllRec"));
    connect(group17, &QComboBox::activated, this, enableOn("RzBitBtn_AllGroup"));
    connect(duty17, &QComboBox::activated, this, enableOn("RzBitBtn_AllDuty"));
    connect(ip17, &QLineEdit::textEdited, this, enableOn("RzBitBtn_AllIP"));
    connect(sp17, &QComboBox::activated, this, enableOn("RzBitBtn_AllSp"));
    connect(ad17, &QLineEdit::textEdited, this, enableOn("RzBitBtn_AllAD"));
    connect(f17, &QCheckBox::clicked, this, enableOn("RzBitBtn_AllF"));

    auto* clearZx = MakeButton(page, "RzBitBtn_ClearZX", "清空全部");
    g->addWidget(clearZx, all, kColDedicated, 1, 4);
    connect(clearZx, &QPushButton::clicked, this, &PbxCoSheet::RzBitBtn_ClearZXClick);

    auto* copy = new QHBoxLayout;
    // "全部外线" comes first, so in ComboBox2 index 0 means every line and index n means line n;
    // RzBitBtn_CopyClick relies on this by subtracting one.
    QStringList lines, targets{QStringLiteral("全部外线")};
    for (int n = 1; n <= kCoLines; ++n) lines << QStringLiteral("外线%1").arg(n);
    targets << lines;
    copy->addWidget(MakeLabel(page, "响铃分机拷贝:"));
    copy->addWidget(MakeCombo(page, "ComboBox1", lines, 80));
    copy->addWidget(MakeLabel(page, "=>"));
    copy->addWidget(MakeCombo(page, "ComboBox2", targets, 90));
    auto* copyButton = MakeButton(page, "RzBitBtn_Copy", "拷贝");
    copy->addWidget(copyButton);
    copy->addStretch(1);
    g->addLayout(copy, all, kColRing, 1, 8);
    connect(copyButton, &QPushButton::clicked, this, &PbxCoSheet::RzBitBtn_CopyClick);

    auto* duty = new QHBoxLayout;
    duty->addWidget(MakeLabel(page, "总台分机"));
    duty->addWidget(MakeLabel(page, "(1)"));
    auto* d1 = MakeEdit(page, "cxMaskEdit_AutoDuty1", 60);
    duty->addWidget(d1);
    duty->addWidget(MakeLabel(page, "(2)"));
    auto* d2 = MakeEdit(page, "cxMaskEdit_AutoDuty2", 60);
    duty->addWidget(d2);
    auto* dutySet = MakeButton(page, "RzBitBtn_AutoDuty", "设置");
    dutySet->setEnabled(false);
    duty->addWidget(dutySet);
    duty->addStretch(1);
    g->addLayout(duty, ok, kColRing, 1, 8);
    // Both attendant fields show 8001 until LoadAttendants fills them from the database.
    d1->setText(QStringLiteral("8001"));
    d2->setText(QStringLiteral("8001"));
    // The attendant fields get the same focus-out extension check as the line fields; editing
    // either one enables their "设置" button.
    for (QLineEdit* d : {d1, d2}) {
        d->setProperty("extField", true);
        d->installEventFilter(this);
        connect(d, &QLineEdit::textEdited, dutySet, [dutySet] { dutySet->setEnabled(true); });
    }
    connect(dutySet, &QPushButton::clicked, this, &PbxCoSheet::RzBitBtn_AutoDutyClick);

    v->addLayout(g);
    v->addStretch(1);
    // Runs last because it finds by name the controls created above; a missing one trips its
    // assertion.
    BuildControlArrays();
}

void PbxCoSheet::BuildControlArrays() {
    // The found control gets its 0-based array index as "tag" and, when line is not negative, its
    // 0-based line as "line"; for per-line controls the two are equal.
    auto find = [this]<class W>(W*& slot, const QString& name, int index, int line) {
        slot = findChild<W*>(name);
        Q_ASSERT(slot);
        slot->setProperty("tag", index);
        if (line >= 0) slot->setProperty("line", line);
    };
    for (int i = 0; i < kCoLines; ++i) {
        const auto u = static_cast<size_t>(i);
        find(ComboBox_SP[u], N("ComboBox_SP", i + 1), i, i);
        find(cxMaskEdit_AD[u], N("cxMaskEdit_AD", i + 1), i, i);
        find(CheckBox_F[u], N("CheckBox_F", i + 1), i, i);
        find(CheckBox_On[u], N("CheckBox_On", i + 1), i, i);
        find(CheckBox_RecOn[u], N("CheckBox_RecOn", i + 1), i, i);
        find(ComboBox_Group[u], N("ComboBox_Group", i + 1), i, i);
        find(cxMaskEdit_IP[u], N("cxMaskEdit_IP", i + 1), i, i);
        find(ComboBox_Duty[u], N("ComboBox_Duty", i + 1), i, i);
        find(RzBitBtn_CO[u], N("RzBitBtn_CO", i + 1), i, i);
        find(CheckBox_R[u], N("CheckBox_R", i + 1), i, i);
        // The line fields get their masks here, the same as the "全部" row's IP and access-code
        // fields.
        SetMask(cxMaskEdit_IP[u], QStringLiteral("\\d{0,6}"));
        SetMask(cxMaskEdit_AD[u], QStringLiteral("\\d?"));
        // A row's "设置" stays disabled until one of its controls is changed by the user.
        RzBitBtn_CO[u]->setEnabled(false);
    }
    for (int i = 0; i < static_cast<int>(cxMaskEdit_Ext.size()); ++i)
        find(cxMaskEdit_Ext[static_cast<size_t>(i)], N("cxMaskEdit_Ext", i + 1), i, i / 4);
    for (int i = 0; i < static_cast<int>(cxMaskEdit_R.size()); ++i)
        find(cxMaskEdit_R[static_cast<size_t>(i)], N("cxMaskEdit_R", i + 1), i, i / 8);

    // One handler per family; each finds its row or group by the sender's tag.
    for (int i = 0; i < kCoLines; ++i) {
        const auto u = static_cast<size_t>(i);
        // "开通" and the duty choice have their own handlers, because they also change which
        // controls of the row are enabled.
        connect(CheckBox_On[u], &QCheckBox::clicked, this, &PbxCoSheet::CoOnClick);
        connect(ComboBox_Duty[u], &QComboBox::activated, this, &PbxCoSheet::CoDutyChange);
        for (QCheckBox* c : {CheckBox_RecOn[u], CheckBox_R[u], CheckBox_F[u]})
            connect(c, &QCheckBox::clicked, this, &PbxCoSheet::CoRowChange);
        for (QComboBox* c : {ComboBox_Group[u], ComboBox_SP[u]})
            connect(c, &QComboBox::activated, this, &PbxCoSheet::CoRowChange);
        for (QLineEdit* e : {cxMaskEdit_IP[u], cxMaskEdit_AD[u]})
            connect(e, &QLineEdit::textEdited, this, &PbxCoSheet::CoRowChange);
        connect(RzBitBtn_CO[u], &QPushButton::clicked, this, &PbxCoSheet::RzBitBtn_COClick);
    }
    // The extension fields enable their row's button through the "line" property, since their tag
    // is the field index and not the line.
    auto extFamily = [this](QLineEdit* e) {
        e->setProperty("extField", true);
        e->installEventFilter(this);
        connect(e, &QLineEdit::textEdited, this, &PbxCoSheet::CoRowChange);
    };
    for (QLineEdit* e : cxMaskEdit_Ext) extFamily(e);
    for (QLineEdit* e : cxMaskEdit_R) extFamily(e);
}

// ---------------------------------------------------------------- rows

void PbxCoSheet::LoadCoRow(int index) {
    // loading_ is saved and restored rather than cleared, so a load inside an outer load leaves
    // the flag set for the caller.
    const auto u = static_cast<size_t>(index);
    const CoLineParams p = runner_->Co().CoLineFromDatabase(index);
    const bool was = loading_;
    loading_ = true;
    // Carrier id 1 selects the first carrier; id 0 gives index -1, which leaves the combo with no
    // choice.
    ComboBox_SP[u]->setCurrentIndex(p.spId - 1);
    cxMaskEdit_AD[u]->setText(QString::fromStdString(p.accessCode));
    CheckBox_F[u]->setChecked(p.filter);
    CheckBox_On[u]->setChecked(p.inService);
    CheckBox_RecOn[u]->setChecked(p.recording);
    ComboBox_Group[u]->setCurrentIndex(p.group);
    cxMaskEdit_IP[u]->setText(QString::fromStdString(p.ipPrefix));
    for (size_t k = 0; k < 4; ++k) cxMaskEdit_Ext[u * 4 + k]->setText(QString::fromStdString(p.dedicated[k]));
    // Only dutyMode 1 shows "电脑"; any other value shows "人工".
    ComboBox_Duty[u]->setCurrentIndex(p.dutyMode == 1 ? 1 : 0);
    CheckBox_R[u]->setChecked(p.queue);
    for (size_t k = 0; k < 8; ++k) cxMaskEdit_R[u * 8 + k]->setText(QString::fromStdString(p.ring[k]));
    // The board's view of the line takes its in-service state from the same database record.
    LineConfig config = board_.Config(index);
    config.inService = p.inService;
    board_.SetConfig(index, config);
    ApplyCoRowRules(index);
    // Set last, after the row rules, so a freshly loaded row shows no unsent change.
    RzBitBtn_CO[u]->setEnabled(false);
    loading_ = was;
}

void PbxCoSheet::LoadCoRows() {
    (void)data_->LoadCoLines();  // the live line records take the stored lines too
    for (int i = 0; i < kCoLines; ++i) LoadCoRow(i);
}

// "开通" unticked disables the rest of the row; the queue box and the ring fields serve
// manual duty only.
void PbxCoSheet::ApplyCoRowRules(int index) {
    const auto u = static_cast<size_t>(index);
    const bool on = CheckBox_On[u]->isChecked();
    // Manual duty needs both conditions: a line in service with "电脑" keeps its dedicated fields
    // enabled but disables its queue box and ring fields.
    const bool manual = on && ComboBox_Duty[u]->currentIndex() == 0;
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBox_SP[u], cxMaskEdit_AD[u], CheckBox_F[u],
                                                      CheckBox_RecOn[u], ComboBox_Group[u], cxMaskEdit_IP[u],
                                                      ComboBox_Duty[u]})
        w->setEnabled(on);
    for (size_t k = 0; k < 4; ++k) cxMaskEdit_Ext[u * 4 + k]->setEnabled(on);
    CheckBox_R[u]->setEnabled(manual);
    for (size_t k = 0; k < 8; ++k) cxMaskEdit_R[u * 8 + k]->setEnabled(manual);
}

CoLineParams PbxCoSheet::CoRowParams(int index) const {
    const auto u = static_cast<size_t>(index);
    CoLineParams p;
    p.index = index;
    // With no carrier chosen the index is -1 and the id becomes 0; a missing group choice is sent
    // as group 0.
    p.spId = ComboBox_SP[u]->currentIndex() + 1;
    p.accessCode = cxMaskEdit_AD[u]->text().toStdString();
    p.filter = CheckBox_F[u]->isChecked();
    p.inService = CheckBox_On[u]->isChecked();
    p.recording = CheckBox_RecOn[u]->isChecked();
    p.group = std::max(0, ComboBox_Group[u]->currentIndex());
    p.ipPrefix = cxMaskEdit_IP[u]->text().toStdString();
    for (size_t k = 0; k < 4; ++k) p.dedicated[k] = cxMaskEdit_Ext[u * 4 + k]->text().toStdString();
    // This mapping is the inverse of LoadCoRow's, so a row loaded and read back gives the same
    // duty mode.
    p.dutyMode = ComboBox_Duty[u]->currentIndex() == 1 ? 1 : 0;
    p.queue = CheckBox_R[u]->isChecked();
    for (size_t k = 0; k < 8; ++k) p.ring[k] = cxMaskEdit_R[u * 8 + k]->text().toStdString();
    return p;
}

// The line comes from "line", not from the tag, because for the extension fields the tag is the
// field index.
void PbxCoSheet::CoRowChange() {
    QObject* o = sender();
    if (!o || loading_) return;
    const int line = o->property("line").toInt();
    if (line >= 0 && line < kCoLines) RzBitBtn_CO[static_cast<size_t>(line)]->setEnabled(true);
}

// For the "开通" box and the duty combo, the tag equals the line, so SenderTag is enough here.
void PbxCoSheet::CoOnClick() {
    const int line = SenderTag();
    if (line < 0 || line >= kCoLines) return;
    ApplyCoRowRules(line);
    RzBitBtn_CO[static_cast<size_t>(line)]->setEnabled(true);
}

// A duty change affects the row's rules exactly like "开通", so the same handler serves both.
void PbxCoSheet::CoDutyChange() {
    CoOnClick();
}

// The button is not re-enabled after the operation. The row is then reloaded from the database, so
// it shows the stored values even when RunCoLine's result is not used.
void PbxCoSheet::RzBitBtn_COClick() {
    const int line = SenderTag();
    if (line < 0 || line >= kCoLines) return;
    Run(
        RzBitBtn_CO[static_cast<size_t>(line)],
        [this, line] {
            (void)data_->RunCoLine(CoRowParams(line));
            LoadCoRow(line);
        },
        false);
}

// Fills only the two attendant fields; the names were created in the constructor.
void PbxCoSheet::LoadAttendants(const std::string& first, const std::string& second) {
    Control<QLineEdit>("cxMaskEdit_AutoDuty1")->setText(QString::fromStdString(first));
    Control<QLineEdit>("cxMaskEdit_AutoDuty2")->setText(QString::fromStdString(second));
}

// Only the extension fields and the attendants are set; the row's other controls and its "设置"
// button keep their state.
void PbxCoSheet::ShowExtNumbers(const ExtNumberFields& f) {
    for (size_t line = 0; line < kCoLines; ++line) {
        for (size_t k = 0; k < 4; ++k)
            cxMaskEdit_Ext[line * 4 + k]->setText(QString::fromStdString(f.dedicated[line][k]));
        for (size_t k = 0; k < 8; ++k)
            cxMaskEdit_R[line * 8 + k]->setText(QString::fromStdString(f.ring[line][k]));
    }
    LoadAttendants(f.attendant1, f.attendant2);
}

void PbxCoSheet::SetExtMask(const QString& mask) {
    for (QLineEdit* e : cxMaskEdit_Ext) SetMask(e, mask);
    for (QLineEdit* e : cxMaskEdit_R) SetMask(e, mask);
    for (const char* name : {"cxMaskEdit_AutoDuty1", "cxMaskEdit_AutoDuty2"})
        SetMask(Control<QLineEdit>(name), mask);
}

// Reads each line as its controls show it now, including changes not yet sent.
void PbxCoSheet::TakeShown(PbxWindowValues& v) const {
    for (int i = 0; i < kCoLines; ++i) v.co[static_cast<size_t>(i)] = CoRowParams(i);
    v.attendant1 = Control<QLineEdit>("cxMaskEdit_AutoDuty1")->text().toStdString();
    v.attendant2 = Control<QLineEdit>("cxMaskEdit_AutoDuty2")->text().toStdString();
}

// ---------------------------------------------------------------- the row "全部"

void PbxCoSheet::RzBitBtn_AllOnClick() {
    // The question follows the "全部" box. The rows change only when data_ reports success, and each
    // row's rules are applied again because "开通" controls what is enabled.
    const bool on = Control<QCheckBox>("CheckBox_On17")->isChecked();
    if (!AskAllowed(CO_PARAM, std::string("是否") + (on ? "开通" : "关闭") + "全部外线?")) return;
    Run(Button("RzBitBtn_AllOn"), [this, on] {
        if (!data_->SetAllLinesInService(on)) return;
        for (int i = 0; i < kCoLines; ++i) {
            CheckBox_On[static_cast<size_t>(i)]->setChecked(on);
            ApplyCoRowRules(i);
        }
    });
}

void PbxCoSheet::RzBitBtn_AllRecClick() {
    const bool on = Control<QCheckBox>("CheckBox_RecOn17")->isChecked();
    // The per-line recording boxes are updated only after the exchange accepts the change, through
    // the runner.
    if (!AskAllowed(CO_PARAM, on ? "是否设置全部外线为监录状态?" : "是否取消全部外线的监录设置?")) return;
    Run(Button("RzBitBtn_AllRec"), [this, on] {
        if (!data_->SetAllCoRecording(on)) return;
        for (QCheckBox* c : CheckBox_RecOn) c->setChecked(on);
    });
}

void PbxCoSheet::RzBitBtn_AllGroupClick() {
    auto* box = Control<QComboBox>("ComboBox_Group17");
    const int group = box->currentIndex();
    // With no group chosen, nothing is asked or sent.
    if (group < 0 || !AskAllowed(CO_PARAM, "是否设置全部外线群组为" + box->currentText().toStdString() + "?")) return;
    Run(Button("RzBitBtn_AllGroup"), [this, group] {
        if (!data_->SetAllCoGroup(group)) return;
        for (QComboBox* c : ComboBox_Group) c->setCurrentIndex(group);
    });
}

void PbxCoSheet::RzBitBtn_AllIPClick() {
    const QString prefix = Control<QLineEdit>("cxMaskEdit_IP17")->text();
    if (prefix.isEmpty() || !AskAllowed(CO_PARAM, "是否设置全部IP前缀?")) return;  // an empty field sends nothing
    Run(Button("RzBitBtn_AllIP"), [this, prefix] {
        if (!data_->SetAllCoIpPrefix(prefix.toStdString())) return;
        for (QLineEdit* e : cxMaskEdit_IP) e->setText(prefix);
    });
}

void PbxCoSheet::RzBitBtn_AllDutyClick() {
    auto* box = Control<QComboBox>("ComboBox_Duty17");
    // Any choice other than index 1 is sent as manual mode 0, matching CoRowParams.
    const int mode = box->currentIndex() == 1 ? 1 : 0;
    if (!AskAllowed(CO_PARAM, "是否设置全部外线为" + box->currentText().toStdString() + "值班模式?")) return;
    Run(Button("RzBitBtn_AllDuty"), [this, mode] {
        if (!data_->SetAllCoDuty(mode)) return;
        for (int i = 0; i < kCoLines; ++i) {
            ComboBox_Duty[static_cast<size_t>(i)]->setCurrentIndex(mode);
            ApplyCoRowRules(i);
        }
    });
}

// This button sends at once, without a confirmation or the window's runner; the chosen index plus
// one is the carrier id, as in CoRowParams.
void PbxCoSheet::RzBitBtn_AllSpClick() {
    const int choice = Control<QComboBox>("ComboBox_SP17")->currentIndex();
    if (choice < 0) return;
    if (!data_->SetAllCoCarrier(choice + 1)) return;
    for (QComboBox* c : ComboBox_SP) c->setCurrentIndex(choice);
}

void PbxCoSheet::RzBitBtn_AllADClick() {
    const QString digit = Control<QLineEdit>("cxMaskEdit_AD17")->text();
    // The mask allows an empty field, so an empty access digit is sent as well.
    if (!data_->SetAllCoAccessDigit(digit.toStdString())) return;
    for (QLineEdit* e : cxMaskEdit_AD) e->setText(digit);
}

void PbxCoSheet::RzBitBtn_AllFClick() {
    const bool on = Control<QCheckBox>("CheckBox_F17")->isChecked();
    if (!data_->SetAllCoFilter(on)) return;
    for (QCheckBox* c : CheckBox_F) c->setChecked(on);
}

void PbxCoSheet::RzBitBtn_ClearZXClick() {
    if (!AskAllowed(CO_PARAM, "是否清空全部外线的专线分机设置?")) return;
    Run(Button("RzBitBtn_ClearZX"), [this] {
        if (!data_->ClearAllDedicated()) return;
        for (QLineEdit* e : cxMaskEdit_Ext) e->clear();
    });
}

void PbxCoSheet::RzBitBtn_CopyClick() {
    auto* from = Control<QComboBox>("ComboBox1");
    auto* to = Control<QComboBox>("ComboBox2");
    const int source = from->currentIndex(), target = to->currentIndex() - 1;  // -1: every line
    if (source < 0 || target < -1) return;
    if (!AskAllowed(CO_PARAM, "是否拷贝 " + from->currentText().toStdString() + " 响铃参数到 " + to->currentText().toStdString() + " ?"))
        return;
    std::array<std::string, 8> ring;
    // The source line's ring fields are read before Run, so the operation copies the values shown
    // at the moment of the click.
    for (size_t k = 0; k < 8; ++k) ring[k] = cxMaskEdit_R[static_cast<size_t>(source) * 8 + k]->text().toStdString();
    Run(Button("RzBitBtn_Copy"), [this, source, target, ring] {
        if (!data_->CopyRingExtensions(source, target, ring)) return;
        for (int line = 0; line < kCoLines; ++line) {
            // The source line is never rewritten: with target 2 only line index 2 changes, and
            // with -1 every other line does.
            if (line == source || (target >= 0 && line != target)) continue;
            for (size_t k = 0; k < 8; ++k)
                cxMaskEdit_R[static_cast<size_t>(line) * 8 + k]->setText(QString::fromStdString(ring[k]));
        }
    });
}

void PbxCoSheet::RzBitBtn_AutoDutyClick() {
    const std::string a = Control<QLineEdit>("cxMaskEdit_AutoDuty1")->text().toStdString();
    const std::string b = Control<QLineEdit>("cxMaskEdit_AutoDuty2")->text().toStdString();
    // The result of SetAttendants is not used, and the default of Run enables the button again
    // afterwards.
    Run(Button("RzBitBtn_AutoDuty"), [this, a, b] { (void)data_->SetAttendants(a, b); });
}

}  // namespace halvern::gui
