#pragma once

// A window's property of 32-bit items (window lists, process ids, sizes), as an
// X client reads what a window manager and applications publish; and a window
// closed as a desktop closes it.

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

// Asks the window manager to close a window, as a taskbar or the title bar's
// close button asks: the application hears it as a user's close.
inline void askWindowManagerToClose (Display* display, Window window)
{
    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom (display, "_NET_CLOSE_WINDOW", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = CurrentTime;
    close.xclient.data.l[1] = 2; // from a pager or a taskbar, as a user asks
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &close);
    XFlush (display);
}

} // namespace lumeto::test
