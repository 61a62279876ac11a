// The X library's types and names only: its functions come from the copy the
// framework has loaded (this links no X library of its own).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "editor/accessibility/ReaderXConnection.h"

#include <dlfcn.h>

#include <cstring>

namespace lumeto::atspi
{

// An error handler of one connection: false drops the error there.
using WireToError = Bool (*) (Display*, XErrorEvent*, void*);

// Function pointers into the X library, typed from its own declarations so that a call is checked
// like a direct one. They are usable only as a full set.
struct ReaderXConnection::Library
{
    decltype (&XOpenDisplay) openDisplay = nullptr;
    decltype (&XCloseDisplay) closeDisplay = nullptr;
    decltype (&XKeysymToKeycode) toKeycode = nullptr;
    decltype (&XInternAtom) internAtom = nullptr;
    decltype (&XChangeProperty) changeProperty = nullptr;
    decltype (&XSendEvent) sendEvent = nullptr;
    decltype (&XFlush) flush = nullptr;
    decltype (&XSync) sync = nullptr;
    decltype (&XSelectInput) selectInput = nullptr;
    decltype (&XPending) pending = nullptr;
    decltype (&XNextEvent) nextEvent = nullptr;
    decltype (&XLookupString) lookupString = nullptr;
    decltype (&XKeysymToString) keysymToString = nullptr;
    WireToError (*setWireToError) (Display*, int, WireToError) = nullptr;

    // Null where the framework has loaded no X library.
    static const Library* get()
    {
        // The lookup runs once, on the first call, and its result holds for the rest of the
        // process, a failed one too.
        static const Library library;
        return library.complete ? &library : nullptr;
    }

private:
    Library()
    {
        // RTLD_NOLOAD gives a handle only if the library is already in the process. The handle is
        // not closed here, which keeps the library loaded and the pointers below valid.
        void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (x11 == nullptr)
            return;
        auto find = [x11] (auto& function, const char* name)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (x11, name));
            return function != nullptr;
        };
        // The chain stops at the first name not found, which leaves complete false; get then
        // returns null, so a partly filled table is not handed out.
        complete = find (openDisplay, "XOpenDisplay") && find (closeDisplay, "XCloseDisplay")
                && find (toKeycode, "XKeysymToKeycode") && find (internAtom, "XInternAtom")
                && find (changeProperty, "XChangeProperty") && find (sendEvent, "XSendEvent") && find (flush, "XFlush")
                && find (sync, "XSync") && find (selectInput, "XSelectInput") && find (pending, "XPending")
                && find (nextEvent, "XNextEvent") && find (lookupString, "XLookupString")
                && find (keysymToString, "XKeysymToString") && find (setWireToError, "XESetWireToError");
    }

    bool complete = false;
};

namespace
{
    // A weak pointer, so this record does not keep the connection open: it closes with its last
    // holder, and the next acquire opens a new one.
    std::weak_ptr<ReaderXConnection>& shared()
    {
        static std::weak_ptr<ReaderXConnection> connection;
        return connection;
    }

    int& opened()
    {
        static int count = 0;
        return count;
    }

    // The header stores the display as a plain pointer, which keeps X types out of the files that
    // include it.
    Display* asDisplay (void* d) { return static_cast<Display*> (d); }
}

std::shared_ptr<ReaderXConnection> ReaderXConnection::acquire()
{
    if (auto existing = shared().lock())
        return existing;
    const auto* library = Library::get();
    if (library == nullptr)
        return nullptr;
    // A null name means the display given by the DISPLAY environment variable.
    auto* display = library->openDisplay (nullptr);
    if (display == nullptr)
        return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<ReaderXConnection> connection (new ReaderXConnection (*library, display));
    shared() = connection;
    return connection;
}

int ReaderXConnection::openCount() { return opened(); }

ReaderXConnection::ReaderXConnection (const Library& library, void* d) : x (library), display (d)
{
    ++opened();
    // Every error this connection meets is dropped here, before the process's
    // handler would hear of it (which by default ends the process).
    for (int code = 1; code < 256; ++code)
        x.setWireToError (asDisplay (display), code, [] (Display*, XErrorEvent*, void*) -> Bool { return False; });
    // Looked up once, since interning an atom is a round trip to the server. False creates the
    // atom if the server does not have it yet.
    wakeAtom = x.internAtom (asDisplay (display), "_LUMETO_WAKE", False);
}

ReaderXConnection::~ReaderXConnection()
{
    // Closing also ends the key selections this client still has on the server.
    x.closeDisplay (asDisplay (display));
    --opened();
}

void ReaderXConnection::listenTo (unsigned long window, bool listen)
{
    // In X each client has its own event mask on a window, so this selection leaves the
    // framework's, made on its own connection, as it is.
    x.selectInput (asDisplay (display), window, listen ? (KeyPressMask | KeyReleaseMask) : NoEventMask);
    // The round trip makes the selection take effect before the call returns and brings in any
    // error from it. False keeps the events already queued.
    x.sync (asDisplay (display), False);
    if (! listen)
    {
        // What it sent before it was let go is not handed on.
        for (auto k = keys.begin(); k != keys.end();)
            k = k->window == window ? keys.erase (k) : k + 1;
    }
}

void ReaderXConnection::readKeys()
{
    // After this round trip, key events the server had sent before it are in the local queue, so
    // the loop below can empty it without blocking in nextEvent.
    x.sync (asDisplay (display), False);
    while (x.pending (asDisplay (display)) > 0)
    {
        XEvent event;
        std::memset (&event, 0, sizeof (event));
        x.nextEvent (asDisplay (display), &event);
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        KeyEvent key;
        key.press = event.type == KeyPress;
        key.window = event.xkey.window;
        key.time = event.xkey.time;
        key.state = event.xkey.state;
        key.keycode = event.xkey.keycode;
        char typed[16] = {};
        KeySym keysym = 0;
        const int length = x.lookupString (&event.xkey, typed, (int) sizeof (typed) - 1, &keysym, nullptr);
        key.keysym = (int) keysym;
        // Read as unsigned so that bytes above 0x7f do not turn negative and fail the comparison.
        // A key typing a control character, a space or nothing gets its symbol's name: Return
        // types 0x0d and becomes "Return".
        const auto first = length > 0 ? (unsigned char) typed[0] : 0;
        if (length > 0 && first > 0x20 && first != 0x7f)
            key.text.assign (typed, (size_t) length);
        else if (const char* name = x.keysymToString (keysym))
            key.text = name;
        keys.push_back (std::move (key));
    }
    // Keys of a window no one took them from do not pile up.
    constexpr unsigned long keptMs = 2000;
    // The age is the server time between the newest and the oldest key, so no local clock is
    // involved. With keys at 1000 and 3500 the gap of 2500 drops the first. A lone key has a gap
    // of 0 and stays.
    constexpr size_t keptAtMost = 256;
    while (! keys.empty() && (keys.size() > keptAtMost || keys.back().time - keys.front().time > keptMs))
        keys.pop_front();
}

int ReaderXConnection::keycodeFor (int keysym) { return (int) x.toKeycode (asDisplay (display), (KeySym) keysym); }

void ReaderXConnection::setProperty (unsigned long window, const char* name, const std::string& value)
{
    // The same atom serves as the property's name and as its type. The value is written as 8-bit
    // units with its length, without a closing zero, and replaces an earlier one.
    const auto atom = x.internAtom (asDisplay (display), name, False);
    x.changeProperty (asDisplay (display), window, atom, atom, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*> (value.data()), (int) value.size());
    // Sends the request without waiting; an error for a window that has gone arrives later and is
    // dropped by the constructor's handlers.
    x.flush (asDisplay (display));
}

void ReaderXConnection::sendWake (unsigned long window)
{
    // Zeroed, so the message carries no data beyond its type, wakeAtom.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = asDisplay (display);
    event.xclient.window = window;
    event.xclient.message_type = wakeAtom;
    event.xclient.format = 32;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever that client has selected. The flush is needed because nothing here waits
    // for an answer that would push it out.
    x.sendEvent (asDisplay (display), window, False, NoEventMask, &event);
    x.flush (asDisplay (display));
}

} // namespace lumeto::atspi
