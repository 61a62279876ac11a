#pragma once

// The reader backend's own connection to the X server: it reads the window's key
// events as the server sends them, sets the property that tells an embedding host
// where the window's objects are, and sends the wake message of WindowEventWake.h.
// One connection serves every window of the process while any is served; the last
// to go closes it. An X error on it (a window that has just gone) is dropped on this
// connection alone: the process's X error handler, which belongs to the host, is
// never swapped. It uses the X library the framework has loaded, and none where the
// framework has loaded none. Message thread only.

#include <deque>
#include <memory>
#include <string>

namespace lumeto::atspi
{

class ReaderXConnection
{
public:
    // The open connection, opened now if none is; null where there is no X
    // library loaded or no X server to reach.
    static std::shared_ptr<ReaderXConnection> acquire();
    // How many connections are open in the process (0 or 1).
    static int openCount();

    ~ReaderXConnection();

    // A key event as the server sent it, with what it types.
    struct KeyEvent
    {
        bool press = false;
        unsigned long window = 0, time = 0;
        unsigned int state = 0, keycode = 0;
        int keysym = 0;
        std::string text; // the character typed, or the key's name when it types none
    };

    // Starts or stops reading a window's key events.
    void listenTo (unsigned long window, bool listen);
    // Every key event the server sent before now, into keys.
    void readKeys();
    // Key events read and not yet handed on, of every window listened to, oldest first.
    std::deque<KeyEvent> keys;

    // The key code of a key symbol on this server's keyboard; 0 for none.
    int keycodeFor (int keysym);
    // Sets a window's text property (a window that has gone is no error).
    void setProperty (unsigned long window, const char* name, const std::string& value);
    // Sends a window a message of ours that wakes its owner's event handling.
    void sendWake (unsigned long window);

    struct Library;

private:
    ReaderXConnection (const Library& library, void* display);

    const Library& x;
    void* display;
    unsigned long wakeAtom = 0;

    ReaderXConnection (const ReaderXConnection&) = delete;
    ReaderXConnection& operator= (const ReaderXConnection&) = delete;
};

} // namespace lumeto::atspi
