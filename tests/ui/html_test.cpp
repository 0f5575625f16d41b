// Text-to-markup helpers: escaping, key spans, table cells and row attributes.
#include "ui/html.h"

#include <gtest/gtest.h>

namespace {

// Compares whole output strings, so a change in spacing or attribute order fails here too. Only <,
// > and & are replaced: quotes pass through, and text already escaped is escaped again.
TEST(UiHtml, EscapeIsBytewiseAndLeavesQuotes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"&amp;", "&amp;amp;"},
        {"say \"hi\" it's", "say \"hi\" it's"},
        {"", ""},
        {"é 日本", "é 日本"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html_escape(c.first), c.second) << c.first;
    EXPECT_EQ(key_span("<Esc>"), "<span class=\"key\">&lt;Esc&gt;</span>");
}

TEST(UiHtml, TableCellsAndRowAttributes)
{
    // An empty label drops the label span, but an empty class still leaves the space after c.
    EXPECT_EQ(table_cell("", "12", 50, ""), "<div class=\"c \" style=\"width: 50dp;\"><span class=\"v\">12</span></div>");
    EXPECT_EQ(table_cell("PING", "<3", -4, "eye"),
              "<div class=\"c eye\" style=\"width: -4dp;\"><span class=\"l\">PING</span><span class=\"v\">&lt;3</span></div>");
    // A row is marked selected only when both indexes are equal, so -1 marks none.
    EXPECT_EQ(menu_row_attrs(3, 3, ""), "class=\"row selected\" id=\"r3\"");
    EXPECT_EQ(menu_row_attrs(2, 3, "big"), "class=\"row big\" id=\"r2\"");
    EXPECT_EQ(menu_row_attrs(0, -1, "info sub"), "class=\"row info sub\" id=\"r0\"");
}

} // namespace
