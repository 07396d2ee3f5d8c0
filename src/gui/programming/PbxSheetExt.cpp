// Sheet "分机参数": the extension grid and the settings for all extensions at once.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "PbxSheet.h"
#include "PbxWidgets.h"
#include "UnitFormExt.h"
#include "UnitFormPBX.h"
#include "programming/ExtParamTexts.h"
#include "programming/ParamDefaults.h"
#include "ui/ReadOnlyGrid.h"

namespace halvern::gui {
namespace {

QStringList TimeLimitItems() {
    QStringList items;
    for (const std::string& t : ExtTimeLimitItems()) items << QString::fromStdString(t);
    return items;
}

QStringList GradeItems(int count) {
    QStringList items;
    for (int g = 0; g < count; ++g) items << QString::fromStdString(GradeText(g));
    return items;
}

}  // namespace

// Builds the extension grid at the top and the "全部分机设置" frame below it. Each "设置" button starts
// disabled and is enabled only after the user changes its own control. The "无限制", "恢复" and "清空"
// buttons need no value, so they stay enabled.
PbxExtSheet::PbxExtSheet(TFormPBX& window) : PbxSheet(window) {
    QWidget* page = this;
    auto* v = new QVBoxLayout(page);
    auto* caption = new QLabel(QStringLiteral("*双击表中记录行进入分机设置*"), page);
    caption->setObjectName("Label_ExtHint");
    caption->setStyleSheet(QStringLiteral("color: #c00000;"));
    v->addWidget(caption);

    // The 12 columns match the header labels and the order in which RefreshExtGrid appends the
    // items of each row.
    extItems_ = new QStandardItemModel(0, 12, page);
    extItems_->setHorizontalHeaderLabels({QStringLiteral("端口"), QStringLiteral("分机"), QStringLiteral("用户"),
                                          QStringLiteral("监录"), QStringLiteral("监听"), QStringLiteral("缩位拨号"),
                                          QStringLiteral("所属群组"), QStringLiteral("出局模式"),
                                          QStringLiteral("呼出线路"), QStringLiteral("呼出限时"),
                                          QStringLiteral("等级1"), QStringLiteral("等级2")});
    // The grid is read-only with single selection, so double-clicking a row is the only way into
    // the settings for one extension.
    extGrid_ = MakeReadOnlyGrid(page, extItems_, QAbstractItemView::SingleSelection);
    extGrid_->setObjectName("cxGrid_Ext");
    extGrid_->setToolTip(QStringLiteral("双击进入分机设置"));
    extGrid_->verticalHeader()->setVisible(false);
    extGrid_->verticalHeader()->setDefaultSectionSize(22);
    extGrid_->setAlternatingRowColors(true);
    // There are 11 widths for the first 11 columns. The twelfth column (等级2) keeps its default
    // width.
    const int widths[] = {50, 70, 130, 50, 50, 70, 80, 80, 100, 100, 150};
    for (int i = 0; i < 11; ++i) extGrid_->setColumnWidth(i, widths[i]);
    connect(extGrid_, &QTableView::doubleClicked, this, &PbxExtSheet::ExtGridDblClick);
    v->addWidget(extGrid_, 1);

    auto* frame = MakeFrame(page, "GroupBox_AllExt", "全部分机设置");
    auto* g = new QGridLayout(frame);
    g->setHorizontalSpacing(8);
    // These are six captions in layout row 0. The last one (呼出等级) spans columns 5 and 6, so it
    // sits above both grade combos.
    const char* labels[] = {"监录", "所属群组", "出局模式", "呼出线路", "呼出限时", "呼出等级"};
    for (int i = 0; i < 6; ++i) {
        QLabel* l = MakeLabel(frame, labels[i]);
        // The names run Label_AllExt1 to Label_AllExt6.
        l->setObjectName(QStringLiteral("Label_AllExt%1").arg(i + 1));  // a key of Forms.GUI
        g->addWidget(l, 0, i == 5 ? 5 : i, 1, i == 5 ? 2 : 1);
    }

    auto* rec = MakeCheck(frame, "CheckBox_ExtRec", "监录");
    // The group combo's index, not its text, is passed to SetAllExtGroup.
    auto* group = MakeCombo(frame, "ComboBox_ExtGroup", {}, 90);
    for (const std::string& g : ExtGroupItems()) group->addItem(QString::fromStdString(g));
    // Index 0 is 非直拨 and index 1 is 直拨. RzBitBtn_DialModeClick turns index 1 into mode 1 and any
    // other index into 0.
    auto* dial = MakeCombo(frame, "ComboBox_DialMode", {QStringLiteral("非直拨"), QStringLiteral("直拨")}, 90);
    auto* limitTime = MakeCombo(frame, "ComboBox_LimitTime", TimeLimitItems(), 120);
    // The combo is editable so a number of minutes can be typed. NoInsert keeps typed text out of
    // the item list.
    limitTime->setEditable(true);
    limitTime->setInsertPolicy(QComboBox::NoInsert);
    limitTime->setCompleter(nullptr);  // a typed number is not completed to an item
    auto* grade1 = MakeCombo(frame, "ComboBox_Grade1", GradeItems(11), 170);
    auto* grade2 = MakeCombo(frame, "ComboBox_Grade2", GradeItems(11), 170);
    // Nothing is chosen at the start, so no setting is implied. Each click handler refuses an
    // index of -1.
    for (QComboBox* c : {group, dial, limitTime, grade1, grade2}) c->setCurrentIndex(-1);
    // The editable limit-time line starts empty as well.
    limitTime->setEditText(QString());
    // Row 1 holds the controls under their captions. Column 3 has no control, because its "无限制"
    // button takes that place.
    g->addWidget(rec, 1, 0);
    g->addWidget(group, 1, 1);
    g->addWidget(dial, 1, 2);
    g->addWidget(limitTime, 1, 4);
    g->addWidget(grade1, 1, 5);
    g->addWidget(grade2, 1, 6);

    auto* bRec = MakeButton(frame, "RzBitBtn_ExtRec", "设置");
    auto* bGroup = MakeButton(frame, "RzBitBtn_ExtGroup", "设置");
    auto* bDial = MakeButton(frame, "RzBitBtn_DialMode", "设置");
    auto* bLine = MakeButton(frame, "RzBitBtn_LimitLine", "无限制");
    auto* bTime = MakeButton(frame, "RzBitBtn_LimitTime", "设置");
    auto* bGrade = MakeButton(frame, "RzBitBtn_Grade1", "设置");
    g->addWidget(bRec, 2, 0);
    g->addWidget(bGroup, 2, 1);
    g->addWidget(bDial, 2, 2);
    // Clearing the line limit needs no value, so this button sits in the control row and is never
    // disabled.
    g->addWidget(bLine, 1, 3);
    g->addWidget(bTime, 2, 4);
    g->addWidget(bGrade, 2, 5, 1, 2);
    for (QPushButton* b : {bRec, bGroup, bDial, bTime, bGrade}) b->setEnabled(false);

    auto* maint = new QVBoxLayout;
    // "恢复" and "清空" stack in column 8 across rows 0 to 2. The stretch on column 7 pushes them to
    // the right edge.
    auto* restore = MakeButton(frame, "RzBitBtn_ExtRestore", "恢复", 110);
    restore->setToolTip(QStringLiteral("分机号恢复为8001--8240"));
    auto* clearUser = MakeButton(frame, "RzBitBtn_ClearUser", "清空", 110);
    clearUser->setToolTip(QStringLiteral("清空全部分机用户名"));
    maint->addWidget(restore);
    maint->addWidget(clearUser);
    g->addLayout(maint, 0, 8, 3, 1);
    g->setColumnStretch(7, 1);
    v->addWidget(frame);

    // clicked and activated fire only on user action. Programmatic changes therefore never enable
    // these buttons.
    connect(rec, &QCheckBox::clicked, bRec, [bRec] { bRec->setEnabled(true); });
    connect(group, &QComboBox::activated, bGroup, [bGroup] { bGroup->setEnabled(true); });
    connect(dial, &QComboBox::activated, bDial, [bDial] { bDial->setEnabled(true); });
    // textEdited fires only while typing, not on setEditText. The handler can therefore clear the
    // field without calling itself again.
    connect(limitTime->lineEdit(), &QLineEdit::textEdited, this, &PbxExtSheet::ComboBox_LimitTimeChange);
    // Picking a list item clears the typed flag. RzBitBtn_LimitTimeClick then leaves the chosen
    // text as it is.
    connect(limitTime, &QComboBox::activated, this, [this, bTime] {
        limitTimeTyped_ = false;
        bTime->setEnabled(true);
    });
    // Both grade combos share one handler, which keeps grade 2 in step with grade 1.
    connect(grade1, &QComboBox::activated, this, &PbxExtSheet::ComboBox_GradeChange);
    connect(grade2, &QComboBox::activated, this, &PbxExtSheet::ComboBox_GradeChange);
    connect(bRec, &QPushButton::clicked, this, &PbxExtSheet::RzBitBtn_ExtRecClick);
    connect(bGroup, &QPushButton::clicked, this, &PbxExtSheet::RzBitBtn_ExtGroupClick);
    connect(bDial, &QPushButton::clicked, this, &PbxExtSheet::RzBitBtn_DialModeClick);
    connect(bLine, &QPushButton::clicked, this, &PbxExtSheet::RzBitBtn_LimitLineClick);
    connect(bTime, &QPushButton::clicked, this, &PbxExtSheet::RzBitBtn_LimitTimeClick);
    connect(bGrade, &QPushButton::clicked, this, &PbxExtSheet::RzBitBtn_Grade1Click);
    connect(restore, &QPushButton::clicked, this, &PbxExtSheet::RzBitBtn_ExtRestoreClick);
    connect(clearUser, &QPushButton::clicked, this, &PbxExtSheet::RzBitBtn_ClearUserClick);
}

// Rebuilds every row from data_->ExtGridRows() and then restores the current row at column 0 if it
// still exists. For example, with row 5 current and 240 rows reloaded, row 5 is selected again. If
// only 3 rows come back, no row is made current.
void PbxExtSheet::RefreshExtGrid() {
    const QModelIndex current = extGrid_->currentIndex();
    extItems_->removeRows(0, extItems_->rowCount());
    auto text = [](const std::string& t) { return new QStandardItem(QString::fromStdString(t)); };
    // These cells show a check box. The flags leave out ItemIsUserCheckable, so a click cannot
    // toggle them.
    auto check = [](bool on) {
        auto* item = new QStandardItem;
        item->setData(on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return item;
    };
    for (const ExtGridRow& r : data_->ExtGridRows())
        extItems_->appendRow({text(std::to_string(r.port)), text(r.extNo), text(r.userName),
                              check(r.recording), check(r.listen), check(r.shortDial), text(r.group),
                              text(r.dialMode), text(r.lineLimit), text(r.timeLimit), text(r.grade1),
                              text(r.grade2)});
    if (current.isValid() && current.row() < extItems_->rowCount())
        extGrid_->setCurrentIndex(extItems_->index(current.row(), 0));
}

// Opens the dialog for one extension. It needs a current row, an openExtDialog callback, no dialog
// already open (busy_ is 0), a true result from runner_->OneKeyStop() and
// data_->OpenExtDialogAllowed(). The grid is reloaded afterwards so the dialog's changes appear.
void PbxExtSheet::ExtGridDblClick() {
    const QModelIndex current = extGrid_->currentIndex();
    if (!current.isValid() || !w_.openExtDialog || busy_ > 0 || !runner_->OneKeyStop()) return;
    if (!data_->OpenExtDialogAllowed()) return;
    // The port comes from the text of column 0, which RefreshExtGrid fills with
    // std::to_string(r.port).
    const int port = extItems_->item(current.row(), 0)->text().toInt();
    // While busy_ is above 0, a further double-click returns at the check above.
    ++busy_;  // the window stays open while its dialog is shown
    w_.openExtDialog(port);
    --busy_;
    RefreshExtGrid();
}

// The typed time limit: a list item stays as chosen; a typed whole number 1..60 enables
// "设置"; any other typed text is emptied.
void PbxExtSheet::ComboBox_LimitTimeChange(const QString& text) {
    auto* box = Control<QComboBox>("ComboBox_LimitTime");
    QPushButton* set = Button("RzBitBtn_LimitTime");
    // The flag is reset first, so every path that does not accept a typed number leaves it false.
    limitTimeTyped_ = false;
    // Text starting with 限 or 无 counts as item text. The button is enabled only when that exact
    // text is an item, so a partly typed item leaves it disabled.
    if (text.startsWith(QStringLiteral("限")) || text.startsWith(QStringLiteral("无"))) {
        set->setEnabled(box->findText(text) >= 0);
        return;
    }
    if (!text.isEmpty() && TimeLimitOfField(text.toStdString())) {
        limitTimeTyped_ = true;
        set->setEnabled(true);
        return;
    }
    // Any other text, such as "abc", is wiped and the button is disabled.
    box->setEditText(QString());
    set->setEnabled(false);
}

// Once grade 1 is chosen, grade 2 defaults to the same index if it is unset, and AdjustSecondGrade
// then picks its final index. Grade 2 can be changed only when grade 1's index is above 1; for
// example, index 0 or 1 disables it. The button follows whether grade 1 has a choice.
void PbxExtSheet::ComboBox_GradeChange() {
    auto* g1 = Control<QComboBox>("ComboBox_Grade1");
    auto* g2 = Control<QComboBox>("ComboBox_Grade2");
    const int first = g1->currentIndex();
    if (first >= 0) {
        const int second = g2->currentIndex() < 0 ? first : g2->currentIndex();
        g2->setCurrentIndex(AdjustSecondGrade(first, second));
        g2->setEnabled(first > 1);
    }
    Button("RzBitBtn_Grade1")->setEnabled(first >= 0);
}

// The check box is read at click time, after the question is answered. The result of
// SetAllExtRecording is ignored and the grid is reloaded either way.
void PbxExtSheet::RzBitBtn_ExtRecClick() {
    if (!AskAllowed(EXT_PARAM, "是否设置全部分机监录状态?")) return;
    const bool on = Control<QCheckBox>("CheckBox_ExtRec")->isChecked();
    Run(Button("RzBitBtn_ExtRec"), [this, on] {
        (void)data_->SetAllExtRecording(on);
        RefreshExtGrid();
    });
}

// With no group chosen (index -1), the method returns without asking.
void PbxExtSheet::RzBitBtn_ExtGroupClick() {
    const int group = Control<QComboBox>("ComboBox_ExtGroup")->currentIndex();
    if (group < 0 || !AskAllowed(EXT_PARAM, "是否设置全部分机群组?")) return;
    Run(Button("RzBitBtn_ExtGroup"), [this, group] {
        (void)data_->SetAllExtGroup(group);
        RefreshExtGrid();
    });
}

// With no mode chosen (index -1), the method returns without asking.
void PbxExtSheet::RzBitBtn_DialModeClick() {
    const int mode = Control<QComboBox>("ComboBox_DialMode")->currentIndex();
    if (mode < 0 || !AskAllowed(EXT_PARAM, "是否设置全部分机出局模式?")) return;
    Run(Button("RzBitBtn_DialMode"), [this, mode] {
        (void)data_->SetAllExtDialMode(mode == 1 ? 1 : 0);
        RefreshExtGrid();
    });
}

// Clearing the line limit takes no value from the form, so only the question guards it.
void PbxExtSheet::RzBitBtn_LimitLineClick() {
    if (!AskAllowed(EXT_PARAM, "是否取消全部分机只能使用某外线呼出的限制?")) return;
    Run(Button("RzBitBtn_LimitLine"), [this] {
        (void)data_->ClearAllExtLineLimit();
        RefreshExtGrid();
    });
}

// The current text is either an item or a typed number. TimeLimitOfField gives no value for text
// it cannot read, and then nothing is asked or sent.
void PbxExtSheet::RzBitBtn_LimitTimeClick() {
    auto* box = Control<QComboBox>("ComboBox_LimitTime");
    const auto minutes = TimeLimitOfField(box->currentText().toStdString());
    if (!minutes || !AskAllowed(EXT_PARAM, "是否设置全部分机呼出限时?")) return;
    // The flag is copied now, so the lambda acts on the state at the moment of the click.
    const bool typed = limitTimeTyped_;
    Run(Button("RzBitBtn_LimitTime"), [this, box, m = *minutes, typed] {
        (void)data_->SetAllExtTimeLimit(m);
        // A typed number is rewritten as TimeLimitText(m), so the field shows the same wording as
        // the list items.
        if (typed) {
            box->setEditText(QString::fromStdString(TimeLimitText(m)));
            limitTimeTyped_ = false;
        }
        RefreshExtGrid();
    });
}

// If grade 2 is unset, grade 1 is sent for both. For example, g1 = 3 with no grade 2 gives
// SetAllExtClasses(3, 3).
void PbxExtSheet::RzBitBtn_Grade1Click() {
    const int g1 = Control<QComboBox>("ComboBox_Grade1")->currentIndex();
    const int g2 = Control<QComboBox>("ComboBox_Grade2")->currentIndex();
    if (g1 < 0 || !AskAllowed(EXT_PARAM, "是否设置全部分机呼出等级?")) return;
    Run(Button("RzBitBtn_Grade1"), [this, g1, g2] {
        (void)data_->SetAllExtClasses(g1, g2 < 0 ? g1 : g2);
        RefreshExtGrid();
    });
}

// When the numbers are restored, the extension masks are applied again and the number-plan grid is
// reloaded, since both depend on extension numbers. The extension grid is reloaded whether or not
// the restore succeeded.
void PbxExtSheet::RzBitBtn_ExtRestoreClick() {
    if (!AskAllowed(EXT_PARAM, "是否将分机号恢复为8001--8240?")) return;
    Run(Button("RzBitBtn_ExtRestore"), [this] {
        if (data_->RestoreExtNumbers()) {
            w_.ApplyExtNumberMasks();
            w_.Numbers().OpenNumberGrid();
        }
        RefreshExtGrid();
    });
}

// This action does not go through Run. The grid is reloaded only when ClearUserNames reports
// success.
void PbxExtSheet::RzBitBtn_ClearUserClick() {
    if (!AskAllowed(EXT_PARAM, "是否清空全部分机用户名")) return;
    if (data_->ClearUserNames()) RefreshExtGrid();
}

}  // namespace halvern::gui
