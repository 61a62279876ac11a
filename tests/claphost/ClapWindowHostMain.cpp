// lumeto-clap-window-host: the CLAP's window in a top-level window of a small
// host of our own (tests/claphost/ClapTestHost.h), for tests that drive the
// window from outside the process (a screen reader's tools). It serves the
// plug-in's timers, file descriptors and flush requests on its main thread as a
// desktop host does, and prints each event the plug-in sends its host, a line
// each, as it comes:
//   gesture-begin NAME | value NAME VALUE TEXT | gesture-end NAME
// It runs until SIGTERM or SIGINT, then closes the plug-in's window, destroys the
// instance and exits with status 0 ("closed" is its last line). The CLAP comes
// from LUMETO_TESTED, as for the other CLAP tests.

#include "tests/claphost/ClapTestHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{

volatile std::sig_atomic_t quitAsked = 0;

void askToQuit (int) { quitAsked = 1; }

// A desktop host keeps going on X errors, as Xlib's default would end it.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// The host's own top-level window, named and marked with its process as a
// desktop application's window is.
Window makeHostWindow (Display* display)
{
    const Window window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 350, 0, 0, 0);
    XStoreName (display, window, "Lumeto in a CLAP host");
    const long pid = (long) getpid();
    XChangeProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&pid), 1);
    XMapWindow (display, window);
    XSync (display, False);
    return window;
}

} // namespace

int main()
{
    std::signal (SIGTERM, askToQuit);
    std::signal (SIGINT, askToQuit);
    XSetErrorHandler (ignoreXError);
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 1;
    }
    const Window parent = makeHostWindow (display);

    int status = 0;
    {
        clapHost::Instance clap;
        if (clap.plugin == nullptr || clap.gui == nullptr)
        {
            std::fprintf (stderr, "the CLAP did not load: %s\n", clapHost::library().path.c_str());
            return 1;
        }
        std::map<clap_id, std::string> names;
        for (const auto& [name, id] : clap.ids())
            names[id] = name;

        clap.onResizeRequest = [&] (uint32_t w, uint32_t h)
        {
            XResizeWindow (display, parent, w, h);
            XSync (display, False);
            return true;
        };
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        if (! clap.gui->create (clap.plugin, CLAP_WINDOW_API_X11, false) || ! clap.gui->set_scale (clap.plugin, 1.0)
            || ! clap.gui->set_parent (clap.plugin, &window) || ! clap.gui->show (clap.plugin))
        {
            std::fprintf (stderr, "the CLAP's window did not open\n");
            return 1;
        }
        std::printf ("shown\n");
        std::fflush (stdout);

        int flushesServed = 0;
        size_t printed = 0;
        clap.runMainLoopUntil ([&]
        {
            while (flushesServed < clap.record.flushRequests.load())
            {
                ++flushesServed;
                clap.flush ({});
            }
            const auto events = clap.record.events();
            for (; printed < events.size(); ++printed)
            {
                const auto& e = events[printed];
                const auto& name = names[e.param];
                if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
                    std::printf ("gesture-begin %s\n", name.c_str());
                else if (e.type == CLAP_EVENT_PARAM_GESTURE_END)
                    std::printf ("gesture-end %s\n", name.c_str());
                else if (e.type == CLAP_EVENT_PARAM_VALUE)
                    std::printf ("value %s %.6f %s\n", name.c_str(), e.value, clap.text (e.param, e.value).c_str());
            }
            std::fflush (stdout);
            while (XPending (display) > 0)
            {
                XEvent ignored;
                XNextEvent (display, &ignored);
            }
            return quitAsked != 0;
        }, std::chrono::hours (24));

        clap.gui->hide (clap.plugin);
        clap.gui->destroy (clap.plugin);
        if (! clap.record.misuse.empty())
        {
            for (const auto& m : clap.record.misuse)
                std::fprintf (stderr, "misuse: %s\n", m.c_str());
            status = 1;
        }
    }
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
    std::printf ("closed\n");
    return status;
}
