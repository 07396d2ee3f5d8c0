// The content of a template bracket, shared by bill templates and host command templates.
#include <gtest/gtest.h>

#include "billing/BillText.h"

using namespace halvern;

TEST(TemplateField, NameAndWidth) {
    struct Case {
        const char* content;
        const char* name;
        int bill;  // width without a closing ")" required
        int host;  // width with one required
    } cases[] = {
        {"EXT", "EXT", 0, 0},
        {"EXT(4)", "EXT", 4, 4},
        {"EXT(0004)", "EXT", 4, 4},
        {"EXT(4", "EXT", 4, 0},            // no ")": the bill takes the rest, the host no width
        {"EXT(4)x", "EXT", 4, 4},          // after ")" nothing counts
        {"EXT()", "EXT", 0, 0},
        {"EXT(x)", "EXT", 0, 0},
        {"EXT(-4)", "EXT", 0, 0},
        {"EXT(+4)", "EXT", 0, 0},
        {"EXT( 4)", "EXT", 0, 0},
        {"EXT(4)(5)", "EXT", 4, 4},
        {"(4)", "", 4, 4},
        {"EXT(1024)", "EXT", kMaxFieldWidth, kMaxFieldWidth},
        {"EXT(1025)", "EXT", kMaxFieldWidth, kMaxFieldWidth},
        {"EXT(99999999999999999999)", "EXT", kMaxFieldWidth, kMaxFieldWidth},
        {"EXT(00000000000000000007)", "EXT", 7, 7},
        {"姓名(6)", "姓名", 6, 6},
    };
    for (const Case& c : cases) {
        const TemplateField bill = ParseTemplateField(c.content, false);
        const TemplateField host = ParseTemplateField(c.content, true);
        EXPECT_EQ(bill.name, c.name) << c.content;
        EXPECT_EQ(host.name, c.name) << c.content;
        EXPECT_EQ(bill.width, c.bill) << c.content;
        EXPECT_EQ(host.width, c.host) << c.content;
    }
}
