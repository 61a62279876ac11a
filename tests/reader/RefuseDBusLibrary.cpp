// Preloaded (LD_PRELOAD) into a program under test, it stands for a system
// without the D-Bus client library: every dlopen of libdbus-1 fails as a missing
// file's does (dlerror says so), whatever the system has installed, and each
// attempt is noted as a line in the file LUMETO_REFUSED_LOG names. Any other
// file opens as usual.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* dlopen (const char* file, int mode)
{
    using Open = void* (*) (const char*, int);
    static const auto systemOpen = reinterpret_cast<Open> (dlsym (RTLD_NEXT, "dlopen"));
    if (file != nullptr && std::strstr (file, "libdbus-1") != nullptr)
    {
        if (const char* log = std::getenv ("LUMETO_REFUSED_LOG"))
            if (auto* out = std::fopen (log, "a"))
            {
                std::fprintf (out, "%s\n", file);
                std::fclose (out);
            }
        // A file that does not exist, so dlerror() reads as for a missing library.
        return systemOpen ("/nonexistent/libdbus-1.so.3", mode);
    }
    return systemOpen (file, mode);
}
