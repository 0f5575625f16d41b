// Text-to-markup helpers shared by every builder of RML: escaping, key labels, table cells, row attributes.
#pragma once

#include <cstdint>
#include <string>

// '&', '<' and '>' escaped; every other byte (quotes included) unchanged, so
// the result belongs in element content, never in an attribute value.
std::string html_escape(const std::string& text);
// <span class="key">text</span>
std::string key_span(const std::string& text);
// One cell of a statistics row, `width` in dp.
std::string table_cell(const char* label, const std::string& value, std::int32_t width, const char* cls);
// class="row{ extra}{ selected}" id="r{index}", the attributes the host gives the rows it renders.
std::string menu_row_attrs(std::int32_t index, std::int32_t selected, const std::string& extra);
