// The map view page that somtool view writes, built into the program from
// tools/somtool/view/: the HTML with its places for the title (@TITLE@), the
// style (@STYLE@), the map's data (@DATA@) and the script (@SCRIPT@).
#pragma once

#include <cstddef>
#include <string_view>

std::string_view viewPageTemplate();
std::string_view viewPageStyle();
std::string_view viewPageScript();
