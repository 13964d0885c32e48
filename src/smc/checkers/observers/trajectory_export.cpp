#include "smc/checkers/observers/trajectory_export.h"

#include "smc/series_colour.h"
#include "verifier/simulation_job.h"

#include <algorithm>
#include <fstream>
#include <ostream>

namespace {

// Numbers at 16 significant digits for as long as it lives; the stream's precision is given
// back after.
class FullPrecision
{
public:
    explicit FullPrecision(std::ostream& out) : out(out), saved(out.precision(16)) {}
    ~FullPrecision() { out.precision(saved); }
    FullPrecision(const FullPrecision&) = delete;
    FullPrecision& operator=(const FullPrecision&) = delete;

private:
    std::ostream& out;
    std::streamsize saved;
};

std::string withoutBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

}  // namespace

void printTrajectories(const std::vector<SimulationSeries>& series, std::ostream& out)
{
    const FullPrecision precision(out);
    for (const SimulationSeries& one : series) {
        out << one.name << ":\n";
        for (std::size_t k = 0; k < one.trajectories.size(); ++k) {
            out << '[' << k << "]:";
            for (const auto& [t, v] : one.trajectories[k])
                out << " (" << t << ',' << v << ')';
            out << '\n';
        }
    }
}

void writeSeriesData(SeriesExport& context, const SimulationSeries& series)
{
    const std::uint64_t runs = series.trajectories.size();
    const std::uint64_t e = context.seriesNumber;
    for (std::uint64_t k = 0; k < runs; ++k) {
        if (e != 0 || k != 0)
            context.plot << ",\\\n\t";
        std::string file = context.baseName;
        if (runs > 1)
            file += "-s" + std::to_string(k);
        file += "-e" + std::to_string(e) + ".csv";
        std::ofstream data(file, std::ios::trunc);
        data.precision(16);
        data << "# time," << series.name << '\n';
        for (const auto& [t, v] : series.trajectories[k])
            data << t << ',' << v << '\n';
        context.plot << '\'' << file << "' with lines lc rgb '#"
                     << colourToHex(seriesColour(runs, context.seriesCount, k, e)) << '\'';
        if (k == 0)
            context.plot << " title '" << withoutBlanks(series.name) << '\'';
        else
            context.plot << " notitle";
    }
    ++context.seriesNumber;
}

void writeGnuplotScript(const std::vector<SimulationSeries>& series, const std::string& baseName)
{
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
    plot << '\n';
}
