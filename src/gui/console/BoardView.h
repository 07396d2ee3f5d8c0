#pragma once
// The status board's view: three pages of cells over the BoardModel. A cell redraws only
// itself when the model reports a change of that cell.
#include <QWidget>
#include <vector>

#include "board/BoardModel.h"

namespace halvern::gui {

class PictureCache;

class BoardCell : public QWidget {
    Q_OBJECT
public:
    BoardCell(BoardModel& board, PictureCache& pictures, CellKind kind, int index, QWidget* parent);
    CellKind Kind() const { return kind_; }
    int Index() const { return index_; }
    // Takes the cell's state from the model and schedules a repaint of this cell only.
    void Refresh();
    int RefreshCount() const { return refreshes_; }
    int PaintCount() const { return paints_; }
    // The texts as drawn, top to bottom (picture first is not a text).
    QStringList Texts() const;

signals:
    void DoubleClicked(halvern::CellKind kind, int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void PaintExt(QPainter& p);
    void PaintCo(QPainter& p);
    BoardModel& board_;
    PictureCache& pictures_;
    CellKind kind_;
    int index_;
    int refreshes_ = 0;
    int paints_ = 0;
};

// One page: 0 the CO lines, 1 ports 1..120, 2 ports 121..240.
class BoardPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 8;
    static constexpr int kColumns = 15;
    static constexpr int kPortsPerPage = kExtPorts / 2;  // two pages of extension ports
    BoardPage(int page, BoardModel& board, PictureCache& pictures, QWidget* parent);
    int Page() const { return page_; }
    const std::vector<BoardCell*>& Cells() const { return cells_; }
    // ArrangePage: 8 rows and 15 columns of equal size; extension ports run down the
    // columns eight to a column; a CO line takes seven columns of its block.
    void Arrange();
    // Grid position of a cell (row, first column, columns spanned).
    struct Place {
        int row, column, span;
    };
    static Place PlaceOf(int page, int cellOnPage);
    // Whether resizing re-arranges the cells (not while the window is created or after
    // its shutdown began).
    void SetAutoArrange(bool on) { autoArrange_ = on; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int page_;
    std::vector<BoardCell*> cells_;
    bool autoArrange_ = false;
};

}  // namespace halvern::gui
