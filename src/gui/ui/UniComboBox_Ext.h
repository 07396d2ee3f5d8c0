#pragma once
// The drop-down helper: colours an open drop-down list's box and selects an item by text.
#include <QColor>
#include <QObject>

class QComboBox;

namespace halvern::gui {

class TComboBox_Ext : public QObject {
    Q_OBJECT
public:
    static const QColor kDropColour;  // RGB(192, 220, 192) while the list is open
    using QObject::QObject;
    // From now on the box is green while its list is open and white when it closes.
    void AttachDropColours(QComboBox* box);
    // Selects the first item whose text equals `text` exactly; otherwise nothing changes.
    static void SelectItemText(QComboBox* box, const QString& text);
    // The background the helper gave the box last (invalid before any).
    static QColor BoxColour(const QComboBox* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void Paint(QComboBox* box, const QColor& c);
};

}  // namespace halvern::gui
