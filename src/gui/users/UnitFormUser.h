/*
 * A user-management window that puts three sheets in one tab widget: the logged-in user's own
 * password, the users, and the rights groups. Each sheet comes from its own Build*Sheet method.
 * The rights check boxes of the user and group sheets come from BuildRightsPanel. State is held in
 * the FormUserModel member, which Model() hands out for changes, and the public slots named after
 * the buttons, list views and menu item drive it. Because the class is a RightsView, a change of
 * the current user's rights reaches the widgets through the same Refresh as any model change. The
 * accessors expose the tab widget, lists, fields, buttons, check-box lists and menus, but not the
 * QAction members.
 */
#pragma once
// TFormUser "用户管理": change of one's own password, users, rights groups.
#include <QWidget>
#include <memory>
#include <vector>

#include "ui/RightsView.h"
#include "users/FormUserModel.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace halvern::gui {

struct GuiSession;
class PictureCache;

class TFormUser : public QWidget, public RightsView {
    Q_OBJECT
public:
    explicit TFormUser(GuiSession& session, QWidget* parent = nullptr);
    ~TFormUser() override;
    FormUserModel& Model() { return model_; }

    QTabWidget* PageControl() const { return pages_; }
    QTreeWidget* cxListView_User() const { return userList_; }
    QTreeWidget* cxListView_Purview() const { return groupList_; }
    QLineEdit* Edit_Old() const { return editOld_; }
    QLineEdit* Edit1() const { return edit1_; }
    QLineEdit* Edit2() const { return edit2_; }
    QPushButton* RzBitBtn1() const { return btnChange_; }
    QLineEdit* Edit_User() const { return editUser_; }
    QComboBox* ComboBox1() const { return combo_; }
    QLineEdit* Edit_Name() const { return editName_; }
    QToolButton* UserNewButton() const { return userNew_; }
    QToolButton* UserSaveButton() const { return userSave_; }
    QToolButton* UserDeleteButton() const { return userDel_; }
    QToolButton* GroupNewButton() const { return groupNew_; }
    QToolButton* GroupSaveButton() const { return groupSave_; }
    QToolButton* GroupDeleteButton() const { return groupDel_; }
    const std::vector<QCheckBox*>& UserBoxes() const { return userBoxes_; }
    const std::vector<QCheckBox*>& GroupBoxes() const { return groupBoxes_; }
    QMenu* PopupMenu_User() const { return userMenu_; }
    QMenu* PopupMenu_Purview() const { return groupMenu_; }

public slots:
    void RzBitBtn1Click();
    void cxListView_UserSelectItem();
    void cxListView_PurviewSelectItem();
    void RzToolButton_UserNewClick();
    void RzToolButton_UserSaveClick();
    void RzToolButton_UserDelClick();
    void N_ResetPasswClick();
    void RzToolButton_GroupNewClick();
    void RzToolButton_GroupSaveClick();
    void RzToolButton_GroupDelClick();
    // Shows the model's state in every widget.
    void Refresh();

public:
    // The sheets, buttons and menu items follow USER_MGR of the user logged in now.
    void ApplyRights() override { Refresh(); }

private:
    QWidget* BuildPasswordSheet();
    QWidget* BuildUsersSheet();
    QWidget* BuildGroupsSheet();
    // The vector is taken by non-const reference, so the panel can record its check boxes in
    // userBoxes_ or groupBoxes_.
    QGroupBox* BuildRightsPanel(std::vector<QCheckBox*>& boxes, bool editable);
    // Static, so it uses no member of the form; it writes a std::string into the given line edit.
    static void SetText(QLineEdit* e, const std::string& text);

    // Held by reference, so the session must outlive the form.
    GuiSession& s_;
    FormUserModel model_;
    // Also a reference, so the picture cache must outlive the form too.
    PictureCache& pictures_;
    QTabWidget* pages_;
    QLineEdit *editOld_, *edit1_, *edit2_;
    QPushButton* btnChange_;
    QTreeWidget* userList_;
    QTreeWidget* groupList_;
    QLineEdit* editUser_;
    QComboBox* combo_;
    QLineEdit* editName_;
    QToolButton *userNew_, *userSave_, *userDel_, *groupNew_, *groupSave_, *groupDel_;
    std::vector<QCheckBox*> userBoxes_, groupBoxes_;
    QMenu* userMenu_;
    QMenu* groupMenu_;
    // Popup-menu actions; unlike the menus that hold them, they have no public accessor.
    QAction *nEditUser_, *nDelUser_, *nReset_, *nEditGroup_, *nDelGroup_;
};

}  // namespace halvern::gui
