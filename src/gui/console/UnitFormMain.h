#pragma once
// TFormMain: the main window. Toolbar, status board, status bar and tray icon over the
// engine's BoardModel, StatusPanes and MainWindowModel; what it needs from the console
// behind it (links, start-up, shutdown) comes through IMainWindowActions.
#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>

#include "board/BoardModel.h"
#include "console/MainWindowModel.h"
#include "board/StatusPanes.h"

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;

namespace halvern::gui {

struct GuiSession;
class PictureCache;
class BoardPage;
class BoardCell;
class TFormSwUser;
class TFormUser;

// The windows of other parts of the console that the toolbar and the board open. An
// empty hook leaves its command without effect.
struct MainWindowHooks {
    std::function<QWidget*()> createSetting;                 // TFormSetting "话务台参数设置"
    std::function<QWidget*()> createBill;                    // TFormBill "通话话单"
    std::function<QWidget*()> createStat;                    // TFormStat "话务统计"
    std::function<QWidget*()> createClock;                   // TFormClock "闹钟事件管理"
    std::function<QWidget*()> createDeposit;                 // TFormDeposit "押金管理"
    std::function<QWidget*()> createPbx;                     // TFormPBX
    std::function<void(QWidget* pbx, bool online)> markPbx;  // online or offline mode of TFormPBX
    std::function<void(QWidget* owner, int line)> showCoDialog;   // TFormCo, modal
    std::function<void(QWidget* owner, int port)> showExtDialog;  // TFormExt, modal, normal mode
};

// One glyph pane of the status bar: a picture and a text.
class GlyphStatus : public QWidget {
    Q_OBJECT
public:
    GlyphStatus(const QString& name, PictureCache& pictures, bool withPicture, QWidget* parent);
    void Set(const StatusPane& pane);
    QString Text() const;
    int Picture() const { return picture_; }

private:
    PictureCache& pictures_;
    QLabel* glyph_ = nullptr;
    QLabel* text_;
    int picture_ = 3;
};

class TFormMain : public QMainWindow, public BoardObserver {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 800, kMinimumHeight = 600;
    static constexpr int kRestoredWidth = 1200, kRestoredHeight = 800;

    TFormMain(GuiSession& session, BoardModel& board, StatusPanes& panes, IMainWindowActions& actions,
              MainWindowHooks hooks = {}, QWidget* parent = nullptr);
    ~TFormMain() override;

    MainWindowModel& Model() { return model_; }
    BoardModel& Board() { return board_; }
    PictureCache& Pictures() { return pictures_; }

    // ---- widgets, by their names
    QToolButton* Button(const char* name) const;
    QTabWidget* PageControl() const { return pages_; }
    BoardPage* PageView(int page) const { return boardPages_[static_cast<size_t>(page)]; }
    BoardCell* ExtCellView(int index) const;
    BoardCell* CoCellView(int index) const;
    GlyphStatus* GlyphPane(halvern::Pane p) const { return glyphs_[static_cast<size_t>(p)]; }
    // The key panes "CAPS", "NUM", "SCRL" and "INS"/"OVR" (0..3).
    QLabel* KeyPane(int i) const { return keyPanes_[static_cast<size_t>(i)]; }
    const KeyStates& Keys() const { return keys_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }
    QMenu* PopupMenuTray() const { return trayMenu_; }
    QAction* SkinItem(int i) const { return skinItems_[static_cast<size_t>(i)]; }
    TFormSwUser* SwUserDialog() const;
    TFormUser* UserWindow() const;
    QTimer* Timer_Lock() const { return timerLock_; }

    // The tray is where a minimised or refused-close window goes; without a system tray
    // the window is minimised normally. Tests may force it.
    void SetTrayAvailable(bool on) { trayAvailable_ = on; }
    // The help document is opened through this (the desktop's "open" by default).
    std::function<void(const QUrl&)> openUrl;
    // The login window's close: the end of the program.
    std::function<void()> onShutdownDone;

    // ArrangePage for page 0, 1 or 2.
    void ArrangePage(int page);
    void CellChanged(CellKind kind, int index) override;

public slots:
    void RzTollBtn_LockClick();
    void RzToolBtn_UserClick();
    void RzToolBtn_SettingClick();
    void RzToolBtn_PbxLockClick();
    void RzToolBtn_ClockClick();
    void RzToolBtn_DepositClick();
    void RzToolBtn_PBXClick();
    void RzToolBtn_VirClick();
    void RzToolBtn_BillClick();
    void RzToolBtn_StatClick();
    void RzToolBtn_HelpClick();
    void RzToolBtn_AboutClick();
    void Timer_LockTimer();
    // Timer_LockTimer with a given pointer position (global coordinates).
    void LockTimerAt(const QPoint& globalPos);
    void RzTrayIconLButtonDblClick();
    void PopupMenuTrayPopup();
    void Menu_MaxClick();
    void Menu_MinClick();
    void Menu_ExitClick();
    void SKIN01Click();
    // Toolbar rules again (after a user switch, or when deposit control was switched).
    void ApplyToolbarRules();
    // UnlockPbx for a window that programs the exchange (the one-key download): the result
    // is kept and the settings-lock button shows it.
    bool UnlockPbxSettings();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void BuildToolbar();
    void BuildBoard();
    void BuildStatusBar();
    void BuildTray();
    void FormShow();
    void FormClose();
    void HideToTray();
    void RefreshToolbar();
    void RefreshLockButtons();
    void PaneChanged(halvern::Pane p);
    void ReadKeyStates();
    void ShowKeyStates();
    void KeyPressed(int key);
    void ScreenSwitchDone();
    void CellDoubleClicked(CellKind kind, int index);
    QWidget* OpenSingle(QPointer<QWidget>& slot, const std::function<QWidget*()>& make, bool maximiseWhenMinimised);
    QIcon ToolIcon(const std::string& file);

    GuiSession& s_;
    BoardModel& board_;
    StatusPanes& panes_;
    IMainWindowActions& actions_;
    MainWindowHooks hooks_;
    MainWindowModel model_;
    PictureCache& pictures_;
    QTabWidget* pages_ = nullptr;
    std::array<BoardPage*, 3> boardPages_{};
    std::array<GlyphStatus*, static_cast<size_t>(Pane::Count)> glyphs_{};
    std::array<QLabel*, 4> keyPanes_{};
    KeyStates keys_;
    bool keyStatesFromPlatform_ = false;
    const QEvent* lastKeyEvent_ = nullptr;
    QPointer<QWidget> lastKeyTarget_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    std::array<QAction*, 10> skinItems_{};
    QTimer* timerLock_ = nullptr;
    QPointer<TFormSwUser> swUser_;
    QPointer<TFormUser> formUser_;
    QPointer<QWidget> formSetting_, formBill_, formClock_, formDeposit_, formPbx_;
    QPointer<QWidget> formStat_;
    int panesObserver_ = -1;
    bool creating_ = true;
    bool shown_ = false;
    bool trayAvailable_ = false;
    Qt::WindowStates lastState_ = Qt::WindowMaximized;
};

}  // namespace halvern::gui
