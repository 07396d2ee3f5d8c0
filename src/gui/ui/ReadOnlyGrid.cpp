/*
 * Builds a QTableView over the given model for display only: editing is turned off, clicks select
 * whole rows in the caller's selection mode, and the last column stretches to fill the width.
 */
#include "ReadOnlyGrid.h"

#include <QHeaderView>
#include <QTableView>

namespace halvern::gui {

QTableView* MakeReadOnlyGrid(QWidget* parent, QAbstractItemModel* model, QAbstractItemView::SelectionMode selection) {
    auto* grid = new QTableView(parent);
    grid->setObjectName("cxGrid1");
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(selection);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

}  // namespace halvern::gui
