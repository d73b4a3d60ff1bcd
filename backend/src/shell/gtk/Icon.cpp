/*
 * Turns PNG bytes into a GdkPixbuf by pushing them through a gdk-pixbuf loader.
 */
#include <shell/gtk/Icon.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace marl::shell {

GdkPixbuf* decode_icon(std::span<unsigned char const> png)
{
    if (png.empty())
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    // Close runs first in this test, so the loader is closed even after a failed write.
    if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf; this reference outlives it.
        if (pixbuf)
            g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf;
}

}
