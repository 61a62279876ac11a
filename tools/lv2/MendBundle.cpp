// lumeto-lv2-mend: mends what the framework writes into the LV2 bundle, so the
// bundle passes lv2_validate against the LV2 vocabularies and hosts read it as meant.
// Every mend is idempotent: running it again, or on a bundle already right,
// changes nothing.
//
// dsp.ttl
// - Scale points: Debian's JUCE 7 writes a stepped parameter's scale points as
//   normalised values (0, 0.333333, 0.666667, 1) while lv2:minimum and lv2:maximum
//   give the plain range (0 to 3 for Model), and hosts send the plain value, so a
//   host offering them as a menu picks the wrong model. They are mapped into the
//   range, one step each (JUCE 8 writes them in the range already).
// - lv2:portProperty belongs to ports, not to parameters (lv2:Parameter): dropped
//   there. The scale points still give hosts the names and the steps.
// - doap:maintainer and doap:release describe a doap:Project: the plug-in is
//   declared one as well, and a lv2:PhaserPlugin, so hosts that sort plug-ins by
//   class file it as a phaser.
// - The plug-in names the GTK 3 widget (see manifest.ttl) as its UI beside the X11
//   window (ui:ui), which is how hosts find a plug-in's UIs.
// - The framework's state properties (the program number its unnamed preset
//   stores, and the whole state the factory presets store) are defined, with labels.
// ui.ttl
// - ui:noUserResize is a feature, not extension data, and the window is resizable
//   anyway: dropped. opts:interface is extension data (listed as such), not a
//   feature: dropped from the optional features.
// - The window's second description, as a GTK 3 widget (":Gtk3UI", the plug-in's
//   second UI descriptor): the X11 window's, without ui:parent and without
//   ui:idleInterface as a required feature, which the widget makes for itself (it
//   parents the window and makes its idle calls).
// manifest.ttl
// - The framework lists its one program as a preset with an empty label, which
//   hosts show as a blank entry beside the factory presets: dropped. (The other
//   formats keep their one program.)
// - The GTK 3 widget is listed as a ui:Gtk3UI beside the X11 window. A GTK 3 host
//   that embeds an X11 window only through suil's module (Audacity) shows it, and
//   where that module is missing it shows nothing but its generic controls. Hosts
//   take the first UI they can show in the order of the UIs' URIs, and ":Gtk3UI"
//   comes before ":UI", so a GTK 3 host takes the widget; others cannot show it.
//
//   lumeto-lv2-mend path/to/Lumeto.lv2

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

bool readNumberAfter (const std::string& line, const std::string& key, double& value)
{
    const auto at = line.find (key);
    if (at == std::string::npos)
        return false;
    std::istringstream in (line.substr (at + key.size()));
    return static_cast<bool> (in >> value);
}

std::string formatValue (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

// One parameter's lines: fixes its scale points in place if they are normalised.
int fixBlock (std::vector<std::string>& lines, size_t begin, size_t end)
{
    double minimum = 0.0, maximum = 1.0;
    bool hasRange = false;
    std::vector<size_t> valueLines;
    std::vector<double> values;

    for (size_t i = begin; i < end; ++i)
    {
        double v = 0.0;
        if (readNumberAfter (lines[i], "lv2:minimum ", v))
            minimum = v;
        else if (readNumberAfter (lines[i], "lv2:maximum ", v))
        {
            maximum = v;
            hasRange = true;
        }
        else if (readNumberAfter (lines[i], "rdf:value ", v))
        {
            valueLines.push_back (i);
            values.push_back (v);
        }
    }

    if (! hasRange || values.size() < 2 || (minimum == 0.0 && maximum == 1.0))
        return 0;

    for (double v : values)
        if (v < 0.0 || v > 1.0)
            return 0; // already in the parameter's range

    const double steps = (double) (values.size() - 1);
    for (size_t k = 0; k < valueLines.size(); ++k)
    {
        auto& line = lines[valueLines[k]];
        const auto at = line.find ("rdf:value ") + std::string ("rdf:value ").size();
        const double mapped = minimum + std::round (values[k] * steps) / steps * (maximum - minimum);
        line = line.substr (0, at) + formatValue (mapped) + " ;";
    }

    return (int) valueLines.size();
}


bool readLines (const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in (path);
    if (! in)
        return false;
    lines.clear();
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return true;
}

bool writeLines (const std::string& path, const std::vector<std::string>& lines)
{
    std::ofstream out (path, std::ios::trunc);
    for (const auto& line : lines)
        out << line << '\n';
    return static_cast<bool> (out);
}

bool endsWith (const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}

// Scale points into their ranges, port properties off the parameters, the
// plug-in a doap:Project, and the program property defined.
int mendDsp (std::vector<std::string>& lines)
{
    int mended = 0;

    // A parameter's description starts at a line naming it and ends at the line
    // that closes it with " .".
    size_t blockStart = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (line.rfind ("plug:", 0) == 0)
            blockStart = i;
        else if (endsWith (line, " ."))
            mended += fixBlock (lines, blockStart, i + 1);
    }

    bool inParameter = false;
    std::vector<std::string> kept;
    for (const auto& line : lines)
    {
        if (line.rfind ("plug:", 0) == 0 || line.rfind ("<", 0) == 0)
            inParameter = false;
        if (line == "\ta lv2:Parameter ;")
            inParameter = true;

        if (inParameter && line.rfind ("\tlv2:portProperty ", 0) == 0 && endsWith (line, " ;"))
        {
            ++mended;
            continue;
        }
        const std::string uiPrefix = "\tui:ui <", x11UiEnd = ":UI> ;";
        if (line.rfind (uiPrefix, 0) == 0 && endsWith (line, x11UiEnd))
        {
            const auto base = line.substr (uiPrefix.size(), line.size() - uiPrefix.size() - x11UiEnd.size());
            kept.push_back (uiPrefix + base + ":UI> , <" + base + ":Gtk3UI> ;");
            ++mended;
            continue;
        }
        if (line == "\ta lv2:Plugin ;" || line == "\ta lv2:Plugin , doap:Project ;")
        {
            kept.push_back ("\ta lv2:Plugin , lv2:PhaserPlugin , doap:Project ;");
            ++mended;
            continue;
        }
        kept.push_back (line);
    }
    lines = kept;

    auto define = [&] (const char* property, const char* label, const char* comment, const char* range)
    {
        if (std::find (lines.begin(), lines.end(), property) != lines.end())
            return;
        lines.insert (lines.end(), { "", property, "\ta rdf:Property ;", std::string ("\trdfs:label \"") + label + "\" ;",
                                     std::string ("\trdfs:comment \"") + comment + "\" ;",
                                     std::string ("\trdfs:range ") + range + " ." });
        ++mended;
    };
    define ("plug:Program", "Program", "The program number the framework stores in its unnamed preset.", "xsd:int");
    define ("plug:StateString", "State", "The plug-in's whole state, as the framework's base-64 text of its state block.",
            "atom:String");
    return mended;
}

// Drops objects from a predicate's list ("\tpredicate" followed by "\t\tobject ,"
// lines, the last ending in " ;"), keeping the list well formed.
int dropObjects (std::vector<std::string>& lines, const std::string& predicate, const std::vector<std::string>& objects)
{
    int dropped = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i] != "\t" + predicate)
            continue;

        size_t end = i + 1;
        while (end < lines.size() && lines[end].rfind ("\t\t", 0) == 0)
            ++end;

        std::vector<std::string> names;
        for (size_t k = i + 1; k < end; ++k)
        {
            auto name = lines[k].substr (2);
            if (endsWith (name, " ,") || endsWith (name, " ;"))
                name.resize (name.size() - 2);
            if (std::find (objects.begin(), objects.end(), name) != objects.end())
                ++dropped;
            else
                names.push_back (name);
        }
        if (names.empty())
            continue; // never leaves a predicate without objects

        std::vector<std::string> list;
        for (size_t k = 0; k < names.size(); ++k)
            list.push_back ("\t\t" + names[k] + (k + 1 < names.size() ? " ," : " ;"));
        lines.erase (lines.begin() + (long) i + 1, lines.begin() + (long) end);
        lines.insert (lines.begin() + (long) i + 1, list.begin(), list.end());
    }
    return dropped;
}

// A subject's lines, from the line naming it to the one closing it with " .".
bool findSubject (const std::vector<std::string>& lines, const std::string& subject, size_t& begin, size_t& end)
{
    const auto at = std::find (lines.begin(), lines.end(), subject);
    if (at == lines.end())
        return false;
    begin = (size_t) (at - lines.begin());
    end = begin;
    while (end < lines.size() && ! endsWith (lines[end], " ."))
        ++end;
    return end < lines.size();
}

// The X11 window's URI ("<...:UI>") and the GTK 3 widget's ("<...:Gtk3UI>").
const std::string x11UiSuffix = ":UI>", gtk3UiSuffix = ":Gtk3UI>";

std::string gtk3UiSubject (const std::string& x11UiSubject)
{
    return x11UiSubject.substr (0, x11UiSubject.size() - x11UiSuffix.size()) + gtk3UiSuffix;
}

// Adds a copy of the X11 window's subject as the GTK 3 widget's, rewritten by
// `change`, unless the widget is there already.
template <typename Change>
int addGtk3Ui (std::vector<std::string>& lines, Change&& change)
{
    for (const auto& line : lines)
        if (line.rfind ("<", 0) == 0 && endsWith (line, gtk3UiSuffix))
            return 0;
    for (const auto& line : lines)
    {
        size_t begin = 0, end = 0;
        if (line.rfind ("<", 0) != 0 || ! endsWith (line, x11UiSuffix) || ! findSubject (lines, line, begin, end))
            continue;
        std::vector<std::string> copy (lines.begin() + (long) begin, lines.begin() + (long) end + 1);
        copy[0] = gtk3UiSubject (copy[0]);
        change (copy);
        lines.insert (lines.begin() + (long) end + 1, "");
        lines.insert (lines.begin() + (long) end + 2, copy.begin(), copy.end());
        return 1;
    }
    return 0;
}

int mendUi (std::vector<std::string>& lines)
{
    return dropObjects (lines, "lv2:extensionData", { "ui:noUserResize" })
         + dropObjects (lines, "lv2:optionalFeature", { "opts:interface" })
         + addGtk3Ui (lines, [] (std::vector<std::string>& copy) { dropObjects (copy, "lv2:requiredFeature", { "ui:parent", "ui:idleInterface" }); });
}

// Drops the presets without a name: a subject's lines, from the line naming it to
// the one closing it with " .", that say it is a pset:Preset with an empty label,
// and the blank line before them.
int mendManifest (std::vector<std::string>& lines)
{
    int dropped = 0;
    size_t start = 0;
    while (start < lines.size())
    {
        if (lines[start].rfind ("<", 0) != 0)
        {
            ++start;
            continue;
        }
        size_t end = start;
        while (end < lines.size() && ! endsWith (lines[end], " ."))
            ++end;
        if (end == lines.size())
            break;
        const auto first = lines.begin() + (long) start, last = lines.begin() + (long) end + 1;
        if (std::find (first, last, "\ta pset:Preset ;") == last || std::find (first, last, "\trdfs:label \"\" ;") == last)
        {
            start = end + 1;
            continue;
        }
        const size_t from = start > 0 && lines[start - 1].empty() ? start - 1 : start;
        lines.erase (lines.begin() + (long) from, last);
        start = from;
        ++dropped;
    }
    return dropped + addGtk3Ui (lines, [] (std::vector<std::string>& copy) {
               std::replace (copy.begin(), copy.end(), std::string ("\ta ui:X11UI ;"), std::string ("\ta ui:Gtk3UI ;"));
           });
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: lumeto-lv2-mend path/to/Lumeto.lv2\n";
        return 2;
    }

    const std::string bundle (argv[1]);
    int mended = 0;
    using Mend = int (*) (std::vector<std::string>&);
    for (const auto& [file, mend] : { std::pair<std::string, Mend> { "dsp.ttl", mendDsp }, std::pair<std::string, Mend> { "ui.ttl", mendUi },
                                      std::pair<std::string, Mend> { "manifest.ttl", mendManifest } })
    {
        const auto path = bundle + "/" + file;
        std::vector<std::string> lines;
        if (! readLines (path, lines))
        {
            std::cerr << "lumeto-lv2-mend: cannot read " << path << '\n';
            return 1;
        }
        mended += mend (lines);
        if (! writeLines (path, lines))
        {
            std::cerr << "lumeto-lv2-mend: cannot write " << path << '\n';
            return 1;
        }
    }

    std::cout << "lumeto-lv2-mend: " << mended << " mends in " << bundle << '\n';
    return 0;
}
