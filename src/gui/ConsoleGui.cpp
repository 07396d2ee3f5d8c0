/*
 * Starts the windowed program: Qt settings, the installation and its database connection, the
 * skin, then the login window. After a login the callback asks the factory for a ConsoleBinding,
 * fills its window hooks and opens the main window. Closing the login window closes the connection
 * and ends the event loop with exitCode. MakeUnlinkedConsole gives a binding without an exchange
 * link.
 */
#include "ConsoleGui.h"

#include "LinkedConsole.h"

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include "GuiSession.h"
#include "users/UnitFormLogin.h"
#include "ConsoleWindows.h"
#include "ui/Skins.h"

namespace halvern::gui {

namespace {

class UnlinkedConsole : public IMainWindowActions, public ISettingActions {
public:
    explicit UnlinkedConsole(GuiSession& s) : s_(s) {
        // The settings are read only if the line names loaded, so created holds the first failure.
        created = board.LoadLineNames(s.db);
        if (created) created = LoadSettings(s.db, settings);
    }
    void StartLinks() override { panes.Set(Pane::Com, "设备:未连接", 4); }
    bool SendPbxCommand(const std::string&) override { return false; }
    bool DepositControlOn() const override { return settings.depositOn; }
    void Shutdown() override {}
    void EndSession() override {}
    void RestartLinks() override { StartLinks(); }
    bool SendToHost(int, const std::string&) override { return false; }
    void SetHostCommandFormat(int, const std::string&, const std::string&) override {}

    BoardModel board;
    StatusPanes panes;
    TDbSetting settings;
    Status created;  // the failed read of the creation, if one failed

private:
    GuiSession& s_;
};

}  // namespace

ConsoleBinding MakeUnlinkedConsole(GuiSession& session) {
    auto c = std::make_shared<UnlinkedConsole>(session);
    ConsoleBinding b;
    // The empty binding has null pointers; RunConsoleGui then sets exit code 1 and closes the
    // login window.
    if (!c->created) {
        session.prompts->Warning("启动失败: " + c->created.error());
        return b;  // no board: the program ends
    }
    b.board = &c->board;
    b.panes = &c->panes;
    b.actions = c.get();
    b.settings = &c->settings;
    b.settingActions = c.get();
    // owner shares the console, so the raw pointers above stay valid for as long as the binding is
    // kept.
    b.owner = c;
    return b;
}

void ConfigureApplication() {
    // The program's name, but no display name: the window system would append a display
    // name to every caption.
    QApplication::setApplicationName(QStringLiteral("Halvern程控交换机管理系统"));
    // Closing windows never ends the program; it ends only through QCoreApplication::exit in
    // login.onClosed.
    QApplication::setQuitOnLastWindowClosed(false);
    UseChineseFont();
}

void UseChineseFont() {
    QString family = ChineseFontFamily();
    if (family.isEmpty()) return;
    QFont f = QApplication::font();
    f.setFamily(family);
    // A font sized in pixels reports a point size of -1, so it too is set to 10 points.
    if (f.pointSize() < 10) f.setPointSize(10);
    QApplication::setFont(f);
}

int RunConsoleGui(int argc, char** argv, const std::string& home, ConsoleFactory factory) {
    QApplication app(argc, argv);
    ConfigureApplication();

    GuiSession session;
    if (const Status opened = OpenInstallation(home, session.inst, session.conn); !opened) {
        QMessageBox::critical(nullptr, BoxCaption({}), QString::fromStdString(opened.error()));
        return 1;
    }
    ApplySkin(session.ProgramFolder(), session.inst.ini, session.inst.ini.skinName);
    if (!factory) factory = MakeLinkedConsole;

    ConsoleBinding binding;
    std::unique_ptr<TFormMain> mainWindow;
    int exitCode = 0;
    TFormLogin login(session, [&](TFormLogin& form) {
        binding = factory(session);
        // mainWindow is still null here; the hooks capture it by reference, so they see the main
        // window once it is made.
        AddConsoleWindows(session, binding, mainWindow);
        if (!binding.board || !binding.panes || !binding.actions) {
            exitCode = 1;
            form.close();
            return;
        }
        mainWindow = std::make_unique<TFormMain>(session, *binding.board, *binding.panes, *binding.actions,
                                                 binding.hooks);
        // When the main window's shutdown finishes, closing the login window runs onClosed, which
        // ends the loop.
        mainWindow->onShutdownDone = [&form] { form.close(); };
        // The session manager's request to save data at logout ends the console's session.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, mainWindow.get(),
                         [&binding](QSessionManager&) { binding.actions->EndSession(); });
        mainWindow->showMaximized();
    });
    login.onClosed = [&] {
        session.conn.Close();
        QCoreApplication::exit(exitCode);
    };
    login.show();
    // For measuring the start: HALVERN_EXIT_WHEN_READY=1 ends the program as soon as the
    // login window is shown and ready for input (bench/startup.sh).
    if (qEnvironmentVariableIntValue("HALVERN_EXIT_WHEN_READY") == 1)
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    int rc = app.exec();
    // The main window goes first: it holds references into the console, which binding.owner keeps
    // alive until the next line.
    mainWindow.reset();
    binding = {};
    return rc;
}

}  // namespace halvern::gui
