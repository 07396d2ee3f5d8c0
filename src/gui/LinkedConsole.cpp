/*
 * Builds the console bound to the exchange link: a Qt event loop, the comm library, the console
 * model and its setting actions. MakeLinkedConsole turns it into a ConsoleBinding whose runner and
 * upload makers make a new object on each call over the model's loop and link. binding.owner keeps
 * the console alive.
 */
#include "LinkedConsole.h"

#include "GuiSession.h"
#include "QtEventLoop.h"
#include "console/ConsoleModel.h"
#include "link/AsioCommLibrary.h"
#include "programming/ParamUpload.h"
#include "programming/ProgramRunner.h"
#include "console/ConsoleSettingActions.h"

namespace halvern::gui {

namespace {
class LinkedConsole : public IMainWindowActions {
public:
    // Members are built in declaration order: model_ uses loop_ and lib_, and settingActions_ uses
    // model_, so that order must stay.
    explicit LinkedConsole(GuiSession& s)
        : lib_(s.inst.install),
          model_(loop_, s.db, lib_, s.inst.install, s.user),
          settingActions_(model_, loop_, s.inst.install) {
        // A failed Prepare is kept and the links are then never started.
        created_ = model_.Prepare();
    }
    // The creation's failed read, if one failed: the console is then not started.
    const Status& Created() const { return created_; }
    void StartLinks() override { model_.StartLinks(); }
    bool SendPbxCommand(const std::string& command) override { return model_.SendPbxCommand(command); }
    bool DepositControlOn() const override { return model_.SettingsConst().depositOn; }
    void Shutdown() override { model_.Shutdown(); }
    void EndSession() override { model_.EndSession(); }
    ConsoleModel& Model() { return model_; }
    EventLoop& Loop() { return loop_; }
    ConsoleSettingActions& SettingActions() { return settingActions_; }

private:
    QtEventLoop loop_;
    AsioCommLibrary lib_;
    ConsoleModel model_;
    ConsoleSettingActions settingActions_;
    Status created_;
};
}  // namespace

ConsoleBinding MakeLinkedConsole(GuiSession& session) {
    auto c = std::make_shared<LinkedConsole>(session);
    ConsoleBinding b;
    // The reason is shown and the empty binding makes the program end.
    if (!c->Created()) {
        session.prompts->Warning(c->Created().error());
        return b;  // no board: the program ends
    }
    b.board = &c->Model().Board();
    b.panes = &c->Model().Panes();
    b.actions = c.get();
    b.settings = &c->Model().Settings();
    b.settingActions = &c->SettingActions();
    // The raw pointer stays valid while binding.owner holds the console; session is captured by
    // reference.
    b.makeProgramRunner = [p = c.get(), &session] {
        return std::make_unique<ProgramRunner>(p->Model().ForProgramming(), p->Loop(), session.db);
    };
    b.makeParamUpload = [p = c.get()] {
        ConsoleModel& m = p->Model();
        return std::make_unique<ParamUpload>(p->Loop(), m.Dialogue(), m.ReadBack());
    };
    b.owner = c;
    return b;
}

}  // namespace halvern::gui
