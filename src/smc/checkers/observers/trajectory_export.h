#ifndef VASKEL_SMC_CHECKERS_OBSERVERS_TRAJECTORY_EXPORT_H
#define VASKEL_SMC_CHECKERS_OBSERVERS_TRAJECTORY_EXPORT_H

// The trajectories of a simulate query written out for other tools: as text on a stream
// (`printTrajectories`), or as a plot script with one comma-separated data file per
// trajectory (`writeGnuplotScript`, which writes each series with `writeSeriesData`).
//
// Files that cannot be opened or written are skipped without error: the export is a
// convenience beside the query's answer.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct SimulationSeries;

// For each series "name:\n", then for each trajectory k "[k]:" followed by " (t,v)" for each
// point and "\n"; numbers as printf's "%.16g" writes them, whatever the stream's format.
void printTrajectories(const std::vector<SimulationSeries>& series, std::ostream& out);

// Where `writeSeriesData` writes: the base name of the data files, the plot script, the
// number of series of the plot and the number of the series written next.
struct SeriesExport
{
    std::string baseName;
    std::ostream& plot;
    std::uint64_t seriesCount = 0;
    std::uint64_t seriesNumber = 0;
};

// Writes every trajectory k of the series into its own data file, "<base>-s<k>-e<e>.csv"
// ("<base>-e<e>.csv" when the series has one trajectory; e the series number), holding
// "# time,<name>" and one "t,v" line per point ("%.16g"), and adds a line to
// the plot script that draws it in the series' colour (paler for later runs); the first
// trajectory of a series carries the title, the series name without blanks. Then counts
// the series.
void writeSeriesData(SeriesExport& context, const SimulationSeries& series);

// Writes "<base>.plot", a plot script drawing every trajectory of every series into
// "<base>.eps", with the data files of `writeSeriesData`. Nothing for no series.
void writeGnuplotScript(const std::vector<SimulationSeries>& series, const std::string& baseName);

#endif
