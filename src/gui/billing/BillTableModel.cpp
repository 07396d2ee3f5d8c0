/*
 * Serves the bill grid from a BillList through a small page cache. Row splits a row number into a
 * page and an offset, PageOf returns a held page or reads it, and data formats one field per
 * column. recent_ orders the held pages by use, and the least recently used page is dropped once
 * kKeptPages are held. Reload empties the cache and sets the row count, so it must follow any
 * change to the list's records.
 */
#include "BillTableModel.h"

#include <algorithm>
#include <climits>

namespace halvern::gui {

namespace {
// kColumns, being last, is the number of columns; the order here is the order of Captions.
enum Column { Telno, City, Callflag, Numflag, Coline, Extno, Username, Calltime, Calllen, Cost, Plus, Remark, kColumns };
}

const QStringList& BillTableModel::Captions() {
    static const QStringList captions = {
        QStringLiteral("电话号码"), QStringLiteral("归属地"),   QStringLiteral("通话类型"),
        QStringLiteral("号码类型"), QStringLiteral("线路"),     QStringLiteral("分机/账号"),
        QStringLiteral("用户"),     QStringLiteral("通话时间"), QStringLiteral("通话时长"),
        QStringLiteral("话费"),     QStringLiteral("附加费"),   QStringLiteral("备注")};
    return captions;
}

BillTableModel::BillTableModel(BillList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

void BillTableModel::Reload(std::int64_t rows) {
    beginResetModel();
    pages_.clear();
    recent_.clear();
    pagesRead_ = 0;
    // Qt row counts are int, so the count is clamped to 0..INT_MAX; a negative count shows an
    // empty grid.
    rows_ = static_cast<int>(std::clamp<std::int64_t>(rows, 0, INT_MAX));
    endResetModel();
}

int BillTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int BillTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

const std::vector<BillRow>* BillTableModel::PageOf(int page) const {
    auto it = pages_.find(page);
    if (it != pages_.end()) {
        // A cache hit moves the page to the front of the use order.
        recent_.remove(page);
        recent_.push_front(page);
        return &it->second;
    }
    // The page after one that is held starts with a seek past its last row; any other page
    // is found by its position.
    std::vector<BillRow> rows;
    auto before = pages_.find(page - 1);
    // E.g. row 450 lies on page 2 (450/200); with page 1 held, page 2 is read after page 1's last
    // calltime and bid rather than by offset 400.
    if (before != pages_.end() && !before->second.empty())
        rows = list_.PageAfter(before->second.back().calltime, before->second.back().bid, kPageRows);
    else
        rows = list_.Page(static_cast<std::int64_t>(page) * kPageRows, kPageRows);
    ++pagesRead_;
    // Evicts from the back until one place is free, so at most kKeptPages are held after the
    // insert below.
    while (static_cast<int>(recent_.size()) >= kKeptPages) {
        pages_.erase(recent_.back());
        recent_.pop_back();
    }
    recent_.push_front(page);
    // A page read back empty is still stored; Row then gives null for its rows.
    return &(pages_[page] = std::move(rows));
}

const BillRow* BillTableModel::Row(int row) const {
    if (row < 0 || row >= rows_) return nullptr;
    const auto* page = PageOf(row / kPageRows);
    // E.g. row 450 is offset 50 on page 2.
    const auto at = static_cast<std::size_t>(row % kPageRows);
    return page && at < page->size() ? &(*page)[at] : nullptr;
}

QVariant BillTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole) {
        const int c = index.column();
        // The length and both money columns are right-aligned, every other column left.
        return c == Calllen || c == Cost || c == Plus ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                      : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return {};
    const BillRow* r = Row(index.row());
    if (!r) return {};
    auto q = [](const std::string& s) { return QString::fromStdString(s); };
    switch (index.column()) {
        case Telno: return q(r->telno);
        case City: return q(r->city);
        case Callflag: return q(r->callflag);
        case Numflag: return q(r->numflag);
        case Coline: return q(r->coline);
        case Extno: return q(r->extno);
        case Username: return q(r->username);
        case Calltime: return q(r->calltime);
        case Calllen: return q(r->calllen);
        case Cost: return q(BillMoneyText(r->cost));  // "￥0.00;￥-0.00"
        case Plus: return q(BillMoneyText(r->plus));
        // The remark column shows the noanswerextno field.
        case Remark: return q(r->noanswerextno);
        default: return {};
    }
}

QVariant BillTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal) return section >= 0 && section < kColumns ? Captions()[section] : QVariant();
    // Vertical headers number the rows from 1.
    return QString::number(section + 1);
}

}  // namespace halvern::gui
