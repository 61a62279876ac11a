// Preloaded (LD_PRELOAD) into lumeto-render, it stands for a file system whose
// writes take nothing and report no error: a write to one of the tool's
// temporaries (a file whose name starts ".lumeto-render-") returns 0 and leaves
// errno as it was. Every other write goes through.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern "C" ssize_t write (int descriptor, const void* data, size_t size)
{
    using Write = ssize_t (*) (int, const void*, size_t);
    static const auto systemWrite = reinterpret_cast<Write> (dlsym (RTLD_NEXT, "write"));

    char link[64];
    std::snprintf (link, sizeof link, "/proc/self/fd/%d", descriptor);
    char file[4096];
    const auto length = ::readlink (link, file, sizeof file - 1);
    if (length > 0)
    {
        file[length] = '\0';
        if (std::strstr (file, "/.lumeto-render-") != nullptr)
            return 0;
    }
    return systemWrite (descriptor, data, size);
}
