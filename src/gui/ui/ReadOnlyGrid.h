#pragma once
// The read-only record grids of the windows (deposits, alarms, alarm log): whole rows are
// selected, nothing is edited in place, and the last column takes the remaining width.
#include <QAbstractItemView>

class QAbstractItemModel;
class QTableView;
class QWidget;

namespace halvern::gui {

// A grid named "cxGrid1" over `model`, child of `parent`.
QTableView* MakeReadOnlyGrid(QWidget* parent, QAbstractItemModel* model,
                             QAbstractItemView::SelectionMode selection);

}  // namespace halvern::gui
