#pragma once

namespace marl::app {

// Removes what writes cut short by an earlier run's end (a kill, a power cut) left behind in the
// program's folders: temporary files that may hold a whole old catalog or a secret the user has
// since cleared. Run once at start, before anything writes.
void remove_stale_temporary_files();

}
