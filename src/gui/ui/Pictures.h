#pragma once
// The pictures of the board, the toolbar and the status bar. Files come from the
// installation (BMP/...); a picture whose file is missing or unreadable is drawn by the
// program instead, so that the board always tells the states apart. The same drawings
// made the delivered picture files.
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <string>
#include <vector>

namespace halvern::gui {

// Every picture file the windows use, relative to the installation folder.
std::vector<std::string> PictureFileNames();
// The program's drawing of a picture file name ("BMP/ExtFree.GIF"; case does not
// matter); a null image for a name it does not know.
QImage DrawPicture(const std::string& relativeName);
// The frames of the animated "BMP/Loading.gif".
std::vector<QImage> DrawLoadingFrames();

// The toolbar's image list: picture number -> file.
std::string ToolbarPictureFile(int number);
// Status pane pictures: 3 normal, 4 failed.
std::string PanePictureFile(int number);

// Loads each picture once and shares it between all cells.
class PictureCache {
public:
    explicit PictureCache(std::string programFolder) : folder_(std::move(programFolder)) {}
    const QPixmap& Get(const std::string& relativeName);
    int FilesRead() const { return filesRead_; }
    int Drawn() const { return drawn_; }

private:
    std::string folder_;
    QHash<QString, QPixmap> cache_;
    int filesRead_ = 0;
    int drawn_ = 0;
};

}  // namespace halvern::gui
