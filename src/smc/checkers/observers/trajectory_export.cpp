/*
 * Writes simulated trajectories either as a text listing on a stream or as a gnuplot script with
 * one data file per run of each series. The script's header ends in an open plot command, to which
 * `writeSeriesData` appends one curve per run. The shared context carries the series number from
 * call to call; it enters file names and colours, so the series must be written one after another.
 */
#include "smc/checkers/observers/trajectory_export.h"

#include "base/decimal_text.h"
#include "smc/series_colour.h"
#include "verifier/simulation_job.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>

namespace {

// Appends "t<separator>v", each number as printf's "%.16g" writes it (16 significant digits,
// the shorter of the plain and the exponent form, no trailing zeros), which is what a stream
// at precision 16 writes without format flags under the classic locale, at a fraction of the
// cost.
void appendPoint(std::string& text, const SimulationPoint& point, char separator)
{
    // Room for two numbers and the separator. The text is appended by its end pointer, so no
    // terminating zero is needed.
    char buffer[2 * base::decimalTextLimit + 1];
    char* end = base::writeGeneral16(buffer, point.first);
    *end++ = separator;
    text.append(buffer, base::writeGeneral16(end, point.second));
}

// Removes spaces only, so "x + y" becomes "x+y"; tabs stay.
std::string withoutBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

}  // namespace

void printTrajectories(const std::vector<SimulationSeries>& series, std::ostream& out)
{
    std::string line;
    for (const SimulationSeries& one : series) {
        out << one.name << ":\n";
        for (std::size_t k = 0; k < one.trajectories.size(); ++k) {
            // Assigning starts the line afresh for each run while the string can keep its storage.
            line = '[' + std::to_string(k) + "]:";
            for (const SimulationPoint& point : one.trajectories[k]) {
                line += " (";
                appendPoint(line, point, ',');
                line.push_back(')');
            }
            line.push_back('\n');
            out << line;
        }
    }
}

void writeSeriesData(SeriesExport& context, const SimulationSeries& series)
{
    const std::uint64_t runs = series.trajectories.size();
    const std::uint64_t e = context.seriesNumber;
    for (std::uint64_t k = 0; k < runs; ++k) {
        // Every curve but the script's very first is preceded by a comma and a continued line, so
        // no comma is left after the last one.
        if (e != 0 || k != 0)
            context.plot << ",\\\n\t";
        std::string file = context.baseName;
        // With base name "out", run 1 of several in series 2 goes to "out-s1-e2.csv"; a single run
        // gives "out-e2.csv".
        if (runs > 1)
            file += "-s" + std::to_string(k);
        file += "-e" + std::to_string(e) + ".csv";
        std::ofstream data(file, std::ios::trunc);
        std::string text = "# time," + series.name + '\n';
        for (const SimulationPoint& point : series.trajectories[k]) {
            appendPoint(text, point, ',');
            text.push_back('\n');
        }
        data << text;
        context.plot << '\'' << file << "' with lines lc rgb '#"
                     << colourToHex(seriesColour(runs, context.seriesCount, k, e)) << '\'';
        // Only run 0 carries the name, so the key shows one entry per series, not one per run.
        if (k == 0)
            context.plot << " title '" << withoutBlanks(series.name) << '\'';
        else
            context.plot << " notitle";
    }
    ++context.seriesNumber;
}

void writeGnuplotScript(const std::vector<SimulationSeries>& series, const std::string& baseName)
{
    // Without a series no script is created, and `front` below needs one.
    if (series.empty())
        return;
    std::ofstream plot(baseName + ".plot", std::ios::trunc);
    plot << "set terminal epscairo\nset output '" << baseName << ".eps'\nset title 'Simulations ("
         << series.front().trajectories.size()
         << ")'\nset key outside center right enhanced Left reverse samplen 1\n"
            "set grid xtics ytics lc rgb '#808080'\nset xlabel 'time'\nset ylabel 'value'\n"
            "set style data points\nset datafile separator ','\nplot ";
    SeriesExport context{baseName, plot, series.size()};
    for (const SimulationSeries& one : series)
        writeSeriesData(context, one);
    // Ends the plot command that the last curve left open.
    plot << '\n';
}
