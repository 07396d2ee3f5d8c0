#pragma once
// The sheet "号码及导航键": the number plan (outgoing codes, extension number lengths) and
// the navigation keys.
#include <optional>
#include <string>
#include <vector>

#include "ProgramSession.h"

namespace halvern {

// The commands of the number plan, taken from the working columns of t_number.
struct NumberPlanChoice {
    std::string firstDigit;     // header of the "第一出局码" row
    std::string oneKeyDigit;    // header of the "一键呼叫" row, or the first-code digit
    std::string secondCommand;  // "*971..#" or empty
    std::string thirdCommand;   // "*972..#" or empty
};

// A row of the number-plan grid: its function, its parameter and the parameter's list.
struct NumberPlanRow {
    std::string function;
    std::string param;
    std::vector<std::string> params;
};
// The parameter list of a function: "2 位长度" .. "4 位长度" for "分机号码", the sixteen
// "01外线开始" .. "16外线开始" for the second and third outgoing codes, none otherwise.
std::vector<std::string> NumberPlanParams(const std::string& function);
// A row after its function was chosen: digit 0 holds only "第一出局码", "一键呼叫" or
// "暂停使用"; digit 9 anything but "暂停使用"; 1..8 anything but "第一出局码" and "暂停使用".
NumberPlanRow NumberPlanRowAfterEdit(const std::string& header, const std::string& function);

class NumberPlanProgramming {
public:
    explicit NumberPlanProgramming(ProgramSession& session) : s_(session) {}

    // The pre-check of the number-plan "设置": the commands, or nothing with the message
    // (or the failure of the read) given to the observer.
    std::optional<NumberPlanChoice> CheckNumberPlan();
    // The number plan from the working columns without the checks of the sheet's "设置" (the
    // download): a code that is not given exactly once is left empty. Or the failure of the
    // read.
    Result<NumberPlanChoice> PlanForDownload();
    bool SendNumberPlan(const NumberPlanChoice& plan, bool offline);
    bool RunNumberPlan();
    // Applies the rules of a function choice to a number-plan row and posts the result to
    // its working columns at once (a refused write is shown as a warning).
    NumberPlanRow EditNumberPlanRow(const std::string& header, const std::string& function);

    bool SendNavigationKeys(bool on, bool ringInTurn, bool offline);
    bool RunNavigationKeys(bool on, bool ringInTurn);

private:
    // The plan the working columns give; `refusal` gets the message of the first code not
    // given as the sheet's "设置" needs (a code given more than once is left empty).
    Result<NumberPlanChoice> PlanFromWorkingColumns(std::string& refusal);

    ProgramSession& s_;
};

}  // namespace halvern
