#pragma once

// A window's property of 32-bit items (window lists, process ids, sizes), as an
// X client reads what a window manager and applications publish.

#include <X11/Xlib.h>

#include <vector>

namespace lumeto::test
{

inline std::vector<unsigned long> windowList (Display* display, Window window, const char* property)
{
    std::vector<unsigned long> list;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 4096, False, AnyPropertyType, &type,
                            &format, &count, &after, &data) == Success && data != nullptr)
    {
        if (format == 32)
            list.assign (reinterpret_cast<unsigned long*> (data), reinterpret_cast<unsigned long*> (data) + count);
        XFree (data);
    }
    return list;
}

} // namespace lumeto::test
