# Writes the PNG file INPUT into OUTPUT as the bytes behind marl::app::product_icon().
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from backend/icons/32x32.png when the program is built.
#include <app/Configuration.h>

namespace marl::app {

namespace {

constexpr unsigned char ICON[] = { ${bytes} };

}

std::span<unsigned char const> product_icon()
{
    return ICON;
}

}
")
