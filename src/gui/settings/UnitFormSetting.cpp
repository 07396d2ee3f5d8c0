/*
 * Builds a fixed-size window of three tab pages whose controls carry their design names, and keeps
 * all values in a FormSettingModel. FillControls copies the model into the controls, and each save
 * button's Take step copies one page back before the model saves it. The rate grid is a
 * QStandardItemModel rebuilt from the model's rows. Its RateDelegate sends every edit to the model
 * and shows the model's accepted text. The filling_ and refreshing_ flags stop the change handlers
 * from reacting while the code itself sets values.
 */
#include "UnitFormSetting.h"

#include "ui/ReportPreview.h"
#include "ui/UnitShowProgressMsg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "ui/ReportPreview.h"
#include "ui/UnitShowProgressMsg.h"
#include "settings/ApplyFormTexts.h"

namespace halvern::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& q) { return q.toStdString(); }
// Converts the model's item lists into Qt lists for the combo boxes.
QStringList Items(const std::vector<std::string>& v) {
    QStringList l;
    for (const auto& s : v) l << Q(s);
    return l;
}
// The pattern is anchored, so the whole text must match. The validator is parented to the edit and
// is destroyed with it.
QRegularExpressionValidator* Mask(const std::string& pattern, QObject* parent) {
    return new QRegularExpressionValidator(QRegularExpression(QRegularExpression::anchoredPattern(Q(pattern))), parent);
}

// The grid's columns: the key and an unbound column, both hidden, then the eight shown.
constexpr int kFirstShown = 2;
// One name per grid column, in grid order, published as the grid's columnNames property so that
// ApplyFormTexts keys each column by it.
const char* const kColumnNames[] = {"cxGrid1DBTableView1fid",      "cxGrid1DBTableView1Column1",
                                    "cxGrid1DBTableView1n_spname", "cxGrid1DBTableView1n_prefix",
                                    "cxGrid1DBTableView1n_typename", "cxGrid1DBTableView1n_base_s",
                                    "cxGrid1DBTableView1n_base_f", "cxGrid1DBTableView1n_time_s",
                                    "cxGrid1DBTableView1n_time_f", "cxGrid1DBTableView1n_plus"};

}  // namespace

// The editors of the rate grid: the two fixed lists, the prefix with its rule, numbers.
class RateDelegate : public QStyledItemDelegate {
public:
    // Parented to the form, so the delegate lives as long as the window.
    RateDelegate(TFormSetting& form) : QStyledItemDelegate(&form), form_(form) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        // Turns the grid column back into the model's column index before choosing the editor.
        const int col = i.column() - kFirstShown;
        // The carrier and number-type columns are edited by picking from the model's fixed lists.
        if (col == kColCarrier || col == kColType) {
            auto* box = new QComboBox(parent);
            box->addItems(Items(col == kColCarrier ? FormSettingModel::kCarrierItems : FormSettingModel::kNumTypeItems));
            form_.s_.comboExt.AttachDropColours(box);
            return box;
        }
        auto* e = qobject_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, o, i));
        // Falls back to a plain line edit when the default editor is not one.
        if (!e) e = new QLineEdit(parent);
        if (col == kColPrefix) {
            // Digits followed by "%"; a percent sign is appended as soon as it is missing.
            e->setValidator(Mask("\\d*%?", e));
            QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
                PrefixEdit p = FormSettingModel::PrefixRule(S(t));
                // A negative caret means the rule leaves the text as typed.
                if (p.caret < 0) return;
                e->setText(Q(p.text));
                e->setCursorPosition(p.caret);
            });
        } else if (col == kColBaseS || col == kColTimeS) {
            // The base and time columns in seconds accept up to nine digits with no decimals.
            e->setValidator(Mask("\\d{0,9}", e));
        } else {
            // The remaining columns accept up to nine digits and up to four decimals. For example,
            // "12.5" is accepted and "12.34567" is refused.
            e->setValidator(Mask("\\d{0,9}(\\.\\d{0,4})?", e));
        }
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& i) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // A text not in the list makes findText return -1, which leaves the box with nothing
            // selected.
            box->setCurrentIndex(box->findText(i.data().toString()));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, i);
    }
    // Ignores the item model. The value goes through CellEdited, so the rate model decides what
    // the cell finally shows.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& i) const override {
        QString text = qobject_cast<QComboBox*>(editor) ? static_cast<QComboBox*>(editor)->currentText()
                                                        : static_cast<QLineEdit*>(editor)->text();
        form_.CellEdited(i.row(), i.column() - kFirstShown, text);
    }

private:
    TFormSetting& form_;
};

// Order matters. The pages are built and named, Forms.GUI is applied, and only then is the baud
// list read, so that a list replaced by the file is the one the model matches. After that the
// model loads, the controls are filled and the rights applied.
TFormSetting::TFormSetting(GuiSession& session, TDbSetting& settings, ISettingActions& actions, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session), model_(session.db, settings, session.user, *session.prompts, actions) {
    setObjectName("FormSetting");
    setWindowTitle(QStringLiteral("话务台参数设置"));
    pages_ = new QTabWidget(this);
    pages_->setObjectName("RzPageControl1");
    QWidget* sheets[] = {BuildCommSheet(), BuildBillingSheet(), BuildHostSheet()};
    const char* captions[] = {"通信参数", "计费参数", "酒店接口"};
    for (int i = 0; i < 3; ++i) {
        sheets[i]->setObjectName(QString("TabSheet%1").arg(i + 1));
        pages_->addTab(sheets[i], QString::fromUtf8(captions[i]));
    }
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addWidget(pages_);
    // Not resizable: the design size.
    setFixedSize(kDesignWidth, kDesignHeight);

    ApplyFormTexts(this, s_.ProgramFolder(), &s_.comboExt);
    // The baud rate is found and stored by the text of the list as it stands now.
    {
        auto* baud = Control<QComboBox>("RzComboBox_Baud");
        model_.comm.baudItems.clear();
        for (int i = 0; i < baud->count(); ++i) model_.comm.baudItems.push_back(S(baud->itemText(i)));
    }
    model_.FormCreate();
    FillControls();
    ApplyRights();
}

TFormSetting::~TFormSetting() = default;

void TFormSetting::ApplyRights() {
    // A single right covers all three pages.
    for (int i = 0; i < pages_->count(); ++i) pages_->widget(i)->setEnabled(model_.Allowed());
}

void TFormSetting::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The deposit box is refreshed from the model each time the window is shown, after FormShow
    // has run.
    model_.FormShow();
    Control<QCheckBox>("CheckBox_Deposit")->setChecked(model_.billing.deposit);
}

// ---------------------------------------------------------------- building

QWidget* TFormSetting::BuildCommSheet() {
    auto* page = new QWidget;
    auto* pbx = new QGroupBox(QStringLiteral("交换机通信设置"), page);
    pbx->setObjectName("RzGroupBox1");
    auto* net = new QRadioButton(QStringLiteral("网络接口"), pbx);
    net->setObjectName("RzRadioButton_Net");
    auto* com = new QRadioButton(QStringLiteral("RS232串口"), pbx);
    com->setObjectName("RzRadioButton_Com");
    auto* ip = new QLineEdit(pbx);
    ip->setObjectName("cxMaskEdit_IP");
    auto* comList = new QComboBox(pbx);
    comList->setObjectName("RzComboBox_Com");
    comList->addItems(Items(FormSettingModel::kComItems));
    auto* proto = new QComboBox(pbx);
    proto->setObjectName("RzComboBox_SckType");
    proto->addItems(Items(FormSettingModel::kProtocolItems));
    auto* port = new QLineEdit(pbx);
    port->setObjectName("cxMaskEdit_Port");
    port->setValidator(Mask("\\d+", port));
    auto* upload = new QCheckBox(QStringLiteral("启动后上传话单"), pbx);
    upload->setObjectName("CheckBox1");
    auto* g1 = new QGridLayout(pbx);
    auto label = [](const char* name, const char* text, QWidget* parent) {
        auto* l = new QLabel(QString::fromUtf8(text), parent);
        l->setObjectName(name);
        return l;
    };
    g1->addWidget(net, 0, 0);
    g1->addWidget(label("RzLabel_IP", "交换机IP：", pbx), 0, 1);
    g1->addWidget(ip, 0, 2);
    g1->addWidget(label("RzLabel_SckType", "通讯协议：", pbx), 0, 3);
    g1->addWidget(proto, 0, 4);
    g1->addWidget(label("RzLabel_Port", "本机端口：", pbx), 1, 3);
    g1->addWidget(port, 1, 4);
    g1->addWidget(com, 2, 0);
    g1->addWidget(label("RzLabel_Com", "串口编号：", pbx), 2, 1);
    g1->addWidget(comList, 2, 2);
    g1->addWidget(upload, 3, 0, 1, 3);

    auto* host = new QGroupBox(QStringLiteral("酒店话单转发接口"), page);
    host->setObjectName("RzGroupBox2");
    const char* modes[][2] = {{"RzRadioButton_Off", "停用转发接口"},
                              {"RzRadioButton_Tcp", "转发到网络(TCP)"},
                              {"RzRadioButton_Rs232", "通过RS232串口转发"},
                              {"RzRadioButton_File", "转发到文件（按日期命名）"}};
    auto* g2 = new QGridLayout(host);
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(modes[i][1]), host);
        r->setObjectName(modes[i][0]);
        g2->addWidget(r, i, 0);
    }
    auto* listen = new QLineEdit(host);
    listen->setObjectName("cxMaskEdit_ExPort");
    listen->setValidator(Mask("\\d+", listen));
    auto* exCom = new QComboBox(host);
    exCom->setObjectName("RzComboBox_ExCom");
    exCom->addItems(Items(FormSettingModel::kComItems));
    auto* baud = new QComboBox(host);
    baud->setObjectName("RzComboBox_Baud");
    baud->addItems(Items(FormSettingModel::kBaudItems));
    auto* folder = new QLineEdit(host);
    folder->setObjectName("RzButtonEdit_Folder");
    folder->setReadOnly(true);
    // The browse action is flagged as the edit's button, so the ButtonVisible key of Forms.GUI
    // reaches it.
    QAction* browse = folder->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setProperty("editButton", true);
    connect(browse, &QAction::triggered, this, &TFormSetting::RzButtonEdit_FolderButtonClick);
    g2->addWidget(label("RzLabel_ExPort", "监听端口：", host), 1, 1);
    g2->addWidget(listen, 1, 2);
    g2->addWidget(label("RzLabel_ExCom", "串口编号：", host), 2, 1);
    g2->addWidget(exCom, 2, 2);
    g2->addWidget(label("RzLabel_Baud", "波  特  率：", host), 2, 3);
    g2->addWidget(baud, 2, 4);
    g2->addWidget(label("RzLabel_Folder", "保存目录：", host), 3, 1);
    g2->addWidget(folder, 3, 2, 1, 3);

    auto* save = new QPushButton(QStringLiteral("保存"), page);
    save->setObjectName("RzBitBtn1");
    connect(save, &QPushButton::clicked, this, &TFormSetting::RzBitBtn1Click);
    // activated fires only on the user's choice. FillControls' setCurrentIndex therefore does not
    // re-derive the port.
    connect(proto, &QComboBox::activated, this, &TFormSetting::RzComboBox_SckTypeClick);
    // clicked fires only on user clicks, so setChecked in FillControls does not trigger the upload
    // confirmation.
    connect(upload, &QCheckBox::clicked, this, &TFormSetting::CheckBox1Click);

    auto* lay = new QVBoxLayout(page);
    lay->addWidget(pbx);
    lay->addWidget(host);
    lay->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(save);
    lay->addLayout(row);
    return page;
}

QWidget* TFormSetting::BuildBillingSheet() {
    auto* page = new QWidget;
    auto* box = [&] {
        auto* g = new QGroupBox(QStringLiteral("话单记录"), page);
        g->setObjectName("RzGroupBox3");
        return g;
    }();
    auto check = [](const char* name, const char* text, QWidget* parent) {
        auto* c = new QCheckBox(QString::fromUtf8(text), parent);
        c->setObjectName(name);
        return c;
    };
    auto* out = check("CheckBox_BillOut", "记录外线去电话单", box);
    auto* in = check("CheckBox_BillIn", "记录外线来电话单", box);
    auto* ext = check("CheckBox_BillExt", "记录分机通话话单", box);
    ext->hide();  // never shown: its stored value is written back unchanged
    auto* areaLabel = new QLabel(QStringLiteral("本地区号"), box);
    areaLabel->setObjectName("RzLabel_AreaCode");
    auto* area = new QLineEdit(box);
    area->setObjectName("Edit_AreaCode");
    area->setMaxLength(6);
    // textChanged also fires while FillControls sets the text, so the handler checks filling_.
    connect(area, &QLineEdit::textChanged, this, &TFormSetting::Edit_AreaCodeChange);
    auto* deposit = check("CheckBox_Deposit", "开启押金控制", box);
    auto* h = new QHBoxLayout(box);
    h->addWidget(out);
    h->addWidget(in);
    h->addWidget(ext);
    h->addSpacing(12);
    h->addWidget(areaLabel);
    h->addWidget(area);
    h->addSpacing(12);
    h->addWidget(deposit);
    h->addStretch(1);

    auto* rates = new QGroupBox(QStringLiteral("去电费率参数"), page);
    rates->setObjectName("RzGroupBox4");
    auto* bar = new QToolBar(rates);
    bar->setObjectName("RzToolbar1");
    auto tool = [&](const char* name, const char* text, void (TFormSetting::*slot)()) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(QString::fromUtf8(text));
        bar->addWidget(b);
        if (slot) connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    tool("RzToolButton_New", "新增", &TFormSetting::RzToolButton_NewClick);
    // Starts disabled. RefreshGrid and GridRowChanged enable it whenever the model allows a
    // deletion.
    tool("RzToolButton_Del", "删除 ", &TFormSetting::RzToolButton_DelClick)->setEnabled(false);
    tool("RzToolButton_Print", "打印", &TFormSetting::RzToolButton_PrintClick);

    // Two hidden leading columns plus the model's rate columns; the headers follow the same
    // layout.
    items_ = new QStandardItemModel(0, 2 + kRateColumns, this);
    QStringList headers{"fid", ""};
    for (const char* c : FormSettingModel::kRateColumnCaptions) headers << QString::fromUtf8(c);
    items_->setHorizontalHeaderLabels(headers);
    grid_ = new QTableView(rates);
    grid_->setObjectName("cxGrid1");
    grid_->setModel(items_);
    QStringList names;
    for (const char* n : kColumnNames) names << n;
    // Set before ApplyFormTexts runs in the constructor, so Forms.GUI keys each column by these
    // names. Such a key can also show columns 0 and 1.
    grid_->setProperty("columnNames", names);
    grid_->setColumnHidden(0, true);
    grid_->setColumnHidden(1, true);
    grid_->setItemDelegate(new RateDelegate(*this));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    grid_->horizontalHeader()->setSectionsMovable(false);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid_->verticalHeader()->setDefaultSectionSize(22);
    grid_->setToolTip(QStringLiteral("鼠标右键进行相关操作"));
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Row changes caused by RefreshGrid repopulating and re-selecting are ignored through
    // refreshing_. Only the user's moves reach the model.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur, const QModelIndex&) {
                if (!refreshing_) GridRowChanged(cur.isValid() ? cur.row() : -1);
            });
    menu_ = new QMenu(this);
    menu_->setObjectName("PopupMenu1");
    QAction* ins = menu_->addAction(QStringLiteral("插入行"));
    ins->setObjectName("N_Insert");
    connect(ins, &QAction::triggered, this, &TFormSetting::RzToolButton_NewClick);
    QAction* del = menu_->addAction(QStringLiteral("删除选定行"));
    del->setObjectName("N_Delete");
    connect(del, &QAction::triggered, this, &TFormSetting::RzToolButton_DelClick);
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu_->exec(grid_->viewport()->mapToGlobal(p)); });
    auto* note = new QLabel(QStringLiteral("* 号码字头必须以\"%\"结束 *"), rates);
    note->setObjectName("RzLabel_Note");
    note->setStyleSheet(QStringLiteral("color: blue;"));
    auto* v = new QVBoxLayout(rates);
    v->addWidget(bar);
    v->addWidget(grid_, 1);
    v->addWidget(note);

    auto* save = new QPushButton(QStringLiteral("保存"), page);
    save->setObjectName("RzBitBtn3");
    connect(save, &QPushButton::clicked, this, &TFormSetting::RzBitBtn3Click);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(box);
    lay->addWidget(rates, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(save);
    lay->addLayout(row);
    return page;
}

QWidget* TFormSetting::BuildHostSheet() {
    auto* page = new QWidget;
    auto* fwd = new QGroupBox(QStringLiteral("话单转发"), page);
    fwd->setObjectName("RzGroupBox5");
    // Shows the model's default format until FillControls puts in the stored one.
    auto* format = new QLineEdit(Q(FormSettingModel::kDefaultBillFormat), fwd);
    format->setObjectName("Edit_BillFormat");
    auto make = [](auto* w, const char* name) {
        w->setObjectName(name);
        return w;
    };
    auto* out = make(new QCheckBox(QStringLiteral("外线去电话单"), fwd), "CheckBox_Out");
    auto* in = make(new QCheckBox(QStringLiteral("外线来电话单"), fwd), "CheckBox_In");
    auto* ext = make(new QCheckBox(QStringLiteral("分机通话话单"), fwd), "CheckBox_Ext");
    ext->hide();
    auto* alignBox = make(new QWidget(fwd), "Panel_Align");
    auto* left = make(new QRadioButton(QStringLiteral("固定长度时左对齐"), alignBox), "RzRadioButton_Left");
    auto* right = make(new QRadioButton(QStringLiteral("固定长度时右对齐"), alignBox), "RzRadioButton_Right");
    auto* al = new QHBoxLayout(alignBox);
    al->setContentsMargins(0, 0, 0, 0);
    al->addWidget(left);
    al->addWidget(right);
    al->addStretch(1);
    auto* lenBox = make(new QWidget(fwd), "Panel_Length");
    auto* mmss = make(new QRadioButton(QStringLiteral("MM:SS格式"), lenBox), "RzRadioButton_MMSS");
    auto* secs = make(new QRadioButton(QStringLiteral("总秒数"), lenBox), "RzRadioButton_Seconds");
    auto* ll = new QHBoxLayout(lenBox);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(mmss);
    ll->addWidget(secs);
    ll->addStretch(1);
    auto* checks = new QHBoxLayout;
    checks->addWidget(out);
    checks->addWidget(in);
    checks->addWidget(ext);
    checks->addStretch(1);
    auto* f = new QFormLayout(fwd);
    f->addRow(make(new QLabel(QStringLiteral("话单格式："), fwd), "RzLabel_BillFormat"), format);
    f->addRow(make(new QLabel(QStringLiteral("转发选项："), fwd), "RzLabel_Forward"), checks);
    f->addRow(make(new QLabel(QStringLiteral("对齐选项："), fwd), "RzLabel_Align"), alignBox);
    f->addRow(make(new QLabel(QStringLiteral("时长格式："), fwd), "RzLabel_Length"), lenBox);

    auto* cmd = new QGroupBox(QStringLiteral("指令格式"), page);
    cmd->setObjectName("RzGroupBox6");
    auto* head = make(new QLineEdit(cmd), "Edit_Header");
    auto* tail = make(new QLineEdit(cmd), "Edit_Trail");
    connect(head, &QLineEdit::textChanged, this, &TFormSetting::Edit_HeaderChange);
    // Both edits share one handler, which reads both texts each time.
    connect(tail, &QLineEdit::textChanged, this, &TFormSetting::Edit_HeaderChange);
    auto* cl = new QGridLayout(cmd);
    cl->addWidget(make(new QLabel(QStringLiteral("指令头："), cmd), "RzLabel_Header"), 0, 0);
    cl->addWidget(head, 0, 1);
    cl->addWidget(make(new QLabel(QStringLiteral("指令尾："), cmd), "RzLabel_Trail"), 0, 2);
    cl->addWidget(tail, 0, 3);
    // The six commands with their replies: group, then (caption, edit name) for command,
    // success reply, failure reply.
    struct Line {
        const char* caption;
        const char* command;
        const char* ok;
        const char* fail;
    };
    struct Group {
        const char* name;
        const char* title;
        Line lines[2];
        int count;
        bool shown;
    };
    // Unused entries in lines stay empty and are skipped through count. The last group is built
    // and filled but hidden.
    const Group groups[] = {
        {"RzGroupBox_Grade", "分机等级设置", {{"设置指令：", "cxMaskEdit_Grade_Set", "cxMaskEdit_Grade_Ok", "cxMaskEdit_Grade_Fail"}, {}}, 1, true},
        {"RzGroupBox_Clock", "闹钟叫醒", {{"启动闹钟：", "cxMaskEdit_Clock_Set", "cxMaskEdit_Clock_Ok", "cxMaskEdit_Clock_Fail"}, {}}, 1, true},
        {"RzGroupBox_Deposit", "押金控制",
         {{"押金控制：", "cxMaskEdit_Deposit_On", "cxMaskEdit_Deposit_OnOk", "cxMaskEdit_Deposit_OnFail"},
          {"取消控制：", "cxMaskEdit_Deposit_Off", "cxMaskEdit_Deposit_OffOk", "cxMaskEdit_Deposit_OffFail"}},
         2, true},
        {"RzGroupBox_Trouble", "免打扰",
         {{"启用免打扰：", "cxMaskEdit_Trouble_On", "cxMaskEdit_Trouble_OnOk", "cxMaskEdit_Trouble_OnFail"},
          {"取消免打扰：", "cxMaskEdit_Trouble_Off", "cxMaskEdit_Trouble_OffOk", "cxMaskEdit_Trouble_OffFail"}},
         2, false},
    };
    auto* cmds = new QWidget(page);
    auto* gl = new QGridLayout(cmds);
    gl->setContentsMargins(0, 0, 0, 0);
    int at = 0;
    for (const Group& g : groups) {
        auto* gb = make(new QGroupBox(QString::fromUtf8(g.title), cmds), g.name);
        auto* grid = new QGridLayout(gb);
        for (int i = 0; i < g.count; ++i) {
            const Line& l = g.lines[i];
            // The temporary string lives until the end of the full expression, which is long
            // enough for setObjectName to copy it.
            grid->addWidget(make(new QLabel(QString::fromUtf8(l.caption), gb), (std::string("RzLabel_") + l.command).c_str()), i, 0);
            grid->addWidget(make(new QLineEdit(gb), l.command), i, 1);
            grid->addWidget(make(new QLabel(QStringLiteral("成功返回："), gb), (std::string("RzLabel_") + l.ok).c_str()), i, 2);
            auto* ok = make(new QLineEdit(gb), l.ok);
            ok->setValidator(Mask(FormSettingModel::kReplyMask, ok));
            grid->addWidget(ok, i, 3);
            grid->addWidget(make(new QLabel(QStringLiteral("失败返回："), gb), (std::string("RzLabel_") + l.fail).c_str()), i, 4);
            auto* fail = make(new QLineEdit(gb), l.fail);
            fail->setValidator(Mask(FormSettingModel::kReplyMask, fail));
            grid->addWidget(fail, i, 5);
        }
        if (!g.shown) gb->hide();  // never shown: loaded and written back unchanged
        gl->addWidget(gb, at++, 0);
    }

    auto* test = make(new QPushButton(QStringLiteral("转发测试"), page), "RzBitBtn2");
    auto* save = make(new QPushButton(QStringLiteral("保存"), page), "RzBitBtn4");
    connect(test, &QPushButton::clicked, this, &TFormSetting::RzBitBtn2Click);
    connect(save, &QPushButton::clicked, this, &TFormSetting::RzBitBtn4Click);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(fwd);
    lay->addWidget(cmd);
    lay->addWidget(cmds, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(test);
    row->addWidget(save);
    lay->addLayout(row);
    return page;
}

namespace {
// Rows follow the groups' line order and index the model's six command formats: command, success
// reply, failure reply.
const char* const kCommandEdits[6][3] = {
    {"cxMaskEdit_Grade_Set", "cxMaskEdit_Grade_Ok", "cxMaskEdit_Grade_Fail"},
    {"cxMaskEdit_Clock_Set", "cxMaskEdit_Clock_Ok", "cxMaskEdit_Clock_Fail"},
    {"cxMaskEdit_Deposit_On", "cxMaskEdit_Deposit_OnOk", "cxMaskEdit_Deposit_OnFail"},
    {"cxMaskEdit_Deposit_Off", "cxMaskEdit_Deposit_OffOk", "cxMaskEdit_Deposit_OffFail"},
    {"cxMaskEdit_Trouble_On", "cxMaskEdit_Trouble_OnOk", "cxMaskEdit_Trouble_OnFail"},
    {"cxMaskEdit_Trouble_Off", "cxMaskEdit_Trouble_OffOk", "cxMaskEdit_Trouble_OffFail"}};
// Indexed by the model's hostMode, 0 to 3.
const char* const kHostModes[] = {"RzRadioButton_Off", "RzRadioButton_Tcp", "RzRadioButton_Rs232",
                                  "RzRadioButton_File"};
}  // namespace

// ---------------------------------------------------------------- model <-> controls

void TFormSetting::FillControls() {
    // Stops the area-code and header handlers from normalizing or rebuilding masks while stored
    // values are being put in.
    filling_ = true;
    const CommSheet& c = model_.comm;
    Control<QRadioButton>(c.serialLink ? "RzRadioButton_Com" : "RzRadioButton_Net")->setChecked(true);
    Control<QLineEdit>("cxMaskEdit_IP")->setText(Q(c.pbxAddress));
    Control<QComboBox>("RzComboBox_Com")->setCurrentIndex(c.pbxComIndex);
    Control<QComboBox>("RzComboBox_SckType")->setCurrentIndex(c.protocolIndex);
    Control<QLineEdit>("cxMaskEdit_Port")->setText(Q(c.localPort));
    Control<QLineEdit>("cxMaskEdit_Port")->setEnabled(c.localPortEnabled);
    Control<QCheckBox>("CheckBox1")->setChecked(c.upload);
    // Only valid while hostMode is 0 to 3.
    Control<QRadioButton>(kHostModes[c.hostMode])->setChecked(true);
    Control<QLineEdit>("cxMaskEdit_ExPort")->setText(Q(c.listenPort));
    Control<QComboBox>("RzComboBox_ExCom")->setCurrentIndex(c.hostComIndex);
    Control<QComboBox>("RzComboBox_Baud")->setCurrentIndex(c.baudIndex);
    Control<QLineEdit>("RzButtonEdit_Folder")->setText(Q(c.hostFolder));

    const BillingSheet& b = model_.billing;
    Control<QCheckBox>("CheckBox_BillOut")->setChecked(b.billOut);
    Control<QCheckBox>("CheckBox_BillIn")->setChecked(b.billIn);
    Control<QCheckBox>("CheckBox_BillExt")->setChecked(b.billExt);
    Control<QLineEdit>("Edit_AreaCode")->setText(Q(b.areaCode));
    Control<QCheckBox>("CheckBox_Deposit")->setChecked(b.deposit);
    RefreshGrid();

    const HostSheet& h = model_.host;
    Control<QLineEdit>("Edit_BillFormat")->setText(Q(h.billFormat));
    Control<QCheckBox>("CheckBox_Out")->setChecked(h.forwardOut);
    Control<QCheckBox>("CheckBox_In")->setChecked(h.forwardIn);
    Control<QCheckBox>("CheckBox_Ext")->setChecked(h.forwardExt);
    // The "right" and "total seconds" buttons show the opposite of the stored flags.
    Control<QRadioButton>("RzRadioButton_Right")->setChecked(!h.alignLeft);
    Control<QRadioButton>("RzRadioButton_Left")->setChecked(h.alignLeft);
    Control<QRadioButton>("RzRadioButton_Seconds")->setChecked(!h.mmss);
    Control<QRadioButton>("RzRadioButton_MMSS")->setChecked(h.mmss);
    Control<QLineEdit>("Edit_Header")->setText(Q(h.header));
    Control<QLineEdit>("Edit_Trail")->setText(Q(h.trailer));
    for (int i = 0; i < 6; ++i) {
        const TCmdFormat& f = h.commands[static_cast<std::size_t>(i)];
        Control<QLineEdit>(kCommandEdits[i][0])->setText(Q(f.command));
        Control<QLineEdit>(kCommandEdits[i][1])->setText(Q(f.success));
        Control<QLineEdit>(kCommandEdits[i][2])->setText(Q(f.failure));
    }
    // Long texts are shown from their beginning.
    for (QLineEdit* e : findChildren<QLineEdit*>()) e->setCursorPosition(0);
    filling_ = false;
}

void TFormSetting::TakeComm() {
    CommSheet& c = model_.comm;
    // Serial is chosen whenever the network button is not checked.
    c.serialLink = !Control<QRadioButton>("RzRadioButton_Net")->isChecked();
    c.pbxAddress = S(Control<QLineEdit>("cxMaskEdit_IP")->text());
    c.pbxComIndex = Control<QComboBox>("RzComboBox_Com")->currentIndex();
    c.protocolIndex = Control<QComboBox>("RzComboBox_SckType")->currentIndex();
    c.localPort = S(Control<QLineEdit>("cxMaskEdit_Port")->text());
    c.upload = Control<QCheckBox>("CheckBox1")->isChecked();
    c.hostMode = 3;  // the first checked of the three, otherwise files
    // Counts down, so the lowest checked index wins. Example: if none of buttons 0 to 2 is
    // checked, hostMode stays 3.
    for (int i = 2; i >= 0; --i)
        if (Control<QRadioButton>(kHostModes[i])->isChecked()) c.hostMode = i;
    c.hostComIndex = Control<QComboBox>("RzComboBox_ExCom")->currentIndex();
    c.baudIndex = Control<QComboBox>("RzComboBox_Baud")->currentIndex();
    c.hostFolder = S(Control<QLineEdit>("RzButtonEdit_Folder")->text());
    c.listenPort = S(Control<QLineEdit>("cxMaskEdit_ExPort")->text());
}

void TFormSetting::TakeBilling() {
    BillingSheet& b = model_.billing;
    b.billOut = Control<QCheckBox>("CheckBox_BillOut")->isChecked();
    b.billIn = Control<QCheckBox>("CheckBox_BillIn")->isChecked();
    b.billExt = Control<QCheckBox>("CheckBox_BillExt")->isChecked();
    b.areaCode = S(Control<QLineEdit>("Edit_AreaCode")->text());
    b.deposit = Control<QCheckBox>("CheckBox_Deposit")->isChecked();
}

void TFormSetting::TakeHost() {
    HostSheet& h = model_.host;
    h.billFormat = S(Control<QLineEdit>("Edit_BillFormat")->text());
    h.forwardOut = Control<QCheckBox>("CheckBox_Out")->isChecked();
    h.forwardIn = Control<QCheckBox>("CheckBox_In")->isChecked();
    h.forwardExt = Control<QCheckBox>("CheckBox_Ext")->isChecked();
    h.alignLeft = Control<QRadioButton>("RzRadioButton_Left")->isChecked();
    h.mmss = Control<QRadioButton>("RzRadioButton_MMSS")->isChecked();
    h.header = S(Control<QLineEdit>("Edit_Header")->text());
    h.trailer = S(Control<QLineEdit>("Edit_Trail")->text());
    for (int i = 0; i < 6; ++i) {
        TCmdFormat& f = h.commands[static_cast<std::size_t>(i)];
        f.command = S(Control<QLineEdit>(kCommandEdits[i][0])->text());
        f.success = S(Control<QLineEdit>(kCommandEdits[i][1])->text());
        f.failure = S(Control<QLineEdit>(kCommandEdits[i][2])->text());
    }
}

// ---------------------------------------------------------------- "通信参数"

void TFormSetting::RzComboBox_SckTypeClick() {
    model_.comm.protocolIndex = Control<QComboBox>("RzComboBox_SckType")->currentIndex();
    // The model derives the local port and whether it can be edited from the protocol, and both
    // are copied back into the port edit.
    model_.ApplyProtocolChoice();
    Control<QLineEdit>("cxMaskEdit_Port")->setText(Q(model_.comm.localPort));
    Control<QLineEdit>("cxMaskEdit_Port")->setEnabled(model_.comm.localPortEnabled);
}

void TFormSetting::RzButtonEdit_FolderButtonClick() {
    QLineEdit* e = Control<QLineEdit>("RzButtonEdit_Folder");
    QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("请选择数据存放目录"), e->text());
    // The dialog opens at the current folder. Cancelling returns an empty text and leaves the edit
    // unchanged.
    if (!dir.isEmpty()) e->setText(dir);
}

void TFormSetting::CheckBox1Click() {
    QCheckBox* box = Control<QCheckBox>("CheckBox1");
    model_.comm.upload = box->isChecked();
    // The model may undo the switch after its confirmation, so the box is set from the model's
    // result.
    model_.ConfirmUploadSwitch();
    box->setChecked(model_.comm.upload);
}

void TFormSetting::RzBitBtn1Click() {
    TakeComm();
    // On success, the port edit shows the port as the model saved it.
    if (model_.SaveCommSettings()) Control<QLineEdit>("cxMaskEdit_Port")->setText(Q(model_.comm.localPort));
}

// ---------------------------------------------------------------- "计费参数"

void TFormSetting::Edit_AreaCodeChange() {
    if (filling_) return;
    QLineEdit* e = Control<QLineEdit>("Edit_AreaCode");
    model_.billing.areaCode = S(e->text());
    model_.NormalizeAreaCode();
    // Sets the text only when normalization changed it. The textChanged this causes runs the
    // handler once more, finds the texts equal and stops.
    if (Q(model_.billing.areaCode) != e->text()) e->setText(Q(model_.billing.areaCode));
}

void TFormSetting::RefreshGrid() {
    // Keeps GridRowChanged from treating the rebuild and the re-selection as the user's moves.
    refreshing_ = true;
    const auto& rows = model_.Rates();
    items_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        // Column 0 holds the row's fid and column 1 stays empty; both are hidden.
        items_->setItem(r, 0, new QStandardItem(QString::number(rows[static_cast<std::size_t>(r)].fid)));
        items_->setItem(r, 1, new QStandardItem);
        for (int c = 0; c < kRateColumns; ++c) {
            auto* it = new QStandardItem(Q(model_.CellText(r, c)));
            // The columns from kColBaseS on are right-aligned as numbers.
            if (c >= kColBaseS) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            items_->setItem(r, kFirstShown + c, it);
        }
    }
    const int f = model_.FocusedRow();
    // Puts the selection back on the model's focused row. With none (-1), the grid is left without
    // a current index.
    if (f >= 0)
        grid_->selectionModel()->setCurrentIndex(items_->index(f, kFirstShown),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        grid_->selectionModel()->clearCurrentIndex();
    refreshing_ = false;
    Control<QToolButton>("RzToolButton_Del")->setEnabled(model_.DeleteEnabled());
}

void TFormSetting::GridRowChanged(int row) {
    const bool kept = model_.FocusRow(row);
    // When the model refuses the move, the grid is rebuilt so that its focus returns to the
    // model's row.
    if (!kept) RefreshGrid();
    Control<QToolButton>("RzToolButton_Del")->setEnabled(model_.DeleteEnabled());
}

void TFormSetting::CellEdited(int row, int column, const QString& text) {
    model_.SetCellText(row, column, S(text));  // a refused value leaves the cell as it was
    // Always shows the model's text afterwards, so a refused value goes back to what it was.
    if (QStandardItem* it = items_->item(row, kFirstShown + column)) it->setText(Q(model_.CellText(row, column)));
}

void TFormSetting::RzToolButton_NewClick() {
    model_.InsertRow();
    RefreshGrid();
    // Opens the editor at the first shown column of the model's focused row.
    grid_->edit(items_->index(model_.FocusedRow(), kFirstShown));
}

void TFormSetting::RzToolButton_PrintClick() {
    std::string html;
    {
        // The progress overlay is scoped and disappears before the report is shown. Its scope also
        // ends on the early return, when the template cannot be loaded.
        TShowProgressMsg progress(grid_, true, QStringLiteral("数据加载中..."), s_.ProgramFolder());
        std::string error;
        const std::string tpl = LoadReportTemplate(s_.ProgramFolder(), "Rate.html", error);
        if (tpl.empty()) {
            s_.prompts->Warning(error);
            return;
        }
        html = FillReport(tpl, model_.RateReport(s_.now()));
    }
    ShowReport(this, QString::fromStdString(html), QStringLiteral("费率表"));
}

void TFormSetting::RzToolButton_DelClick() {
    if (model_.DeleteFocusedRow()) RefreshGrid();
}

void TFormSetting::RzBitBtn3Click() {
    // The cell being edited is finished first.
    if (QWidget* ed = QApplication::focusWidget(); ed && grid_->isAncestorOf(ed)) {
        emit grid_->itemDelegate()->commitData(ed);
        emit grid_->itemDelegate()->closeEditor(ed);
    }
    TakeBilling();
    // On success the area code shows its saved form and BillingSaved is emitted. The grid is
    // rebuilt whether or not the save succeeds.
    if (model_.SaveBillingSettings()) {
        Control<QLineEdit>("Edit_AreaCode")->setText(Q(model_.billing.areaCode));
        emit BillingSaved();
    }
    RefreshGrid();
}

// ---------------------------------------------------------------- "酒店接口"

void TFormSetting::Edit_HeaderChange() {
    if (filling_) return;
    model_.host.header = S(Control<QLineEdit>("Edit_Header")->text());
    model_.host.trailer = S(Control<QLineEdit>("Edit_Trail")->text());
    // The command mask depends on the header and trailer, so every command edit gets a new
    // validator. The old one is deleted first; the reply edits keep their fixed mask.
    model_.UpdateCommandMask();
    for (const auto& names : kCommandEdits) {
        QLineEdit* e = Control<QLineEdit>(names[0]);
        delete e->validator();
        e->setValidator(Mask(model_.CommandMask(), e));
    }
}

void TFormSetting::RzBitBtn2Click() {
    // The test uses the values currently shown, without saving them.
    TakeHost();
    model_.SendTestBills();
}

void TFormSetting::RzBitBtn4Click() {
    // Copies the host page into the model and saves it.
    TakeHost();
    model_.SaveHostSettings();
}

}  // namespace halvern::gui
