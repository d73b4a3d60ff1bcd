#pragma once

#include <span>

namespace marl::shell {

// A PNG image as an icon (HICON), which the caller destroys with DestroyIcon: Windows reads PNG
// data as an icon resource. None for no bytes or bytes it cannot read.
void* icon_from_png(std::span<unsigned char const> png);

}
