/*
 * Paints the status board. BoardPage lays out one page of BoardCell widgets on an 8 by 15 grid and
 * draws its grid lines. Each cell paints from the model's CO or extension record at its index.
 * Cells read the model only when painted or refreshed, so a model change needs Refresh on that
 * cell to update its tooltip and schedule its repaint. Page 0 holds kCoLines CO cells, each
 * spanning seven columns; the other pages hold kPortsPerPage extension cells. Arrange places the
 * cells, and runs on resize only after SetAutoArrange(true).
 */
#include "BoardView.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/Pictures.h"

namespace halvern::gui {

namespace {
const QColor kGrey(150, 150, 150);
const QColor kBlack(0, 0, 0);
const QColor kGrid(190, 196, 206);
}  // namespace

BoardCell::BoardCell(BoardModel& board, PictureCache& pictures, CellKind kind, int index, QWidget* parent)
    : QWidget(parent), board_(board), pictures_(pictures), kind_(kind), index_(index) {
    setObjectName(QString(kind == CellKind::Co ? "CoCell%1" : "ExtCell%1").arg(index + 1));
    Refresh();
    // The refresh done in the constructor is not counted, so RefreshCount reports only later
    // refreshes.
    refreshes_ = 0;
}

void BoardCell::Refresh() {
    ++refreshes_;
    const std::string& hint = kind_ == CellKind::Co ? board_.Co(index_).hint : board_.Ext(index_).hint;
    setToolTip(QString::fromStdString(hint));
    update();
}

QStringList BoardCell::Texts() const {
    QStringList t;
    if (kind_ == CellKind::Extension) {
        const ExtCell& c = board_.Ext(index_);
        t << QString::fromStdString(c.numberText) << QString::fromStdString(c.nameText);
    } else {
        const CoCell& c = board_.Co(index_);
        t << QString::fromStdString(c.title) << QString::fromStdString(c.nameText);
        for (const auto& f : c.info) t << QString::fromStdString(f);
    }
    return t;
}

void BoardCell::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (kind_ == CellKind::Extension)
        PaintExt(p);
    else
        PaintCo(p);
}

// Picture, number and name one under the other, centred together in the cell.
static void PaintStack(QPainter& p, const QRect& r, const QPixmap& pic, const QString& line1, const QString& line2,
                       const QColor& colour, bool boldFirst) {
    QFont f = p.font();
    QFont bold = f;
    bold.setBold(boldFirst);
    QFontMetrics fm(f), fmb(bold);
    int lineH = fm.height();
    // Size in device-independent pixels: a 64-pixel-high picture at ratio 2 takes 32; a ratio
    // below 1 counts as 1.
    int picH = pic.isNull() ? 0 : pic.height() / std::max<qreal>(1.0, pic.devicePixelRatio());
    int picW = pic.isNull() ? 0 : pic.width() / std::max<qreal>(1.0, pic.devicePixelRatio());
    int total = picH + 2 + lineH * 2;
    // Centred vertically, but never starting above the top when the stack is taller than the cell.
    int y = r.top() + std::max(0, (r.height() - total) / 2);
    if (!pic.isNull()) p.drawPixmap(r.left() + (r.width() - picW) / 2, y, pic);
    y += picH + 2;
    p.setPen(colour);
    p.setFont(bold);
    p.drawText(QRect(r.left(), y, r.width(), lineH), Qt::AlignHCenter | Qt::AlignTop,
               fmb.elidedText(line1, Qt::ElideRight, r.width() - 2));
    y += lineH;
    p.setFont(f);
    p.drawText(QRect(r.left(), y, r.width(), lineH), Qt::AlignHCenter | Qt::AlignTop,
               fm.elidedText(line2, Qt::ElideRight, r.width() - 2));
}

void BoardCell::PaintExt(QPainter& p) {
    const ExtCell& c = board_.Ext(index_);
    PaintStack(p, rect(), pictures_.Get(c.picture), QString::fromStdString(c.numberText),
               QString::fromStdString(c.nameText), c.grey ? kGrey : kBlack, true);
}

void BoardCell::PaintCo(QPainter& p) {
    const CoCell& c = board_.Co(index_);
    // The block is seven columns wide: picture, title and name in the first; the fields
    // "号码：", "类型：", "时长：" in the next three; the other three fields after them.
    int colW = width() / 7;
    QRect first(0, 0, colW, height());
    PaintStack(p, first, pictures_.Get(c.picture), QString::fromStdString(c.title),
               QString::fromStdString(c.nameText), c.grey ? kGrey : kBlack, true);
    QFontMetrics fm(p.font());
    int lineH = fm.height() + 4;
    int top = (height() - 3 * lineH) / 2;
    p.setPen(kBlack);
    for (int f = 0; f < 6; ++f) {
        // Fields 0..2 start in column 1 and fields 3..5 in column 4, in rows f%3, each 3 columns
        // wide less 8 pixels; info must hold at least six entries.
        int x = colW * (f < 3 ? 1 : 4) + 6;
        int y = top + (f % 3) * lineH;
        QRect r(x, y, colW * 3 - 8, lineH);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(QString::fromStdString(c.info[static_cast<size_t>(f)]), Qt::ElideRight, r.width()));
    }
}

void BoardCell::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit DoubleClicked(kind_, index_);
    // The event still goes on to the base class after the signal.
    QWidget::mouseDoubleClickEvent(e);
}

BoardPage::BoardPage(int page, BoardModel& board, PictureCache& pictures, QWidget* parent)
    : QWidget(parent), page_(page) {
    setObjectName(QString("BoardPage%1").arg(page));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    if (page == 0) {
        for (int i = 0; i < kCoLines; ++i) cells_.push_back(new BoardCell(board, pictures, CellKind::Co, i, this));
    } else {
        // E.g. with 120 ports a page, page 2 begins at port index 120.
        int first = (page - 1) * kPortsPerPage;
        for (int i = 0; i < kPortsPerPage; ++i)
            cells_.push_back(new BoardCell(board, pictures, CellKind::Extension, first + i, this));
    }
}

BoardPage::Place BoardPage::PlaceOf(int page, int k) {
    // CO cells fill column 0 downwards, then the block at column 7: cell 9 is row 1, column 7,
    // span 7; extension cell 10 is row 2, column 1.
    if (page == 0) return {k % kRows, (k / kRows) * 7, 7};
    return {k % kRows, k / kRows, 1};
}

void BoardPage::Arrange() {
    int rowH = height() / kRows;
    int colW = width() / kColumns;
    for (size_t k = 0; k < cells_.size(); ++k) {
        Place pl = PlaceOf(page_, static_cast<int>(k));
        // Integer division can leave a few pixels uncovered at the right and bottom.
        cells_[k]->setGeometry(pl.column * colW, pl.row * rowH, pl.span * colW, rowH);
    }
    update();
}

void BoardPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Rearranges only when enabled; otherwise the cells keep their last geometry.
    if (autoArrange_) Arrange();
}

void BoardPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(kGrid, 1));
    int rowH = height() / kRows;
    int colW = width() / kColumns;
    // Seven horizontal lines between the rows.
    for (int r = 1; r < kRows; ++r) p.drawLine(0, r * rowH, width(), r * rowH);
    if (page_ == 0) {
        // Right edges of columns 0, 6 and 7.
        for (int c : {0, 6, 7}) p.drawLine((c + 1) * colW, 0, (c + 1) * colW, height());
    } else {
        // Extension pages get a line between every pair of columns.
        for (int c = 1; c < kColumns; ++c) p.drawLine(c * colW, 0, c * colW, height());
    }
}

}  // namespace halvern::gui
