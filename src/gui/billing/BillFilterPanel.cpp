/*
 * Builds the row of bill-search filters that stands for the BillFilter inside a
 * BillFilterControls. ShowControls sets the dates and the line from the controls. ReadControls
 * copies every widget back into the controls before a search. Prefix adds and removes, and the
 * extension/account checks, go through BillFilterControls. The panel then mirrors the result,
 * keeping the prefix list in the same order as controls.prefixes. The owner adds its own groups
 * and a search button to the same row.
 */
#include "BillFilterPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "billing/BillFilterControls.h"
#include "core/ExchangeLimits.h"

namespace halvern::gui {

namespace {

// fromStdString and toStdString convert through UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

// The text must be in yyyy-MM-dd form, the same format the date edits show and DateText writes.
QDate DateOf(const std::string& text) {
    return QDate::fromString(Q(text), QStringLiteral("yyyy-MM-dd"));
}
std::string DateText(const QDateEdit* d) {
    return S(d->date().toString(QStringLiteral("yyyy-MM-dd")));
}

// The masks of the edits: a prefix of one to eleven digits, an extension of two to four,
// an account of exactly two.
QLineEdit* MaskedEdit(QWidget* parent, const char* name, const char* pattern, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    // The validator is parented to the edit and is deleted with it. It checks the whole text, so a
    // half-typed value is allowed only as an intermediate state.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), e));
    e->setFixedWidth(width);
    return e;
}

QCheckBox* Box(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(name);
    // Every filter box starts checked.
    b->setChecked(true);
    return b;
}

// Enter in the prefix edit adds the prefix (and is not passed on to a default button).
class EnterFilter : public QObject {
public:
    EnterFilter(QObject* parent, std::function<void()> onEnter)
        : QObject(parent), onEnter_(std::move(onEnter)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                onEnter_();
                // Returning true consumes the key, so the dialog's default button never sees
                // Enter. Any other event goes on to the base handler.
                return true;
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> onEnter_;
};

}  // namespace

BillFilterPanel::BillFilterPanel(BillFilterControls& controls, QWidget* parent)
    : QWidget(parent), controls_(controls) {
    setObjectName("Panel_Filter");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);

    auto* period = new QGroupBox(QStringLiteral("起止时间"), this);
    period->setObjectName("GroupBox_Period");
    auto* pl = new QGridLayout(period);
    auto dateEdit = [period](const char* name) {
        auto* d = new QDateEdit(period);
        d->setObjectName(name);
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        return d;
    };
    from_ = dateEdit("DateEdit_Start");
    to_ = dateEdit("DateEdit_End");
    pl->addWidget(new QLabel(QStringLiteral("起"), period), 0, 0);
    pl->addWidget(from_, 0, 1);
    pl->addWidget(new QLabel(QStringLiteral("止"), period), 1, 0);
    pl->addWidget(to_, 1, 1);
    row_->addWidget(period);

    auto* calls = new QGroupBox(QStringLiteral("通话类型"), this);
    calls->setObjectName("GroupBox_CallType");
    auto* cl = new QVBoxLayout(calls);
    missed_ = Box(calls, "CheckBox_Missed", QStringLiteral("未接来电"));
    answered_ = Box(calls, "CheckBox_Answered", QStringLiteral("已接来电"));
    outgoing_ = Box(calls, "CheckBox_Outgoing", QStringLiteral("去电"));
    for (auto* b : {missed_, answered_, outgoing_}) cl->addWidget(b);
    row_->addWidget(calls);

    auto* numbers = new QGroupBox(QStringLiteral("号码类型"), this);
    numbers->setObjectName("GroupBox_NumType");
    auto* nl = new QGridLayout(numbers);
    // The order of these entries is the index into BillFilter types that ReadControls uses.
    const std::pair<const char*, const char*> typeBoxes[kBillNumTypes] = {
        {"CheckBox_Free", "免费电话"},          {"CheckBox_Local", "本地市话"},
        {"CheckBox_Domestic", "国内长途"},      {"CheckBox_DomesticIp", "国内IP"},
        {"CheckBox_International", "国际长途"}, {"CheckBox_InternationalIp", "国际IP"}};
    for (int i = 0; i < kBillNumTypes; ++i) {
        types_.push_back(Box(numbers, typeBoxes[i].first, QString::fromUtf8(typeBoxes[i].second)));
        // The boxes fill two columns row by row: i = 3 lands in row 1, column 1.
        nl->addWidget(types_.back(), i / 2, i % 2);
    }
    row_->addWidget(numbers);

    auto* prefixBox = new QGroupBox(QStringLiteral("字头"), this);
    prefixBox->setObjectName("GroupBox_Prefix");
    auto* xl = new QGridLayout(prefixBox);
    join_ = new QComboBox(prefixBox);
    join_->setObjectName("ComboBox_Join");
    join_->addItems({QString(), QStringLiteral("且"), QStringLiteral("或")});
    // Index 0 is an empty item, 1 is "且" and 2 is "或". ReadControls stores the raw index, so this
    // state becomes -1.
    join_->setCurrentIndex(-1);  // nothing selected: the prefix list is not used
    join_->setToolTip(QStringLiteral("字头与其他条件的组合方式"));
    prefix_ = MaskedEdit(prefixBox, "Edit_Prefix", R"(\d{1,11})", 110);
    addPrefix_ = new QToolButton(prefixBox);
    addPrefix_->setObjectName("Button_AddPrefix");
    addPrefix_->setArrowType(Qt::DownArrow);
    addPrefix_->setToolTip(QStringLiteral("添加字头"));
    prefixes_ = new QListWidget(prefixBox);
    prefixes_->setObjectName("ListBox_Prefix");
    prefixes_->setToolTip(QStringLiteral("双击删除字头"));
    prefixes_->setFixedHeight(64);
    xl->addWidget(join_, 0, 0, 1, 2);
    xl->addWidget(prefix_, 1, 0);
    xl->addWidget(addPrefix_, 1, 1);
    xl->addWidget(prefixes_, 2, 0, 1, 2);
    row_->addWidget(prefixBox);
    connect(addPrefix_, &QToolButton::clicked, this, &BillFilterPanel::Button_AddPrefixClick);
    // The filter is parented to the edit, so it lives exactly as long as the edit does.
    prefix_->installEventFilter(new EnterFilter(prefix_, [this] { Button_AddPrefixClick(); }));
    connect(prefixes_, &QListWidget::itemDoubleClicked, this, &BillFilterPanel::ListBox_PrefixDblClick);

    auto* other = new QGroupBox(QStringLiteral("其他"), this);
    other->setObjectName("GroupBox_Other");
    auto* ol = new QGridLayout(other);
    line_ = new QComboBox(other);
    line_->setObjectName("ComboBox_Line");
    line_->addItem(QStringLiteral("所有线路"));
    // Index 0 is all lines, and index i is line i, up to kCoLines.
    for (int i = 1; i <= kCoLines; ++i) line_->addItem(QStringLiteral("外线%1").arg(i));
    byExt_ = Box(other, "CheckBox_Ext", QStringLiteral("分机"));
    ext_ = MaskedEdit(other, "Edit_Ext", R"(\d{2,4})", 80);
    byAccount_ = Box(other, "CheckBox_Account", QStringLiteral("账号"));
    account_ = MaskedEdit(other, "Edit_Account", R"(\d\d)", 80);
    ol->addWidget(new QLabel(QStringLiteral("外线"), other), 0, 0);
    ol->addWidget(line_, 0, 1);
    ol->addWidget(byExt_, 1, 0);
    ol->addWidget(ext_, 1, 1);
    ol->addWidget(byAccount_, 2, 0);
    ol->addWidget(account_, 2, 1);
    row_->addWidget(other);
    connect(byExt_, &QCheckBox::clicked, this, &BillFilterPanel::CheckBox_ExtAccountClick);
    connect(byAccount_, &QCheckBox::clicked, this, &BillFilterPanel::CheckBox_ExtAccountClick);
}

void BillFilterPanel::AddGroup(QWidget* group) {
    row_->addWidget(group);
}

void BillFilterPanel::AddSearchButton(QPushButton* button) {
    row_->addWidget(button, 0, Qt::AlignVCenter);
    // The stretch keeps the row packed to the left. Groups added after this call would land to the
    // right of the stretch.
    row_->addStretch(1);
}

void BillFilterPanel::ShowControls() {
    from_->setDate(DateOf(controls_.controls.from));
    to_->setDate(DateOf(controls_.controls.to));
    // Only the dates and the line are reset here; the check boxes, prefixes and edits keep their
    // current state.
    line_->setCurrentIndex(0);
}

void BillFilterPanel::ReadPeriod() {
    controls_.controls.from = DateText(from_);
    controls_.controls.to = DateText(to_);
}

void BillFilterPanel::ReadControls() {
    BillFilter& c = controls_.controls;
    // The dates are read through ReadPeriod, the same path an owner can call on its own.
    ReadPeriod();
    c.missed = missed_->isChecked();
    c.answered = answered_->isChecked();
    c.outgoing = outgoing_->isChecked();
    for (std::size_t i = 0; i < types_.size(); ++i) c.types[i] = types_[i]->isChecked();
    controls_.combinator = join_->currentIndex();
    // With nothing selected the index is -1, which is read as 0, meaning all lines.
    c.line = std::max(0, line_->currentIndex());
    c.byExtension = byExt_->isChecked();
    c.extension = S(ext_->text());
    c.byAccount = byAccount_->isChecked();
    c.account = S(account_->text());
}

void BillFilterPanel::Button_AddPrefixClick() {
    const std::size_t before = controls_.controls.prefixes.size();
    // The edit shows whatever text AddPrefix returns. The list grows only if the controls really
    // added a prefix, so a rejected or duplicate prefix adds no row.
    prefix_->setText(Q(controls_.AddPrefix(S(prefix_->text()))));
    if (controls_.controls.prefixes.size() > before)
        prefixes_->addItem(Q(controls_.controls.prefixes.back()));
}

void BillFilterPanel::ListBox_PrefixDblClick() {
    const int row = prefixes_->currentRow();
    if (row < 0) return;
    // List rows match controls.prefixes by index, so the row number can be passed straight to
    // RemovePrefix. takeItem hands the item back to the caller, so it is deleted here.
    controls_.RemovePrefix(row);
    delete prefixes_->takeItem(row);
}

void BillFilterPanel::CheckBox_ExtAccountClick() {
    controls_.controls.byExtension = byExt_->isChecked();
    controls_.controls.byAccount = byAccount_->isChecked();
    // ExtAccountClicked may change either flag, so both are written back to the boxes. setChecked
    // does not emit clicked, so this does not call itself again.
    controls_.ExtAccountClicked();
    byExt_->setChecked(controls_.controls.byExtension);
    byAccount_->setChecked(controls_.controls.byAccount);
}

}  // namespace halvern::gui
