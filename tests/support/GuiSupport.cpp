/*
 * Gives window tests an installation folder of their own, the caption a window's title bar would
 * show, the screenshot folder and a logged-in session. Template builds one new installation
 * lazily, once per program run; NewInstallation copies just its Install.ini and Data/SYSTEM.db
 * into a new temporary folder, so every test starts from the same database without rebuilding it.
 * Session opens such a copy and wires its prompts to the scripted ones, and LogIn then signs a
 * user in with the copy's initial password.
 */
#include "GuiSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "TestSupport.h"
#include "users/UserAccounts.h"

namespace fs = std::filesystem;

namespace halvern::gui::test {

namespace {
// A fresh temporary folder (removed at exit), ending with '/'.
std::string TempFolder() { return halvern::test::TempFolder() + "/"; }

// Opening an empty folder creates the new installation once, even when several tests ask at the
// same time; a failure is recorded in whichever test called first, and the folder is returned
// either way.
const std::string& Template() {
    static std::string folder;
    static std::once_flag once;
    std::call_once(once, [] {
        folder = TempFolder();
        Installation inst;
        DbConnection conn;
        if (const Status opened = OpenInstallation(folder, inst, conn); !opened)
            ADD_FAILURE() << opened.error();
    });
    return folder;
}
}  // namespace

// Each call gives a different folder, so the copies never overwrite one another and tests do not
// share database files.
std::string NewInstallation() {
    std::string dir = TempFolder();
    fs::create_directories(dir + "Data");
    fs::copy_file(Template() + "Install.ini", dir + "Install.ini");
    fs::copy_file(Template() + "Data/SYSTEM.db", dir + "Data/SYSTEM.db");
    return dir;
}

QString WindowSystemCaption(const QWidget* w) {
    // Whether a display name is set: without one, the display name follows the name.
    const QString name = QGuiApplication::applicationName();
    const QString probe = QStringLiteral("caption-probe");
    // The original name is put back before the display name is read, so the probe leaves the
    // application's settings as they were.
    QGuiApplication::setApplicationName(probe);
    const bool displayNameSet = QGuiApplication::applicationDisplayName() != probe;
    QGuiApplication::setApplicationName(name);
    const QString display = QGuiApplication::applicationDisplayName();
    QString title = w->windowTitle();
    // With display name "Desk", title "Rooms" gives "Rooms — Desk", "Rooms — Desk" stays as it is,
    // and an empty title gives "Desk"; with no display name set, an empty title gives the
    // application name.
    if (displayNameSet && !title.endsWith(display)) {
        if (!title.isEmpty()) title += QString::fromUtf8(" \u2014 ");
        return title + display;
    }
    return title.isEmpty() ? QGuiApplication::applicationName() : title;
}

std::string ScreenshotFolder() {
    // A non-empty HALVERN_SCREENSHOTS overrides the built-in folder; the static is set up on the
    // first call only, so the folder is created and printed once.
    static std::string folder = [] {
        const char* env = std::getenv("HALVERN_SCREENSHOTS");
        std::string f = env && *env ? env : HALVERN_SCREENSHOT_DIR;
        fs::create_directories(f);
        std::printf("Screenshots: %s\n", f.c_str());
        return f;
    }();
    return folder;
}

// s.prompts points at this object's own prompts member, so it stays valid only while this Session
// stays where it was made.
Session::Session() {
    if (const Status opened = OpenInstallation(NewInstallation(), s.inst, s.conn); !opened)
        ADD_FAILURE() << opened.error();
    s.prompts = &prompts;
}

// ASSERT_TRUE returns from this function alone on failure, so BecomeUser is skipped but the
// calling test goes on.
void Session::LogIn(const std::string& name) {
    int id = 0, group = 0;
    ASSERT_TRUE(CheckUserPassword(s.db, name, InitialPassword(), id, group)) << name;
    EXPECT_TRUE(BecomeUser(s.db, id, name, group, s.user));
}

}  // namespace halvern::gui::test
