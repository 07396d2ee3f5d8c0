#pragma once
// The bill window's grid over the last search: the rows are read a page at a time as the
// grid asks for them, and only a few pages are kept, so that a month of a busy hotel (a
// million rows) opens with one count and scrolls without loading every row.
#include <QAbstractTableModel>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "billing/BillQuery.h"

namespace halvern::gui {

class BillTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageRows = 200;
    static constexpr int kKeptPages = 16;

    BillTableModel(BillList& list, QObject* parent = nullptr);

    // Shows the list's records anew (after a search or a delete): `rows` rows, none read yet.
    void Reload(std::int64_t rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The record at `row` (read when needed); null past the end or when it cannot be read.
    const BillRow* Row(int row) const;
    // How many pages are held now and how many were read since the last reload.
    int PagesHeld() const { return static_cast<int>(pages_.size()); }
    int PagesRead() const { return pagesRead_; }

    // The column captions of the grid, in order.
    static const QStringList& Captions();

private:
    const std::vector<BillRow>* PageOf(int page) const;

    BillList& list_;
    int rows_ = 0;
    mutable std::map<int, std::vector<BillRow>> pages_;
    mutable std::list<int> recent_;  // page numbers, most recently used first
    mutable int pagesRead_ = 0;
};

}  // namespace halvern::gui
