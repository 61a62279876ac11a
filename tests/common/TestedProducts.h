#pragma once

// Where the plug-ins and programs under test are. CTest names a small file of
// "name=path" lines in LUMETO_TESTED (each build tree writes its own), so one
// test program can check the plug-ins of either framework build or those a
// package installed, and no path is compiled into a test.
//   vst3=…/Lumeto.vst3  lv2=…/Lumeto.lv2  clap=…/Lumeto.clap  render=…/lumeto-render
//   standalone=…/Lumeto  vst3-presets=…  screen-sheet=…/lumeto-screen-sheet  source=the repository

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace lumeto::test
{

// The value of a line of the list, or empty where there is none.
inline std::string testedSetting (const std::string& name)
{
    const char* list = std::getenv ("LUMETO_TESTED");
    if (list == nullptr)
        return {};
    std::ifstream in (list);
    for (std::string line; std::getline (in, line);)
        if (line.compare (0, name.size() + 1, name + "=") == 0)
            return line.substr (name.size() + 1);
    return {};
}

// A path the list must give; a missing one is reported, and the test's own check
// of what it loads then fails.
inline std::string testedPath (const std::string& name)
{
    auto path = testedSetting (name);
    if (path.empty())
    {
        const char* list = std::getenv ("LUMETO_TESTED");
        std::fprintf (stderr, "no path for \"%s\" in LUMETO_TESTED (%s): run the tests through CTest\n", name.c_str(),
                      list != nullptr ? list : "not set");
    }
    return path;
}

// True where the list says the plug-ins are installed in the system's folders, to
// be found by a host's own search (the package check).
inline bool testingInstalled() { return testedSetting ("installed") == "1"; }

inline std::string vst3Bundle() { return testedPath ("vst3"); }
inline std::string lv2Bundle() { return testedPath ("lv2"); }
inline std::string clapPlugin() { return testedPath ("clap"); }
inline std::string renderTool() { return testedPath ("render"); }
inline std::string vst3Presets() { return testedPath ("vst3-presets"); }
inline std::string screenSheet() { return testedPath ("screen-sheet"); }
inline std::string sourceFolder() { return testedPath ("source"); }

// The folder holding the LV2 bundle, where an LV2 host searches.
inline std::string lv2Folder()
{
    auto bundle = lv2Bundle();
    while (! bundle.empty() && bundle.back() == '/')
        bundle.pop_back();
    const auto slash = bundle.rfind ('/');
    return slash == std::string::npos ? std::string (".") : bundle.substr (0, slash);
}

} // namespace lumeto::test
