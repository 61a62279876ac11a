#pragma once

// Gives this process an empty home folder of its own for its lifetime, so nothing
// installed for the user (a plug-in in ~/.lv2, a saved setting) stands in for what
// is tested, and tests running side by side never share one.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace lumeto::test
{

class PrivateHome
{
public:
    PrivateHome()
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/lumeto-home.XXXXXX";
        if (mkdtemp (pattern.data()) == nullptr)
            return;
        folder = pattern;
        setenv ("HOME", folder.c_str(), 1);
        for (const char* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
            unsetenv (variable);
        for (const char* variable : { "LV2_PATH", "VST3_PATH", "CLAP_PATH" })
            unsetenv (variable);
    }

    ~PrivateHome()
    {
        std::error_code ignored;
        if (! folder.empty())
            std::filesystem::remove_all (folder, ignored);
    }

    PrivateHome (const PrivateHome&) = delete;
    PrivateHome& operator= (const PrivateHome&) = delete;

private:
    std::string folder;
};

} // namespace lumeto::test
