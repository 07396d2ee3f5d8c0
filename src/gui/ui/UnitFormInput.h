#pragma once
// The input dialog that asks for one masked value.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace halvern::gui {

// A regular-expression mask of the program: blanks carry no meaning and the whole text
// must match.
QString MaskPattern(const QString& mask);

class TFormInput : public QDialog {
    Q_OBJECT
public:
    // maskKind: 0 a fixed-format edit mask, 1 a regular expression, 2 an extended regular
    // expression (the one the program uses).
    TFormInput(QWidget* owner, const QString& mask, int maskKind, const QString& initial, const QString& prompt,
               const QString& caption);
    QLabel* LabelTips() const { return labelTips_; }
    QLineEdit* MaskEdit() const { return maskEdit_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The text as the dialog returns it: the edit's text after OK, empty otherwise.
    QString Result() const;
    // The edit's text is a whole match of the mask (an empty text always is).
    bool TextAcceptable() const;

private slots:
    void MaskEditChange();

private:
    QLabel* labelTips_;
    QLineEdit* maskEdit_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// Shows a TFormInput modally and gives the edit's text when it closed with OK, an empty
// text otherwise. A secret is typed into an edit that shows "*" for each character.
QString InputMasked(QWidget* owner, const QString& caption, const QString& prompt, const QString& initial,
                    int maskKind, const QString& mask, bool secret = false);

}  // namespace halvern::gui
