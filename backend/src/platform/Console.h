#pragma once

namespace marl::platform {

// Standard output and error write their bytes as given, "\n" included. On Windows the C run time
// would write "\r\n", and the lines that tools read from the program (the address line of
// `--serve`) would differ from the Linux program's.
void write_output_as_given();

}
