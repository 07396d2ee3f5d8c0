// Sheet "字头参数": the nine prefix groups (six barred, three allowed) and the secret
// prefixes, each a list that is sent to the exchange by its own "设置".
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "PbxSheet.h"
#include "PbxWidgets.h"
#include "UnitFormPBX.h"

namespace halvern::gui {
namespace {

// Appends a decimal number to base: N("RzListBox", 3) gives "RzListBox3".
QString N(const char* base, int n) {
    return QString::fromUtf8(base) + QString::number(n);
}

}  // namespace

// Lays out ten frames in two rows of five (row i / 5, column i % 5): i 0 to 5 are barred groups 1
// to 6, i 6 to 8 are allowed groups 1 to 3 (caption uses i - 5), and i 9 holds the secret
// prefixes.
PbxPrefixSheet::PbxPrefixSheet(TFormPBX& window) : PbxSheet(window) {
    QWidget* page = this;
    auto* v = new QVBoxLayout(page);
    auto* g = new QGridLayout;
    g->setSpacing(8);
    for (int i = 0; i < 10; ++i) {
        QString caption = i < 6   ? QStringLiteral("第%1组限拨").arg(i + 1)
                          : i < 9 ? QStringLiteral("第%1组特许").arg(i - 5)
                                  : QStringLiteral("保密字头");
        auto* frame = MakeFrame(page, "", "");
        frame->setObjectName(i < 9 ? N("GroupBox_Prefix", i + 1) : QStringLiteral("GroupBox_Bm"));
        frame->setTitle(caption);
        auto* fv = new QVBoxLayout(frame);
        auto* entryRow = new QHBoxLayout;
        auto* entry = MakeEdit(frame, i < 9 ? N("cxMaskEdit", i + 1) : QStringLiteral("cxMaskEdit_Bm"));
        auto* add =
            MakeButton(frame, i < 9 ? N("RzBitBtn", i + 5).toUtf8().constData() : "RzBitBtn_BmA", "加入");
        add->setFixedWidth(48);
        add->setToolTip(QStringLiteral("加入字头"));
        entryRow->addWidget(entry);
        entryRow->addWidget(add);
        fv->addLayout(entryRow);
        auto* list = new QListWidget(frame);
        list->setObjectName(i < 9 ? N("RzListBox", i + 1) : QStringLiteral("RzListBox_Bm"));
        list->setToolTip(QStringLiteral("双击从列表中删除"));
        fv->addWidget(list, 1);
        auto* set = MakeButton(
            frame, i < 9 ? N("RzBitBtn_Prefix", i + 1).toUtf8().constData() : "RzBitBtn_BmS", "设置");
        fv->addWidget(set);
        g->addWidget(frame, i / 5, i % 5);
    }
    v->addLayout(g, 1);

    auto* bottom = new QHBoxLayout;
    auto* help = MakeFrame(page, "GroupBox_PrefixHelp", "操作说明");
    auto* hv = new QVBoxLayout(help);
    for (const char* line :
         {"1、输入字头后回车或点击旁边的按钮即可加入字头", "2、双击列表中的项目即可从列表中删除该项",
          "3、确认列表数据正确后点击设置按钮即可将其设置到交换机"})
        hv->addWidget(MakeLabel(help, line));
    bottom->addWidget(help, 1);
    auto* print = MakeButton(page, "RzBitBtn_PrintPrefix", "打印字头参数", 130);
    connect(print, &QPushButton::clicked, this, &PbxPrefixSheet::RzBitBtn_PrintPrefixClick);
    bottom->addWidget(print, 0, Qt::AlignBottom);
    v->addLayout(bottom);
    // Must run after all frames exist, because it finds every control by name.
    BuildControlArrays();
}

void PbxPrefixSheet::BuildControlArrays() {
    // Stores the child found by name, asserts in debug builds that it exists, and sets a "tag"
    // property to the group index; the shared slots read that index back through SenderTag.
    auto find = [this]<class W>(W*& slot, const QString& name, int index) {
        slot = findChild<W*>(name);
        Q_ASSERT(slot);
        slot->setProperty("tag", index);
    };
    for (int i = 0; i < 9; ++i) {
        const auto u = static_cast<size_t>(i);
        find(cxMaskEdit[u], N("cxMaskEdit", i + 1), i);
        find(RzListBox[u], N("RzListBox", i + 1), i);
        find(RzBitBtnAdd[u], N("RzBitBtn", i + 5), i);
        find(RzBitBtn_Prefix[u], N("RzBitBtn_Prefix", i + 1), i);
    }
    find(cxMaskEdit[9], QStringLiteral("cxMaskEdit_Bm"), 9);
    find(RzListBox[9], QStringLiteral("RzListBox_Bm"), 9);
    find(RzBitBtnAdd[9], QStringLiteral("RzBitBtn_BmA"), 9);
    find(RzBitBtn_Prefix[9], QStringLiteral("RzBitBtn_BmS"), 9);
    // One handler per family; each finds its group by the sender's tag.
    for (int i = 0; i < 10; ++i) {
        const auto u = static_cast<size_t>(i);
        // Once the spaces are stripped, the pattern admits one to four digits.
        SetMask(cxMaskEdit[u], QStringLiteral("(\\d | \\d\\d | \\d\\d\\d | \\d\\d\\d\\d)"));
        // 设置 stays disabled until the list changes, through an add or a removal.
        RzBitBtn_Prefix[u]->setEnabled(false);
        connect(cxMaskEdit[u], &QLineEdit::returnPressed, this, &PbxPrefixSheet::PrefixAddClick);
        connect(RzBitBtnAdd[u], &QPushButton::clicked, this, &PbxPrefixSheet::PrefixAddClick);
        connect(RzListBox[u], &QListWidget::itemDoubleClicked, this, &PbxPrefixSheet::PrefixListDblClick);
        connect(RzBitBtn_Prefix[u], &QPushButton::clicked, this, &PbxPrefixSheet::RzBitBtn_PrefixClick);
    }
}

// Clears each list and refills it from the stored prefixes of group i; the 设置 buttons keep their
// state.
void PbxPrefixSheet::LoadPrefixes() {
    for (int i = 0; i < 10; ++i) {
        QListWidget* list = RzListBox[static_cast<size_t>(i)];
        list->clear();
        for (const std::string& p : runner_->Prefixes().StoredPrefixes(i))
            list->addItem(QString::fromStdString(p));
    }
}

// Appends to v.prefixes[g] without clearing it first, in list order, for all ten groups.
void PbxPrefixSheet::TakeShown(PbxWindowValues& v) const {
    for (size_t g = 0; g < RzListBox.size(); ++g)
        for (int k = 0; k < RzListBox[g]->count(); ++k)
            v.prefixes[g].push_back(RzListBox[g]->item(k)->text().toStdString());
}

void PbxPrefixSheet::SetPrintAvailable(bool available) {
    Button("RzBitBtn_PrintPrefix")->setEnabled(available);
}

void PbxPrefixSheet::RzBitBtn_PrintPrefixClick() {
    if (w_.printPrefixParams) w_.printPrefixParams();
}

void PbxPrefixSheet::PrefixAddClick() {
    const int g = SenderTag();
    if (g < 0 || g > 9) return;
    QLineEdit* entry = cxMaskEdit[static_cast<size_t>(g)];
    QListWidget* list = RzListBox[static_cast<size_t>(g)];
    const QString text = entry->text();
    // The add is ignored when the list already holds 20 entries, the entry is empty, or the same
    // text is listed; for example, "010" is ignored when "010" is already there. In each case the
    // entry keeps its text.
    if (list->count() >= 20 || text.isEmpty() || !list->findItems(text, Qt::MatchExactly).isEmpty()) return;
    list->addItem(text);
    entry->clear();
    RzBitBtn_Prefix[static_cast<size_t>(g)]->setEnabled(true);
}

void PbxPrefixSheet::PrefixListDblClick() {
    const int g = SenderTag();
    if (g < 0 || g > 9) return;
    QListWidget* list = RzListBox[static_cast<size_t>(g)];
    if (QListWidgetItem* item = list->currentItem()) {
        // takeItem hands the item over without freeing it, so it is deleted here.
        delete list->takeItem(list->row(item));
        RzBitBtn_Prefix[static_cast<size_t>(g)]->setEnabled(true);
    }
}

void PbxPrefixSheet::RzBitBtn_PrefixClick() {
    const int g = SenderTag();
    if (g < 0 || g > 9) return;
    std::vector<std::string> prefixes;
    QListWidget* list = RzListBox[static_cast<size_t>(g)];
    // The list is copied in display order before Run, so the lambda sends exactly what was listed
    // at the click.
    for (int i = 0; i < list->count(); ++i) prefixes.push_back(list->item(i)->text().toStdString());
    Run(
        RzBitBtn_Prefix[static_cast<size_t>(g)],
        [this, g, prefixes] { (void)data_->RunPrefixGroup(g, prefixes); }, false);
}

}  // namespace halvern::gui
