/*
 * Builds the user administration window on a FormUserModel. It has three tabs: changing one's own
 * password, managing users, and defining permission groups. Every edit, click and selection goes
 * to the model first, then Refresh rebuilds the whole view from the model. That covers tab
 * availability, edit texts, both lists, group choices, checkbox states and the enabled state of
 * each button and menu action. Widgets keep no state of their own, and list rebuilding runs with
 * signals blocked so it does not feed selection changes back into the model.
 */
#include "UnitFormUser.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "ui/Pictures.h"

namespace halvern::gui {

namespace {
// Makes a text-only, auto-raised tool button whose caption is taken from a UTF-8 literal.
QToolButton* ToolButton(const char* name, const char* caption, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(caption));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    return b;
}
}  // namespace

TFormUser::TFormUser(GuiSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window),
      s_(session),
      model_(session.db, session.user, session.inst.install.initialPassword, *session.prompts),
      pictures_(session.Pictures()) {
    setObjectName("FormUser");
    setWindowTitle(QStringLiteral("用户管理"));
    // A list that cannot be read has been shown as a warning by the model; the window
    // opens with what it could read.
    if (!model_.FormCreate()) setEnabled(false);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("RzPageControl1");
    // Tabs must be added in the order of kSheetPassword, kSheetUsers and kSheetGroups, because
    // Refresh uses those constants as tab indices.
    pages_->addTab(BuildPasswordSheet(), QStringLiteral("更改密码"));
    pages_->addTab(BuildUsersSheet(), QStringLiteral("用户管理"));
    pages_->addTab(BuildGroupsSheet(), QStringLiteral("权限定义"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(pages_);
    resize(680, 460);
    // The first Refresh fills every list and sets every enabled state.
    Refresh();
}

TFormUser::~TFormUser() = default;

QWidget* TFormUser::BuildPasswordSheet() {
    auto* w = new QWidget;
    w->setObjectName("TabSheet_Passw");
    editOld_ = new QLineEdit(w);
    editOld_->setObjectName("Edit_Old");
    edit1_ = new QLineEdit(w);
    edit1_->setObjectName("Edit1");
    edit2_ = new QLineEdit(w);
    edit2_->setObjectName("Edit2");
    for (QLineEdit* e : {editOld_, edit1_, edit2_}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaximumWidth(220);
    }
    btnChange_ = new QPushButton(QStringLiteral("更改"), w);
    btnChange_->setObjectName("RzBitBtn1");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("原密码："), editOld_);
    form->addRow(QStringLiteral("新密码："), edit1_);
    form->addRow(QStringLiteral("确认："), edit2_);
    form->addRow(QString(), btnChange_);
    auto* lay = new QVBoxLayout(w);
    lay->addLayout(form);
    lay->addStretch();
    // textEdited fires only on typing, not on setText, so Refresh writing the model's text back
    // does not loop into the model.
    connect(editOld_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_.SetOldPassword(t.toStdString());
        Refresh();
    });
    connect(edit1_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_.SetNewPassword(t.toStdString());
        Refresh();
    });
    connect(edit2_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_.SetNewPasswordAgain(t.toStdString());
        Refresh();
    });
    connect(btnChange_, &QPushButton::clicked, this, &TFormUser::RzBitBtn1Click);
    return w;
}

// Adds one checkbox per right in the model's Rights() order, three to a row. For example, right 4
// goes to row 1, column 1. The boxes are appended to `boxes` in the same order, which Refresh
// relies on.
QGroupBox* TFormUser::BuildRightsPanel(std::vector<QCheckBox*>& boxes, bool editable) {
    auto* g = new QGroupBox(QStringLiteral("权限表："));
    auto* grid = new QGridLayout(g);
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    const auto& rights = model_.Rights();
    for (size_t i = 0; i < rights.size(); ++i) {
        auto* b = new QCheckBox(QString::fromStdString(rights[i].name), g);
        b->setObjectName(QString::fromStdString((editable ? "CheckGroup_" : "CheckUser_") + rights[i].code));
        b->setProperty("code", QString::fromStdString(rights[i].code));
        if (!editable) {
            // Read-only: shows the group's rights, takes no clicks.
            b->setAttribute(Qt::WA_TransparentForMouseEvents);
            b->setFocusPolicy(Qt::NoFocus);
        } else {
            // The index is captured by value so each checkbox reports its own position in
            // Rights().
            int box = static_cast<int>(i);
            connect(b, &QCheckBox::clicked, this, [this, box](bool on) {
                model_.SetGroupBox(box, on);
                Refresh();
            });
        }
        grid->addWidget(b, static_cast<int>(i / 3), static_cast<int>(i % 3));
        boxes.push_back(b);
    }
    // The row after the last used one takes the spare height, keeping the boxes at the top. With 7
    // rights, rows 0 to 2 are used and row (7+2)/3=3 stretches.
    grid->setRowStretch(static_cast<int>((rights.size() + 2) / 3), 1);
    return g;
}

QWidget* TFormUser::BuildUsersSheet() {
    auto* w = new QWidget;
    w->setObjectName("TabSheet_User");
    userList_ = new QTreeWidget(w);
    userList_->setObjectName("cxListView_User");
    userList_->setHeaderLabels({QString(), "gid", QStringLiteral("用户名"), QStringLiteral("权限组")});
    // Column 1 holds the group id and is kept hidden.
    userList_->setColumnHidden(1, true);
    userList_->setRootIsDecorated(false);
    userList_->setColumnWidth(0, 28);
    userList_->setColumnWidth(2, 110);
    userList_->setMaximumWidth(300);
    userList_->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* bar = new QToolBar(w);
    userNew_ = ToolButton("RzToolButton_UserNew", "新建", bar);
    userSave_ = ToolButton("RzToolButton_UserSave", "保存", bar);
    userDel_ = ToolButton("RzToolButton_UserDel", "删除", bar);
    for (QToolButton* b : {userNew_, userSave_, userDel_}) bar->addWidget(b);
    editUser_ = new QLineEdit(w);
    editUser_->setObjectName("Edit_User");
    combo_ = new QComboBox(w);
    combo_->setObjectName("ComboBox1");
    s_.comboExt.AttachDropColours(combo_);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("用户名："), editUser_);
    form->addRow(QStringLiteral("权限组："), combo_);
    auto* right = new QVBoxLayout;
    right->addWidget(bar);
    right->addLayout(form);
    // The user sheet's rights are read-only; they show what the model gives for the chosen user.
    right->addWidget(BuildRightsPanel(userBoxes_, false), 1);
    auto* lay = new QHBoxLayout(w);
    lay->addWidget(userList_);
    lay->addLayout(right, 1);

    userMenu_ = new QMenu(this);
    userMenu_->setObjectName("PopupMenu_User");
    QAction* nNew = userMenu_->addAction(QStringLiteral("新建用户"));
    nNew->setObjectName("N_NewUser");
    nEditUser_ = userMenu_->addAction(QStringLiteral("编辑用户"));
    nEditUser_->setObjectName("N_EditUser");
    nDelUser_ = userMenu_->addAction(QStringLiteral("删除用户"));
    nDelUser_->setObjectName("N_DelUser");
    userMenu_->addSeparator();
    nReset_ = userMenu_->addAction(QString::fromStdString(model_.ResetMenuCaption()));
    nReset_->setObjectName("N_ResetPassw");

    connect(userList_, &QTreeWidget::currentItemChanged, this, &TFormUser::cxListView_UserSelectItem);
    connect(userList_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { userMenu_->popup(userList_->viewport()->mapToGlobal(p)); });
    connect(editUser_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_.SetEditUserName(t.toStdString());
        Refresh();
    });
    // activated fires only on a user's choice, not when Refresh repopulates the combo.
    connect(combo_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        model_.ChooseGroup(i);
        Refresh();
    });
    connect(userNew_, &QToolButton::clicked, this, &TFormUser::RzToolButton_UserNewClick);
    connect(userSave_, &QToolButton::clicked, this, &TFormUser::RzToolButton_UserSaveClick);
    connect(userDel_, &QToolButton::clicked, this, &TFormUser::RzToolButton_UserDelClick);
    connect(nNew, &QAction::triggered, this, &TFormUser::RzToolButton_UserNewClick);
    // Edit user just re-selects the current row, which loads it into the editor.
    connect(nEditUser_, &QAction::triggered, this, &TFormUser::cxListView_UserSelectItem);
    connect(nDelUser_, &QAction::triggered, this, &TFormUser::RzToolButton_UserDelClick);
    connect(nReset_, &QAction::triggered, this, &TFormUser::N_ResetPasswClick);
    return w;
}

QWidget* TFormUser::BuildGroupsSheet() {
    auto* w = new QWidget;
    w->setObjectName("TabSheet_Purview");
    groupList_ = new QTreeWidget(w);
    groupList_->setObjectName("cxListView_Purview");
    groupList_->setHeaderLabels({QString(), "class", QStringLiteral("权限组")});
    groupList_->setColumnHidden(1, true);
    groupList_->setRootIsDecorated(false);
    groupList_->setColumnWidth(0, 28);
    groupList_->setMaximumWidth(260);
    groupList_->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* bar = new QToolBar(w);
    groupNew_ = ToolButton("RzToolButton_GroupNew", "新建", bar);
    groupSave_ = ToolButton("RzToolButton_GroupSave", "保存", bar);
    groupDel_ = ToolButton("RzToolButton_GroupDel", "删除", bar);
    for (QToolButton* b : {groupNew_, groupSave_, groupDel_}) bar->addWidget(b);
    editName_ = new QLineEdit(w);
    editName_->setObjectName("Edit_Name");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("权限组："), editName_);
    auto* right = new QVBoxLayout;
    right->addWidget(bar);
    right->addLayout(form);
    right->addWidget(BuildRightsPanel(groupBoxes_, true), 1);
    auto* lay = new QHBoxLayout(w);
    lay->addWidget(groupList_);
    lay->addLayout(right, 1);

    groupMenu_ = new QMenu(this);
    groupMenu_->setObjectName("PopupMenu_Purview");
    QAction* nNew = groupMenu_->addAction(QStringLiteral("新建权限组"));
    nNew->setObjectName("N_NewGroup");
    nEditGroup_ = groupMenu_->addAction(QStringLiteral("编辑权限组"));
    nEditGroup_->setObjectName("N_EditGroup");  // selecting a group already opens it
    nDelGroup_ = groupMenu_->addAction(QStringLiteral("删除权限组"));
    nDelGroup_->setObjectName("N_DelGroup");

    connect(groupList_, &QTreeWidget::currentItemChanged, this, &TFormUser::cxListView_PurviewSelectItem);
    connect(groupList_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { groupMenu_->popup(groupList_->viewport()->mapToGlobal(p)); });
    connect(editName_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_.SetEditGroupName(t.toStdString());
        Refresh();
    });
    connect(groupNew_, &QToolButton::clicked, this, &TFormUser::RzToolButton_GroupNewClick);
    connect(groupSave_, &QToolButton::clicked, this, &TFormUser::RzToolButton_GroupSaveClick);
    connect(groupDel_, &QToolButton::clicked, this, &TFormUser::RzToolButton_GroupDelClick);
    connect(nNew, &QAction::triggered, this, &TFormUser::RzToolButton_GroupNewClick);
    connect(nDelGroup_, &QAction::triggered, this, &TFormUser::RzToolButton_GroupDelClick);
    return w;
}

// The text is set only when it differs, because setText would move the cursor and drop the
// selection while the user types.
void TFormUser::SetText(QLineEdit* e, const std::string& text) {
    QString t = QString::fromStdString(text);
    if (e->text() != t) e->setText(t);
}

void TFormUser::Refresh() {
    // Tab enablement is recomputed on every refresh, since the model's answers can change after a
    // save, delete or password change.
    pages_->setTabEnabled(FormUserModel::kSheetUsers, model_.SheetEnabled(FormUserModel::kSheetUsers));
    pages_->setTabEnabled(FormUserModel::kSheetGroups, model_.SheetEnabled(FormUserModel::kSheetGroups));
    // A sheet the user logged in now may not use is not left in front.
    if (!model_.SheetEnabled(pages_->currentIndex())) pages_->setCurrentIndex(FormUserModel::kSheetPassword);
    SetText(editOld_, model_.OldPassword());
    SetText(edit1_, model_.NewPassword());
    SetText(edit2_, model_.NewPasswordAgain());
    btnChange_->setEnabled(model_.ChangePasswordEnabled());

    const QIcon userIcon(pictures_.Get("BMP/Toolbar/User.png"));
    const QIcon groupIcon(pictures_.Get("BMP/Toolbar/Setting.png"));
    {
        QSignalBlocker b1(userList_);
        userList_->clear();
        // Rows are added in the model's order, so a row's index is the model's row number.
        for (const UserRow& u : model_.Users()) {
            auto* it = new QTreeWidgetItem(userList_, {QString(), QString::number(u.groupId),
                                                       QString::fromStdString(u.name),
                                                       QString::fromStdString(u.groupName)});
            it->setIcon(0, userIcon);
        }
        int row = model_.SelectedUserRow();
        // A negative row means nothing is selected; both the current item and the selection are
        // cleared.
        userList_->setCurrentItem(row >= 0 ? userList_->topLevelItem(row) : nullptr);
        if (row < 0) userList_->clearSelection();
    }
    {
        QSignalBlocker b2(combo_);
        combo_->clear();
        // Each choice carries its group id as item data.
        for (const GroupRow& g : model_.GroupChoices()) combo_->addItem(QString::fromStdString(g.name), g.id);
        combo_->setCurrentIndex(model_.GroupChoice());
    }
    SetText(editUser_, model_.EditUserName());
    editUser_->setEnabled(model_.UserNameEnabled());
    combo_->setEnabled(model_.UserGroupEnabled());
    // The model's UserBoxes() must have at least as many entries as there are checkboxes, and in
    // the same order.
    for (size_t i = 0; i < userBoxes_.size(); ++i) userBoxes_[i]->setChecked(model_.UserBoxes()[i]);
    userSave_->setEnabled(model_.UserSaveEnabled());
    userDel_->setEnabled(model_.UserDeleteEnabled());
    nEditUser_->setEnabled(model_.MenuEditUserEnabled());
    nDelUser_->setEnabled(model_.MenuDeleteUserEnabled());
    nReset_->setEnabled(model_.MenuResetEnabled());

    {
        QSignalBlocker b3(groupList_);
        groupList_->clear();
        for (const GroupRow& g : model_.Groups()) {
            auto* it = new QTreeWidgetItem(groupList_, {QString(), QString::fromStdString(g.groupClass),
                                                        QString::fromStdString(g.name)});
            it->setIcon(0, groupIcon);
        }
        int row = model_.SelectedGroupRow();
        groupList_->setCurrentItem(row >= 0 ? groupList_->topLevelItem(row) : nullptr);
        if (row < 0) groupList_->clearSelection();
    }
    SetText(editName_, model_.EditGroupName());
    for (size_t i = 0; i < groupBoxes_.size(); ++i) groupBoxes_[i]->setChecked(model_.GroupBoxes()[i]);
    groupSave_->setEnabled(model_.GroupSaveEnabled());
    groupDel_->setEnabled(model_.GroupDeleteEnabled());
    nEditGroup_->setEnabled(model_.MenuEditGroupEnabled());
    nDelGroup_->setEnabled(model_.MenuDeleteGroupEnabled());
}

void TFormUser::RzBitBtn1Click() {
    model_.ChangePassword();
    Refresh();
}

void TFormUser::cxListView_UserSelectItem() {
    QTreeWidgetItem* it = userList_->currentItem();
    if (!it) return;
    // The list index matches the model's row, since Refresh builds the list in model order.
    model_.SelectUserRow(userList_->indexOfTopLevelItem(it));
    Refresh();
}

void TFormUser::cxListView_PurviewSelectItem() {
    QTreeWidgetItem* it = groupList_->currentItem();
    if (!it) return;
    model_.SelectGroupRow(groupList_->indexOfTopLevelItem(it));
    Refresh();
}

void TFormUser::RzToolButton_UserNewClick() {
    // What the action does, and any message it shows, is up to the model; Refresh then shows the
    // result.
    model_.NewUser();
    Refresh();
    // Focus goes to the name edit so the new user's name can be typed at once.
    editUser_->setFocus();
}

void TFormUser::RzToolButton_UserSaveClick() {
    model_.SaveUser();
    Refresh();
}

void TFormUser::RzToolButton_UserDelClick() {
    model_.DeleteUser();
    Refresh();
}

void TFormUser::N_ResetPasswClick() {
    model_.ResetPassword();
    Refresh();
}

void TFormUser::RzToolButton_GroupNewClick() {
    model_.NewGroup();
    Refresh();
    // Focus goes to the group name edit so the new group can be named at once.
    editName_->setFocus();
}

void TFormUser::RzToolButton_GroupSaveClick() {
    model_.SaveGroup();
    Refresh();
}

void TFormUser::RzToolButton_GroupDelClick() {
    // As with the other actions, any check or refusal happens in the model; the view only mirrors
    // it.
    model_.DeleteGroup();
    Refresh();
}

}  // namespace halvern::gui
