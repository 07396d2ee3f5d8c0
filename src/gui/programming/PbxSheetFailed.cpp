// Sheet "未成功指令": the commands the exchange did not accept, and their retry.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "PbxSheet.h"
#include "PbxWidgets.h"

namespace halvern::gui {

// Four columns are laid out. Column 0 has an empty header and holds only the warning icon, and the
// last column stretches.
PbxFailedSheet::PbxFailedSheet(TFormPBX& window) : PbxSheet(window) {
    QWidget* page = this;
    auto* v = new QVBoxLayout(page);
    failedView_ = new QTreeWidget(page);
    failedView_->setObjectName("ListView1");
    failedView_->setRootIsDecorated(false);
    failedView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    failedView_->setSelectionMode(QAbstractItemView::SingleSelection);
    // With no edit triggers, the list is display-only.
    failedView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    failedView_->setAlternatingRowColors(true);
    failedView_->setHeaderLabels(
        {QString(), QStringLiteral("指令功能"), QStringLiteral("指令代码"), QStringLiteral("执行结果")});
    failedView_->header()->setStretchLastSection(true);
    failedView_->setColumnWidth(0, 28);
    failedView_->setColumnWidth(1, 260);
    failedView_->setColumnWidth(2, 260);
    v->addWidget(failedView_, 1);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    auto* retry = MakeButton(page, "RzBitBtn_Retry", "重新执行未成功执行的指令", 220);
    connect(retry, &QPushButton::clicked, this, &PbxFailedSheet::RzBitBtn_RetryClick);
    h->addWidget(retry);
    v->addLayout(h);
}

// Replaces the whole list with the given rows, each marked with the standard warning icon. An
// empty vector leaves the list empty.
void PbxFailedSheet::ShowFailedCommands(const std::vector<FailedCommand>& rows) {
    failedView_->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const FailedCommand& r : rows) {
        auto* item = new QTreeWidgetItem(failedView_);
        item->setIcon(0, icon);
        item->setText(1, QString::fromStdString(r.function));
        item->setText(2, QString::fromStdString(r.command));
        item->setText(3, QString::fromStdString(r.result));
    }
}

// The result of RetryFailedCommands is ignored. This method does not touch the list; the list
// changes only through ShowFailedCommands.
void PbxFailedSheet::RzBitBtn_RetryClick() {
    Run(Button("RzBitBtn_Retry"), [this] { (void)data_->RetryFailedCommands(); });
}

}  // namespace halvern::gui
