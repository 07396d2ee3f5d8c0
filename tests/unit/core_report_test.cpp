// Report templates: named fields and the repeated row section, every value escaped.
#include <gtest/gtest.h>

#include "core/Report.h"

using namespace halvern;

TEST(ReportTest, FieldsRowsAndEscaping) {
    const std::string tpl =
        "<h1>{{memo1}}</h1><table><!--rows--><tr><td>{{a}}</td><td>{{b}}</td><td>{{memo1}}</td></tr><!--/rows-->"
        "</table><p>{{count}}{{missing}}</p>";
    ReportData d;
    d.fields = {{"memo1", "2026-12-01至2026-12-31话单"}, {"count", "2"}};
    d.columns = {"a", "b"};
    d.rows = {{"0755", "<b>&\"'"}, {"88001234", ""}};
    EXPECT_EQ(FillReport(tpl, d),
              "<h1>2026-12-01至2026-12-31话单</h1><table>"
              "<tr><td>0755</td><td>&lt;b&gt;&amp;&quot;&#39;</td><td>2026-12-01至2026-12-31话单</td></tr>"
              "<tr><td>88001234</td><td></td><td>2026-12-01至2026-12-31话单</td></tr>"
              "</table><p>2</p>");
    // No row section: fields only; an unclosed marker is left as it is.
    EXPECT_EQ(FillReport("{{memo1}} {{x", d), "2026-12-01至2026-12-31话单 {{x");
    d.rows.clear();
    EXPECT_EQ(FillReport("<!--rows-->{{a}}<!--/rows-->none", d), "none");
}
