/*
 * Satisfies the shared declaration with an empty body, leaving PATH untouched.
 */
#include <platform/SearchPath.h>

namespace marl::platform {

void refresh_search_path()
{
}

}
