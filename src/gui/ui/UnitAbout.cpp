/*
 * Builds the fixed-size about dialog. It shows the program icon beside the product name, version
 * and description, with a close button below them that accepts the dialog.
 */
#include "UnitAbout.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AssetPaths.h"

namespace halvern::gui {

TAboutBox::TAboutBox(QWidget* parent, const std::string& programFolder) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle(QStringLiteral("软件信息"));
    auto* icon = new QLabel(this);
    icon->setObjectName("ProgramIcon");
    std::string path = FindAsset(programFolder, "BMP/Halvern.png");
    // The icon is set only when FindAsset returns a non-empty path; otherwise the label stays
    // blank. The picture is scaled to fit within 48 by 48 while keeping its proportions.
    if (!path.empty()) icon->setPixmap(QPixmap(QString::fromStdString(path)).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* product = new QLabel(QStringLiteral("Halvern程控交换机管理软件"), this);
    product->setObjectName("ProductName");
    QFont f = product->font();
    f.setBold(true);
    // The product name uses the label's own font, made bold and three points larger.
    f.setPointSize(f.pointSize() + 3);
    product->setFont(f);
    auto* version = new QLabel(QStringLiteral("V03.11 网络版"), this);
    version->setObjectName("Version");
    auto* supplier = new QLabel(QStringLiteral("Halvern 话务台 — 程控用户交换机的话务与管理终端"), this);
    supplier->setObjectName("Comments");
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName("OKButton");
    // As the default button, it closes the box on Enter.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(version);
    texts->addWidget(supplier);
    top->addLayout(texts);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(close);
    lay->addLayout(b);
    // The size is fixed from the finished layout's size hint, so it must come after every widget
    // and layout is added. Until then the hint would be too small.
    setFixedSize(sizeHint());
}

}  // namespace halvern::gui
