/*
 * Reads skin style sheets from the installation and applies them to the whole program, saving the
 * chosen skin in the settings. It also picks a font family for Chinese text.
 */
#include "Skins.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

#include "AssetPaths.h"
#include "console/MainWindowModel.h"
#include "core/Installation.h"

namespace halvern::gui {

// Each failing step gives an empty text: no base name, no SKINS/<base>.qss asset, or a file that
// will not open. The file is read as UTF-8.
QString LoadSkinSheet(const std::string& programFolder, const std::string& skinName) {
    std::string base = MainWindowModel::SkinBaseName(skinName);
    if (base.empty()) return {};
    std::string path = FindAsset(programFolder, "SKINS/" + base + ".qss");
    if (path.empty()) return {};
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

bool ApplySkin(const std::string& programFolder, TIniSetting& ini, const std::string& skinName) {
    QString sheet = LoadSkinSheet(programFolder, skinName);
    // An existing but empty sheet counts as missing, so nothing is saved.
    if (sheet.isEmpty()) return false;
    // The sheet is set only when the application object is a QApplication; the skin name is still
    // stored and saved otherwise.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(sheet);
    ini.skinName = MainWindowModel::SkinBaseName(skinName);
    SaveIniSettings(programFolder, ini);
    return true;
}

QString ChineseFontFamily() {
    // Computed once on the first call: the first installed family in this preference order, or an
    // empty name when none is installed. Fonts added later do not change it.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* f : {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei", "Source Han Sans SC",
                              "Noto Sans CJK JP"})
            if (families.contains(QString::fromUtf8(f))) return QString::fromUtf8(f);
        return QString();
    }();
    return family;
}

}  // namespace halvern::gui
