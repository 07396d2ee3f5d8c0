/*
 * Builds and runs the console's main window: a toolbar of commands, three tabbed pages of line and
 * extension cells, a status bar of glyph and key panes, and a tray icon with a skin menu. The
 * window observes BoardModel and StatusPanes to redraw cells and panes, and it asks
 * MainWindowModel whether each command is allowed, redrawing the buttons after each call. Child
 * windows come from MainWindowHooks factories and each is held in a QPointer slot, so it is reused
 * while open and rebuilt after it closes. An application-wide event filter tracks lock keys and,
 * while the screen is locked, drops input outside the user-switch dialog, the lock button and
 * application-modal boxes. A 100 ms timer keeps the lock button and the key panes current, and a
 * close goes to the tray unless the model agrees to shut down.
 */
#include "UnitFormMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "ui/Pictures.h"
#include "ui/RightsView.h"
#include "BoardView.h"
#include "GuiSession.h"
#include "ui/AssetPaths.h"
#include "ui/KeyboardLocks.h"
#include "ui/Skins.h"
#include "ui/UnitAbout.h"
#include "ui/UnitShowProgressMsg.h"
#include "users/UnitFormSwUser.h"
#include "users/UnitFormUser.h"

namespace halvern::gui {

namespace {
// Tooltip that RefreshToolbar puts on a button whose window hook is empty.
const char* const kWindowMissingHint = "此功能在本版本中尚未提供";
// Object names of the glyph panes in Pane order; BuildStatusBar reads one entry for each pane up
// to Pane::Count.
const char* const kPaneNames[] = {"RzGlyphStatus_User", "RzGlyphStatus_Clock", "RzGlyphStatus_COM",
                                  "RzGlyphStatus_Interface", "RzGlyphStatus_Tips"};
}

// ------------------------------------------------------------------ status pane

GlyphStatus::GlyphStatus(const QString& name, PictureCache& pictures, bool withPicture, QWidget* parent)
    : QWidget(parent), pictures_(pictures) {
    setObjectName(name);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 0, 4, 0);
    lay->setSpacing(4);
    // Only panes built with a picture get the 16x16 glyph label; otherwise glyph_ stays null and
    // Set skips the pixmap.
    if (withPicture) {
        glyph_ = new QLabel(this);
        glyph_->setFixedSize(16, 16);
        lay->addWidget(glyph_);
    }
    text_ = new QLabel(this);
    // Stretch 1, so the text takes whatever width the glyph leaves.
    lay->addWidget(text_, 1);
}

void GlyphStatus::Set(const StatusPane& pane) {
    text_->setText(QString::fromStdString(pane.text));
    // The picture number is kept even without a glyph label, so Picture() still reports it.
    picture_ = pane.picture;
    if (glyph_) glyph_->setPixmap(pictures_.Get(PanePictureFile(pane.picture)));
}

QString GlyphStatus::Text() const { return text_->text(); }

// ------------------------------------------------------------------ main window

TFormMain::TFormMain(GuiSession& session, BoardModel& board, StatusPanes& panes, IMainWindowActions& actions,
                     MainWindowHooks hooks, QWidget* parent)
    : QMainWindow(parent),
      s_(session),
      board_(board),
      panes_(panes),
      actions_(actions),
      hooks_(std::move(hooks)),
      model_(session.user, *session.prompts,
             [&actions](const std::string& command) { return actions.SendPbxCommand(command); },
             [&actions] { return actions.DepositControlOn(); }),
      pictures_(session.Pictures()) {
    setObjectName("FormMain");
    setWindowTitle(QStringLiteral("Halvern程控用户交换机 V03.11"));
    // Default opener for the help document; callers and tests may replace openUrl.
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    BuildToolbar();
    BuildBoard();
    BuildStatusBar();
    BuildTray();
    // Registered after BuildBoard, so CellChanged always finds the cell views built.
    board_.AddObserver(this);
    panes_.SetText(Pane::User, "用户：" + s_.user.userName);
    // The returned id is kept for RemoveObserver in the destructor.
    panesObserver_ = panes_.AddObserver([this](halvern::Pane p) { PaneChanged(p); });
    // The panes hold content from before the observer was added, so every pane is pushed into its
    // glyph once here.
    for (int p = 0; p < static_cast<int>(Pane::Count); ++p) PaneChanged(static_cast<Pane>(p));

    timerLock_ = new QTimer(this);
    timerLock_->setObjectName("Timer_Lock");
    // Each 100 ms tick runs Timer_LockTimer, which handles the lock button hover and polls the
    // keyboard locks.
    timerLock_->setInterval(100);
    connect(timerLock_, &QTimer::timeout, this, &TFormMain::Timer_LockTimer);
    timerLock_->start();
    // Every window's input passes here: the key panes and the screen lock.
    qApp->installEventFilter(this);

    RefreshToolbar();
    RefreshLockButtons();
    // Restored, or under a window manager that does not maximise, the window keeps a size
    // in which every cell of the board can be read.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // Resizing before maximising sets the geometry the window returns to when it is restored.
    resize(kRestoredWidth, kRestoredHeight);
    setWindowState(Qt::WindowMaximized);
    creating_ = false;
}

// Both observers are detached, so neither model calls back into a destroyed window.
TFormMain::~TFormMain() {
    board_.RemoveObserver(this);
    panes_.RemoveObserver(panesObserver_);
}

QIcon TFormMain::ToolIcon(const std::string& file) { return QIcon(pictures_.Get(file)); }

// Table-driven: a row with a null name becomes a separator, and every other row becomes one
// auto-raised button wired to its member slot.
void TFormMain::BuildToolbar() {
    auto* bar = new QToolBar(QStringLiteral("工具栏"), this);
    bar->setObjectName("RzToolbar1");
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(32, 32));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, bar);
    struct Def {
        const char* name;
        const char* caption;
        const char* picture;
        void (TFormMain::*slot)();
    };
    const Def defs[] = {
        {"RzTollBtn_Lock", "界面锁定", "BMP/Toolbar/Lock.png", &TFormMain::RzTollBtn_LockClick},
        {nullptr, nullptr, nullptr, nullptr},
        {"RzToolBtn_User", "用户", "BMP/Toolbar/User.png", &TFormMain::RzToolBtn_UserClick},
        {"RzToolBtn_Setting", "话务台", "BMP/Toolbar/Setting.png", &TFormMain::RzToolBtn_SettingClick},
        {nullptr, nullptr, nullptr, nullptr},
        {"RzToolBtn_PbxLock", "设置解锁", "BMP/Toolbar/Locked.png", &TFormMain::RzToolBtn_PbxLockClick},
        {"RzToolBtn_Clock", "闹钟", "BMP/Toolbar/Clock.png", &TFormMain::RzToolBtn_ClockClick},
        {"RzToolBtn_Deposit", "押金", "BMP/Toolbar/Deposit.png", &TFormMain::RzToolBtn_DepositClick},
        {"RzToolBtn_PBX", "连机设置", "BMP/Toolbar/PBX.png", &TFormMain::RzToolBtn_PBXClick},
        {"RzToolBtn_Vir", "脱机设置", "BMP/Toolbar/Vir.png", &TFormMain::RzToolBtn_VirClick},
        {nullptr, nullptr, nullptr, nullptr},
        {"RzToolBtn_Bill", "话单", "BMP/Toolbar/Bill.png", &TFormMain::RzToolBtn_BillClick},
        {"RzToolBtn_Stat", "话务统计", "BMP/Toolbar/Stat.png", &TFormMain::RzToolBtn_StatClick},
        {nullptr, nullptr, nullptr, nullptr},
        {"RzToolBtn_Help", "帮助", "BMP/Toolbar/Help.png", &TFormMain::RzToolBtn_HelpClick},
        {"RzToolBtn_About", "关于", "BMP/Toolbar/About.png", &TFormMain::RzToolBtn_AboutClick},
    };
    for (const Def& d : defs) {
        if (!d.name) {
            bar->addSeparator();
            continue;
        }
        auto* b = new QToolButton(bar);
        b->setObjectName(d.name);
        b->setText(QString::fromUtf8(d.caption));
        b->setIcon(ToolIcon(d.picture));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumWidth(64);
        // RefreshToolbar and RefreshLockButtons later find these buttons through Button() by
        // object name, so the names in this table must match theirs.
        connect(b, &QToolButton::clicked, this, d.slot);
        bar->addWidget(b);
    }
}

TFormSwUser* TFormMain::SwUserDialog() const { return swUser_; }
TFormUser* TFormMain::UserWindow() const { return formUser_; }

// Searches every descendant by object name; a name that no button has gives null, and each caller
// checks for that.
QToolButton* TFormMain::Button(const char* name) const { return findChild<QToolButton*>(QString::fromUtf8(name)); }

// Page 0 holds the trunk lines; pages 1 and 2 split the extensions into halves of kPortsPerPage.
void TFormMain::BuildBoard() {
    pages_ = new QTabWidget(this);
    pages_->setObjectName("RzPageControl_Board");
    setCentralWidget(pages_);
    // Over page 1 while the cells are made.
    TShowProgressMsg loading(pages_, true, QStringLiteral("正在加载数据..."), s_.ProgramFolder());
    constexpr int half = BoardPage::kPortsPerPage;
    // Captions follow the split: "[1--kCoLines]", "[1--half]" and "[half+1--kExtPorts]".
    const QString captions[] = {QStringLiteral("外线[1--%1]").arg(kCoLines),
                                QStringLiteral("分机[1--%1]").arg(half),
                                QStringLiteral("分机[%1--%2]").arg(half + 1).arg(kExtPorts)};
    for (int p = 0; p < 3; ++p) {
        boardPages_[static_cast<size_t>(p)] = new BoardPage(p, board_, pictures_, pages_);
        pages_->addTab(boardPages_[static_cast<size_t>(p)], captions[p]);
        // Every cell reports a double click with its kind and index to CellDoubleClicked.
        for (BoardCell* c : boardPages_[static_cast<size_t>(p)]->Cells())
            connect(c, &BoardCell::DoubleClicked, this, &TFormMain::CellDoubleClicked);
    }
}

// Maps a 0-based extension index to page 1 + index / half and cell index % half; for example, if
// half were 40, index 45 would go to page 2, cell 5. An index out of range gives null.
BoardCell* TFormMain::ExtCellView(int index) const {
    if (index < 0 || index >= kExtPorts) return nullptr;
    constexpr int half = BoardPage::kPortsPerPage;
    return boardPages_[static_cast<size_t>(1 + index / half)]->Cells()[static_cast<size_t>(index % half)];
}

// Trunk indices map directly onto page 0's cells.
BoardCell* TFormMain::CoCellView(int index) const {
    if (index < 0 || index >= kCoLines) return nullptr;
    return boardPages_[0]->Cells()[static_cast<size_t>(index)];
}

void TFormMain::CellChanged(CellKind kind, int index) {
    // BoardObserver callback; an index with no view is ignored.
    if (BoardCell* c = kind == CellKind::Co ? CoCellView(index) : ExtCellView(index)) c->Refresh();
}

void TFormMain::ArrangePage(int page) {
    // Pages outside 0..2 are ignored.
    if (page >= 0 && page < 3) boardPages_[static_cast<size_t>(page)]->Arrange();
}

void TFormMain::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("RzStatusBar1");
    // A width of 0 means no minimum and stretch 1, so the last pane fills the rest of the bar.
    const int widths[] = {140, 170, 230, 230, 0};
    for (int p = 0; p < static_cast<int>(Pane::Count); ++p) {
        // Only the Com and Interface panes get a picture label.
        bool picture = p == static_cast<int>(Pane::Com) || p == static_cast<int>(Pane::Interface);
        auto* g = new GlyphStatus(kPaneNames[p], pictures_, picture, bar);
        if (widths[p]) g->setMinimumWidth(widths[p]);
        glyphs_[static_cast<size_t>(p)] = g;
        bar->addWidget(g, widths[p] ? 0 : 1);
    }
    // The key panes: a lock key's pane is greyed while the key is off; the last one shows
    // the insert mode.
    const char* keys[] = {"CAPS", "NUM", "SCRL", "INS"};
    // Permanent widgets sit at the right end, after the glyph panes.
    for (std::size_t i = 0; i < keyPanes_.size(); ++i) {
        auto* l = new QLabel(QString::fromUtf8(keys[i]), bar);
        l->setObjectName(QString("RzKeyStatus_%1").arg(keys[i]));
        l->setMinimumWidth(36);
        l->setAlignment(Qt::AlignCenter);
        keyPanes_[i] = l;
        bar->addPermanentWidget(l);
    }
    ReadKeyStates();
}

// Starts from the current states so that insert mode, which the platform read does not touch, is
// kept. The returned flag decides whether later lock keys are read back from the platform or
// toggled here.
void TFormMain::ReadKeyStates() {
    KeyStates k = keys_;
    keyStatesFromPlatform_ = ReadKeyboardLocks(k.caps, k.num, k.scroll);
    keys_ = k;
    ShowKeyStates();
}

void TFormMain::ShowKeyStates() {
    // A pane is enabled (not greyed) while its lock is on.
    keyPanes_[0]->setEnabled(keys_.caps);
    keyPanes_[1]->setEnabled(keys_.num);
    keyPanes_[2]->setEnabled(keys_.scroll);
    keyPanes_[3]->setText(QString::fromUtf8(keys_.InsertText()));
}

void TFormMain::KeyPressed(int key) {
    switch (key) {
        // Insert mode is kept only by this window, so it always toggles locally.
        case Qt::Key_Insert: keys_.Toggle(KeyStates::Key::Insert); break;
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
            if (keyStatesFromPlatform_) {
                // The window system has switched the lock already; read it after the key.
                QTimer::singleShot(0, this, &TFormMain::ReadKeyStates);
                return;
            }
            keys_.Toggle(key == Qt::Key_CapsLock  ? KeyStates::Key::CapsLock
                         : key == Qt::Key_NumLock ? KeyStates::Key::NumLock
                                                  : KeyStates::Key::ScrollLock);
            break;
        // Other keys return without redrawing the panes.
        default: return;
    }
    ShowKeyStates();
}

void TFormMain::PaneChanged(halvern::Pane p) {
    // The null check covers any pane notice that arrives before BuildStatusBar has made the glyph.
    if (GlyphStatus* g = glyphs_[static_cast<size_t>(p)]) g->Set(panes_.Get(p));
}

void TFormMain::BuildTray() {
    tray_ = new QSystemTrayIcon(QIcon(pictures_.Get("BMP/Halvern.png")), this);
    tray_->setObjectName("RzTrayIcon");
    tray_->setToolTip(QStringLiteral("Halvern程控交换机管理系统"));
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName("PopupMenuTray");
    QMenu* skins = trayMenu_->addMenu(QStringLiteral("更换皮肤"));
    skins->setObjectName("Menu_Skin");
    skins->setToolTipsVisible(true);
    // Ten skin items; the padded number gives names from "SKIN01" (i = 0) to "SKIN10" (i = 9).
    for (int i = 0; i < 10; ++i) {
        QString name = QString("SKIN%1").arg(i + 1, 2, 10, QChar('0'));
        QAction* a = skins->addAction(name);
        a->setObjectName(name);
        // The tooltip carries the skin name that SKIN01Click hands to ApplySkin.
        a->setToolTip(name);
        a->setCheckable(true);
        // All ten items share one slot, which tells them apart through sender().
        connect(a, &QAction::triggered, this, &TFormMain::SKIN01Click);
        skinItems_[static_cast<size_t>(i)] = a;
    }
    trayMenu_->addSeparator();
    QAction* mx = trayMenu_->addAction(QStringLiteral("最大化"));
    mx->setObjectName("Menu_Max");
    connect(mx, &QAction::triggered, this, &TFormMain::Menu_MaxClick);
    QAction* mn = trayMenu_->addAction(QStringLiteral("最小化"));
    mn->setObjectName("Menu_Min");
    connect(mn, &QAction::triggered, this, &TFormMain::Menu_MinClick);
    QAction* ex = trayMenu_->addAction(QStringLiteral("退  出"));
    ex->setObjectName("Menu_Exit");
    connect(ex, &QAction::triggered, this, &TFormMain::Menu_ExitClick);
    // The check marks are recomputed every time the menu opens.
    connect(trayMenu_, &QMenu::aboutToShow, this, &TFormMain::PopupMenuTrayPopup);
    tray_->setContextMenu(trayMenu_);
    // Only a double click restores the window; the context menu is left to Qt.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) RzTrayIconLButtonDblClick();
    });
    // This flag decides whether minimising and refused closes hide the window or just minimise it.
    trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayAvailable_) tray_->show();
}

// ------------------------------------------------------------------ show, close, tray

void TFormMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // FormShow runs on the first show only, not on each return from the tray.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TFormMain::FormShow() {
    // Links start only once the window is visible; then each page is arranged once and set to
    // rearrange itself until FormClose turns that off.
    actions_.StartLinks();
    for (int p = 0; p < 3; ++p) {
        ArrangePage(p);
        boardPages_[static_cast<size_t>(p)]->SetAutoArrange(true);
    }
    ApplyToolbarRules();
}

void TFormMain::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // While not closing and with a tray, a minimised window is hidden. The zero-delay call lets
    // the state change finish first and re-checks, in case the window was restored meanwhile.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && !model_.Closing() && trayAvailable_)
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
}

void TFormMain::HideToTray() {
    // Records the last state the window had before it was minimised.
    if (!isMinimized()) lastState_ = windowState();
    if (trayAvailable_)
        hide();
    else
        showMinimized();
}

void TFormMain::closeEvent(QCloseEvent* e) {
    // Once shutdown has begun, every close is accepted without asking the model again.
    if (model_.Closing()) {
        e->accept();
        return;
    }
    // A refused close does not end the program: the window goes to the tray or is minimised.
    if (!model_.FormCloseQuery()) {
        e->ignore();
        HideToTray();
        return;
    }
    FormClose();
    e->accept();
}

void TFormMain::FormClose() {
    // Shutdown is marked first, so model_.Closing() is true for OpenSingle, closeEvent and
    // changeEvent from here on.
    model_.BeginShutdown();
    // Auto-arrange is off, so the pages do not rearrange while they are torn down.
    for (BoardPage* p : boardPages_) p->SetAutoArrange(false);
    pages_->setEnabled(false);
    {
        TShowProgressMsg msg(pages_, true, QStringLiteral("正在释放资源,请稍候..."), s_.ProgramFolder());
        // The lock timer stops before Shutdown, so no tick runs against a console that is shutting
        // down.
        timerLock_->stop();
        actions_.Shutdown();
        // Child windows built with WA_DeleteOnClose are deleted by Qt, and their QPointer slots
        // become null.
        for (QWidget* w : {static_cast<QWidget*>(formUser_.data()), formSetting_.data(), formPbx_.data(),
                           formBill_.data(), formStat_.data(), formClock_.data(), formDeposit_.data()})
            if (w) w->close();
        if (swUser_) swUser_->deleteLater();
    }
    if (tray_) tray_->hide();
    // Called last, after the progress message has gone; an empty callback is skipped.
    if (onShutdownDone) onShutdownDone();
}

void TFormMain::RzTrayIconLButtonDblClick() {
    // Always comes back maximised, whatever state the window had before.
    showMaximized();
    raise();
    activateWindow();
}

void TFormMain::PopupMenuTrayPopup() {
    // An index outside 0..9 leaves every item unchecked.
    int checked = MainWindowModel::SkinMenuIndex(s_.inst.ini.skinName);
    for (int i = 0; i < 10; ++i) skinItems_[static_cast<size_t>(i)]->setChecked(i == checked);
}

void TFormMain::Menu_MaxClick() { RzTrayIconLButtonDblClick(); }

void TFormMain::Menu_MinClick() { HideToTray(); }

void TFormMain::Menu_ExitClick() {
    // The exit mark is set before close(), so closeEvent's FormCloseQuery sees it.
    model_.MarkExitRequest();
    close();
}

void TFormMain::SKIN01Click() {
    auto* item = qobject_cast<QAction*>(sender());
    // Without a QAction sender there is no skin name to apply.
    if (!item) return;
    ApplySkin(s_.ProgramFolder(), s_.inst.ini, item->toolTip().toStdString());
    PopupMenuTrayPopup();
    // Hidden and shown again, so that every part is drawn with the new skin.
    bool wasVisible = isVisible();
    HideToTray();
    // Shown again if it was visible, or whenever a tray exists; with no tray, a window that was
    // not visible stays minimised.
    if (wasVisible || trayAvailable_) RzTrayIconLButtonDblClick();
}

// ------------------------------------------------------------------ toolbar

void TFormMain::ApplyToolbarRules() {
    model_.ApplyToolbarRules();
    RefreshToolbar();
}

// A button is enabled only when its rule allows it, the screen is not locked (the lock button
// ignores this), and its window hook is set; PBX and Vir both depend on createPbx.
void TFormMain::RefreshToolbar() {
    const ToolbarState& t = model_.Toolbar();
    bool locked = model_.ScreenLocked();
    // A button whose window this build does not have cannot be used, whatever the rights.
    const bool setting = static_cast<bool>(hooks_.createSetting), bill = static_cast<bool>(hooks_.createBill),
               clock = static_cast<bool>(hooks_.createClock), deposit = static_cast<bool>(hooks_.createDeposit),
               pbx = static_cast<bool>(hooks_.createPbx);
    struct State {
        const char* name;
        bool on;
        bool windowExists;
    };
    const State states[] = {{"RzTollBtn_Lock", t.lock, true},
                            {"RzToolBtn_User", t.user && !locked, true},
                            {"RzToolBtn_Setting", t.setting && !locked, setting},
                            {"RzToolBtn_PbxLock", t.pbxLock && !locked, true},
                            {"RzToolBtn_Clock", t.clock && !locked, clock},
                            {"RzToolBtn_Deposit", t.deposit && !locked, deposit},
                            {"RzToolBtn_PBX", t.pbx && !locked, pbx},
                            {"RzToolBtn_Vir", t.vir && !locked, pbx},
                            {"RzToolBtn_Bill", t.bill && !locked, bill},
                            {"RzToolBtn_Stat", t.stat && !locked, static_cast<bool>(hooks_.createStat)},
                            {"RzToolBtn_Help", t.help && !locked, true},
                            {"RzToolBtn_About", t.about && !locked, true}};
    for (const auto& st : states)
        if (QToolButton* b = Button(st.name)) {
            b->setEnabled(st.on && st.windowExists);
            // The missing-window hint replaces the tooltip; an existing window clears it.
            b->setToolTip(st.windowExists ? QString() : QString::fromUtf8(kWindowMissingHint));
        }
}

void TFormMain::RefreshLockButtons() {
    if (QToolButton* b = Button("RzTollBtn_Lock")) {
        b->setText(QString::fromStdString(model_.LockCaption()));
        b->setIcon(ToolIcon(ToolbarPictureFile(model_.LockPicture())));
        // The picture number is stored as a property so it can be read back from the button.
        b->setProperty("picture", model_.LockPicture());
    }
    if (QToolButton* b = Button("RzToolBtn_PbxLock")) {
        b->setText(QString::fromStdString(model_.PbxLockCaption()));
        b->setIcon(ToolIcon(ToolbarPictureFile(model_.PbxLockPicture())));
        b->setProperty("picture", model_.PbxLockPicture());
    }
}

// Returns null while closing, when there is no factory and no window, or when the factory gives
// null; otherwise it reuses or builds the window and brings it to the front.
QWidget* TFormMain::OpenSingle(QPointer<QWidget>& slot, const std::function<QWidget*()>& make,
                               bool maximiseWhenMinimised) {
    if (model_.Closing()) return nullptr;
    if (!slot) {
        if (!make) return nullptr;
        QWidget* w = make();
        if (!w) return nullptr;
        // Delete-on-close makes the slot null when the window closes, so the next call builds a
        // new one.
        w->setAttribute(Qt::WA_DeleteOnClose);
        slot = w;
    }
    QWidget* w = slot;
    // A minimised window comes back maximised or normal, as the flag says.
    if (w->isMinimized()) {
        if (maximiseWhenMinimised)
            w->showMaximized();
        else
            w->showNormal();
    } else {
        w->show();
    }
    w->raise();
    w->activateWindow();
    return w;
}

// No rights check here: the user window is built directly from the session and reopened the same
// way OpenSingle would.
void TFormMain::RzToolBtn_UserClick() {
    if (model_.Closing()) return;
    if (!formUser_) {
        formUser_ = new TFormUser(s_);
        formUser_->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (formUser_->isMinimized())
        formUser_->showNormal();
    else
        formUser_->show();
    formUser_->raise();
    formUser_->activateWindow();
}

void TFormMain::RzToolBtn_SettingClick() {
    if (model_.RequestSettingsWindow()) OpenSingle(formSetting_, hooks_.createSetting, false);
}

void TFormMain::RzToolBtn_BillClick() {
    if (model_.RequestBillWindow()) OpenSingle(formBill_, hooks_.createBill, true);
}
// Statistics opens with no model check; only the hook decides.
void TFormMain::RzToolBtn_StatClick() { OpenSingle(formStat_, hooks_.createStat, true); }

void TFormMain::RzToolBtn_PbxLockClick() {
    model_.TogglePbxLock();
    RefreshLockButtons();
}

void TFormMain::RzToolBtn_ClockClick() {
    bool ok = model_.RequestAlarmWindow();
    // The lock buttons are redrawn whether or not the window opens.
    RefreshLockButtons();
    if (ok) OpenSingle(formClock_, hooks_.createClock, false);
}

void TFormMain::RzToolBtn_DepositClick() {
    bool ok = model_.RequestDepositWindow();
    RefreshLockButtons();
    if (ok) OpenSingle(formDeposit_, hooks_.createDeposit, false);
}

bool TFormMain::UnlockPbxSettings() {
    bool ok = model_.UnlockPbxSettings();
    RefreshLockButtons();
    return ok;
}

void TFormMain::RzToolBtn_PBXClick() {
    bool ok = model_.RequestOnlinePbxWindow();
    RefreshLockButtons();
    // The toolbar is redrawn right after the request, before any window exists, because the
    // request changes model state that the PBX buttons read.
    RefreshToolbar();
    if (!ok) return;
    if (!formPbx_ && hooks_.createPbx) {
        if (QWidget* w = hooks_.createPbx()) {
            w->setAttribute(Qt::WA_DeleteOnClose);
            // When the window is destroyed, the model is told and the toolbar is redrawn, so the
            // PBX buttons follow the window's life.
            connect(w, &QObject::destroyed, this, [this] {
                model_.PbxWindowClosed();
                RefreshToolbar();
            });
            formPbx_ = w;
        }
    }
    if (!formPbx_) {  // no window to open: the buttons stay as the rights say
        model_.PbxWindowClosed();
        RefreshToolbar();
        return;
    }
    // An existing window, even one opened offline, is retitled and marked online here.
    formPbx_->setWindowTitle(QStringLiteral("交换机参数设置[ 连机 ]"));
    QApplication::processEvents();
    if (hooks_.markPbx) hooks_.markPbx(formPbx_, true);
    // No factory is passed: this only brings the window in formPbx_ to the front.
    OpenSingle(formPbx_, nullptr, false);
}

void TFormMain::RzToolBtn_VirClick() {
    if (!model_.RequestOfflinePbxWindow()) return;
    RefreshToolbar();
    if (!formPbx_ && hooks_.createPbx) {
        if (QWidget* w = hooks_.createPbx()) {
            w->setAttribute(Qt::WA_DeleteOnClose);
            // The offline title is set only when the window is built; a window that already exists
            // keeps its title but is marked offline below.
            w->setWindowTitle(QStringLiteral("交换机参数设置[ 脱机 ]"));
            connect(w, &QObject::destroyed, this, [this] {
                model_.PbxWindowClosed();
                RefreshToolbar();
            });
            formPbx_ = w;
            QApplication::processEvents();
        }
    }
    if (!formPbx_) {
        model_.PbxWindowClosed();
        RefreshToolbar();
        return;
    }
    if (hooks_.markPbx) hooks_.markPbx(formPbx_, false);
    OpenSingle(formPbx_, nullptr, false);
}

void TFormMain::RzToolBtn_HelpClick() {
    if (model_.Closing()) return;
    std::string path = FindAsset(s_.ProgramFolder(), "Halvern.PDF");
    if (path.empty()) path = s_.ProgramFolder() + "Halvern.PDF";  // the desktop reports it missing
    // With openUrl empty, Help does nothing.
    if (openUrl) openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void TFormMain::RzToolBtn_AboutClick() {
    if (model_.Closing()) return;
    // Modal, on the stack: it is destroyed when exec returns.
    TAboutBox box(this, s_.ProgramFolder());
    box.exec();
}

void TFormMain::CellDoubleClicked(CellKind kind, int index) {
    if (kind == CellKind::Co) {
        if (model_.CoDialogAllowed() && hooks_.showCoDialog) hooks_.showCoDialog(this, index);
    } else {
        // Whether the extension dialog is allowed depends on the cell being shown grey.
        if (model_.ExtDialogAllowed(board_.ExtShownGrey(index)) && hooks_.showExtDialog)
            hooks_.showExtDialog(this, index);
    }
}

// ------------------------------------------------------------------ screen lock

void TFormMain::RzTollBtn_LockClick() {
    if (swUser_) {  // already locked: the dialog again
        swUser_->show();
        swUser_->raise();
        swUser_->activateWindow();
        return;
    }
    // A refused lock changes nothing.
    if (!model_.LockScreen()) return;
    RefreshLockButtons();
    tray_->setContextMenu(nullptr);  // no exit and no skins while locked
    pages_->setEnabled(false);
    RefreshToolbar();
    // The dialog is parented to the main window and lives until ScreenSwitchDone deletes it.
    swUser_ = new TFormSwUser(s_, this);
    // The dialog may be hidden (Esc, its close box); while locked, no other window takes
    // input until a switch succeeds, whatever rights its user had (eventFilter).
    connect(swUser_, &QDialog::accepted, this, &TFormMain::ScreenSwitchDone);
    swUser_->setWindowModality(Qt::ApplicationModal);
    swUser_->show();
    swUser_->raise();
    swUser_->activateWindow();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // A key that no widget takes goes up to its parents, each seen here: it counts once.
        auto* w = static_cast<QWidget*>(watched);
        // For example, a key a line edit ignores reaches its dialog as the same QEvent, with the
        // dialog an ancestor of the last target, so it is not counted again.
        const bool again = e == lastKeyEvent_ && lastKeyTarget_ && w->isAncestorOf(lastKeyTarget_);
        lastKeyEvent_ = e;
        lastKeyTarget_ = w;
        // Auto-repeats are skipped, so holding a key toggles it only once.
        if (!again && !static_cast<QKeyEvent*>(e)->isAutoRepeat()) KeyPressed(static_cast<QKeyEvent*>(e)->key());
    }
    // Unlocked: every event passes unchanged.
    if (!model_.ScreenLocked()) return QMainWindow::eventFilter(watched, e);
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            // Only these input events are filtered; paint, focus and other events always pass.
            break;
        default:
            return QMainWindow::eventFilter(watched, e);
    }
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return QMainWindow::eventFilter(watched, e);  // the window objects pass it on to a widget
    // Input goes on to the user-switch dialog with its drop-down list, to the lock button
    // that shows the dialog again, and to a box that blocks every other window (the
    // dialog's "密码错误!").
    QToolButton* lock = Button("RzTollBtn_Lock");
    // Walks up the parents: anything inside the switch dialog or the lock button is let through.
    for (QWidget* p = w; p; p = p->parentWidget())
        if ((swUser_ && p == swUser_) || (lock && p == lock)) return QMainWindow::eventFilter(watched, e);
    // Boxes in a visible application-modal window also get input.
    if (w->window()->windowModality() == Qt::ApplicationModal && w->window()->isVisible())
        return QMainWindow::eventFilter(watched, e);
    // Returning true swallows the event.
    return true;
}

void TFormMain::ScreenSwitchDone() {
    // Deferred delete, as this runs inside the dialog's own accepted signal.
    if (swUser_) swUser_->deleteLater();
    swUser_ = nullptr;
    // The tray menu comes back, with its exit and skins.
    tray_->setContextMenu(trayMenu_);
    model_.ScreenUnlocked();
    pages_->setEnabled(true);
    RefreshLockButtons();
    RefreshToolbar();
    // From now on every check uses the new user's rights: every open window at once.
    ApplyRightsToOpenWindows();
    // The user pane now shows the user who has just switched in.
    panes_.SetText(Pane::User, "用户：" + s_.user.userName);
    // The lock button goes flat again, undoing any change made by LockTimerAt.
    if (QToolButton* b = Button("RzTollBtn_Lock")) b->setAutoRaise(true);
}

void TFormMain::Timer_LockTimer() {
    LockTimerAt(QCursor::pos());
    // Polled only when the platform reports the locks; otherwise KeyPressed keeps the states.
    if (keyStatesFromPlatform_) ReadKeyStates();  // a lock switched in another program
}

void TFormMain::LockTimerAt(const QPoint& globalPos) {
    QToolButton* b = Button("RzTollBtn_Lock");
    if (!b) return;
    // True while the pointer is over the visible lock button.
    bool over = b->isVisible() && b->rect().contains(b->mapFromGlobal(globalPos));
    // The model decides, from whether the dialog exists, whether it is visible and whether the
    // pointer is over the button, if the button is flat and if the dialog is shown.
    auto h = MainWindowModel::LockTimerTick(!swUser_.isNull(), swUser_ && swUser_->isVisible(), over);
    // When unlocked, the result is not applied.
    if (!swUser_) return;
    b->setAutoRaise(h.flat);
    if (h.showDialog) {
        swUser_->show();
        swUser_->raise();
        swUser_->activateWindow();
    }
}

}  // namespace halvern::gui
