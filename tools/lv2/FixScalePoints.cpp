// lumeto-lv2-scale-points: rewrites the scale points of the LV2 bundle's dsp.ttl so
// that each one selects the value it names.
//
// Debian's JUCE 7 writes a stepped parameter's scale points as normalised values
// (0, 0.333333, 0.666667, 1) while its lv2:minimum and lv2:maximum give the plain
// range (0 to 3 for Model), and hosts send the plain value. A host offering the
// scale points as a menu then picks the wrong model. This maps such points into the
// range, one step each. Points already in the range (as JUCE 8 writes them) are left
// alone, so running it twice, or on a JUCE 8 bundle, changes nothing.
//
//   lumeto-lv2-scale-points path/to/Lumeto.lv2/dsp.ttl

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

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: lumeto-lv2-scale-points path/to/dsp.ttl\n";
        return 2;
    }

    std::ifstream in (argv[1]);
    if (! in)
    {
        std::cerr << "lumeto-lv2-scale-points: cannot read " << argv[1] << '\n';
        return 1;
    }

    std::vector<std::string> lines;
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    in.close();

    // A parameter's description starts at a line naming it and ends at the line
    // that closes it with " .".
    int fixed = 0;
    size_t blockStart = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (line.rfind ("plug:", 0) == 0)
            blockStart = i;
        else if (line.size() >= 2 && line.compare (line.size() - 2, 2, " .") == 0)
            fixed += fixBlock (lines, blockStart, i + 1);
    }

    std::ofstream out (argv[1], std::ios::trunc);
    for (const auto& line : lines)
        out << line << '\n';

    if (! out)
    {
        std::cerr << "lumeto-lv2-scale-points: cannot write " << argv[1] << '\n';
        return 1;
    }

    std::cout << "lumeto-lv2-scale-points: " << fixed << " scale points mapped into their range\n";
    return 0;
}
