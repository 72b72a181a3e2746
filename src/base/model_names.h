#pragma once
// Model tests shared by every layer. Model names are compared exactly and
// case-sensitively; only the series test looks for a substring.

#include <string_view>

// Series 7 and 8 take their main package from a header file, carry no
// selectable roles and have no UX, UF or BF module.
inline bool IsSeries78Model(std::string_view name) {
    return name.find("KPX-7") != std::string_view::npos || name.find("KPX-8") != std::string_view::npos;
}
