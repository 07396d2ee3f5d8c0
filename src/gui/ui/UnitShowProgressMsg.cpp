/*
 * Shows a busy panel as a child of the covered widget, raised above its other children. The panel
 * holds an optional animated picture and a text label, centred on the widget. The constructor,
 * SetMessage and the destructor each process pending events, so the panel appears, changes or
 * disappears before the caller's blocking work goes on. Arrange recomputes every size and position
 * from the movie frame and the text width.
 */
#include "UnitShowProgressMsg.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMovie>

#include "AssetPaths.h"

namespace halvern::gui {

std::function<void(QWidget* cover, const QString& text)> TShowProgressMsg::onShown;

TShowProgressMsg::TShowProgressMsg(QWidget* cover, bool bordered, const QString& text,
                                   const std::string& programFolder)
    : cover_(cover) {
    // With a null cover no panel is built; SetMessage then returns at once and the destructor
    // deletes nothing.
    if (!cover) return;
    panel_ = new QFrame(cover);
    panel_->setObjectName("ProgressPanel");
    panel_->hide();
    panel_->setAutoFillBackground(true);
    panel_->setBackgroundRole(QPalette::Window);
    panel_->setFrameShape(bordered ? QFrame::Box : QFrame::NoFrame);
    panel_->setLineWidth(1);
    picture_ = new QLabel(panel_);
    picture_->setObjectName("ProgressPicture");
    std::string gif = FindAsset(programFolder, "BMP/Loading.gif");
    if (!gif.empty()) {
        movie_ = new QMovie(QString::fromStdString(gif), QByteArray(), picture_);
        if (movie_->isValid()) {
            picture_->setMovie(movie_);
            movie_->start();
        } else {
            // A file that is not a readable animation is dropped, and the picture label is hidden
            // below.
            delete movie_;
            movie_ = nullptr;
        }
    }
    label_ = new QLabel(panel_);
    label_->setObjectName("ProgressLabel");
    label_->setAttribute(Qt::WA_TranslucentBackground);
    label_->setText(text);
    Arrange();
    label_->show();
    picture_->setVisible(movie_ != nullptr);
    panel_->show();
    panel_->raise();
    if (onShown) onShown(cover, text);
    QApplication::processEvents();
}

TShowProgressMsg::~TShowProgressMsg() {
    // Deleting the panel also deletes the picture, label and movie, its children. If the cover was
    // destroyed first, the QPointer is already null.
    delete panel_.data();
    QApplication::processEvents();
}

void TShowProgressMsg::SetMessage(const QString& text) {
    if (!panel_) return;
    label_->setText(text);
    Arrange();
    QApplication::processEvents();
}

void TShowProgressMsg::Arrange() {
    QSize pic = movie_ ? movie_->currentPixmap().size() : QSize(0, 0);
    // Before the first frame is decoded the pixmap can be empty, so the frame rectangle gives the
    // size instead.
    if (movie_ && pic.isEmpty()) pic = movie_->frameRect().size();
    int textW = label_->fontMetrics().horizontalAdvance(label_->text()) + 20;
    int textH = label_->fontMetrics().height();
    label_->resize(textW, textH);
    picture_->resize(pic);
    int gap = movie_ ? 2 : 0;
    int need = pic.width() + gap + textW + 10;
    // Worked example with no movie and text 150 px wide, 16 px high: textW 170, need
    // 0+0+170+10=180, so w=260 and h=max(50, 16+10)=50.
    int w = std::max(260, need);
    int h = std::max(50, std::max(pic.height(), textH) + 10);
    panel_->resize(w, h);
    QWidget* c = cover_;
    panel_->move((c->width() - w) / 2, (c->height() - h) / 2);
    int content = pic.width() + gap + textW;
    // The picture and text are centred as one block. In the example, x=(260-170)/2=45 and the
    // label sits at y=(50-16)/2=17.
    int x = (w - content) / 2;
    picture_->move(x, (h - pic.height()) / 2);
    label_->move(x + pic.width() + gap, (h - textH) / 2);
}

}  // namespace halvern::gui
