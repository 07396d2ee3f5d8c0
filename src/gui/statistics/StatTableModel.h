#pragma once
// The table of the traffic statistics window: one row per group, then the total.
#include <QAbstractTableModel>

#include "statistics/TrafficStats.h"

namespace halvern::gui {

class StatTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void Reload(const StatTable& table);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<std::string> captions_ = StatCaptions();
    std::vector<std::vector<std::string>> cells_;
};

}  // namespace halvern::gui
