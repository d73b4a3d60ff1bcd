#pragma once

#include <span>

struct _GdkPixbuf;

namespace marl::shell {

// The product icon decoded for GTK (a new reference), or null when the bytes are not a PNG image.
_GdkPixbuf* decode_icon(std::span<unsigned char const> png);

}
