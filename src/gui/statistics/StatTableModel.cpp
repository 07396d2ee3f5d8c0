/*
 * Presents a StatTable as a flat, read-only Qt table model. Reload swaps in the text cells built
 * by StatTableCells, and the column captions come from StatCaptions. The last row is shown in bold
 * as the total.
 */
#include "StatTableModel.h"

#include <QFont>

namespace halvern::gui {

void StatTableModel::Reload(const StatTable& table) {
    // The reset signals bracket the swap so attached views drop their old indexes before the rows
    // change.
    beginResetModel();
    cells_ = StatTableCells(table);
    endResetModel();
}

int StatTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

int StatTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant StatTableModel::data(const QModelIndex& index, int role) const {
    // Out-of-range or foreign indexes yield an empty value instead of indexing past `cells_`.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const auto row = static_cast<std::size_t>(index.row()), col = static_cast<std::size_t>(index.column());
    if (role == Qt::DisplayRole) return QString::fromStdString(cells_[row][col]);
    // The first column, the group name, is left-aligned and every other column is right-aligned.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(col == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                            : Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::FontRole && row + 1 == cells_.size()) {
        QFont f;
        f.setBold(true);  // the total
        return f;
    }
    return {};
}

QVariant StatTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal captions are supplied, so the row numbers come from the view's default.
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal && section >= 0 && section < columnCount())
        return QString::fromStdString(captions_[static_cast<std::size_t>(section)]);
    return {};
}

}  // namespace halvern::gui
