/*
 * Checks the text form and the plot-script form of exported trajectories against exact expected
 * output. The tests build series by hand, with no model or run behind them, and compare whole
 * strings, so a changed blank, digit or separator fails. Number formatting is checked against
 * snprintf, over chosen edge values and then random bit patterns. The file tests write into a
 * temporary folder, list it to catch extra or missing files, and read the results back.
 */
#include "smc/checkers/observers/trajectory_export.h"

#include "smc/series_colour.h"
#include "verifier/simulation_job.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The expression stays null because the points are supplied directly and nothing here evaluates
// one. Each inner list is one trajectory, so {{}} is a series with one empty trajectory, not a
// series without any.
SimulationSeries seriesOf(const std::string& name, std::vector<std::vector<SimulationPoint>> runs)
{
    SimulationSeries series(name, nullptr, false);
    series.trajectories = std::move(runs);
    return series;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison rather than an exception.
std::string contentOf(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder for the files of one test, removed afterwards.
struct Folder
{
    // The process id keeps test programs running at the same time apart. Within one process every
    // Folder has the same path, so only one may be alive at a time: a second would delete the
    // first one's files.
    Folder() : path(fs::temp_directory_path() / ("trajectory_export_" + std::to_string(::getpid())))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no specified order, so the names are sorted to compare with a
        // fixed list; '-' sorts before '.', which puts "base-e1.csv" ahead of "base.plot".
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path path;
};

TEST(TrajectoryExport, TextHoldsEveryPointAtSixteenDigitsAndGivesThePrecisionBack)
{
    const std::vector<SimulationSeries> series{
        seriesOf("x", {{{0, 0}, {1, 0.1}}, {{0, 1.0 / 3}}}),
        seriesOf("y", {{}}),
    };
    std::ostringstream out;
    out.precision(3);
    printTrajectories(series, out);
    EXPECT_EQ(out.str(), "x:\n[0]: (0,0) (1,0.1)\n[1]: (0,0.3333333333333333)\ny:\n[0]:\n");
    EXPECT_EQ(out.precision(), 3);
}

// The numbers of a trajectory are written as printf's "%.16g" and as a stream at precision 16
// writes them: both forms, both signs of zero, the edges of the plain form, tiny and huge
// values, halves that round either way.
TEST(TrajectoryExport, NumbersAreWrittenAsPrintfAtSixteenDigitsWhateverTheStreamsFormat)
{
    const double numbers[] = {0.0,
                              -0.0,
                              1.0,
                              -2.5,
                              0.1,
                              1.0 / 3,
                              2.0 / 3,
                              1e-4,
                              9.999999999999999e-5,
                              1e-5,
                              123456.789,
                              1e15,
                              1e16,
                              9999999999999999.0,
                              12345678901234567890.0,
                              0.30000000000000004,
                              1.0000000000000002,
                              0.12345678901234565,
                              5e-324,
                              2.2250738585072014e-308,
                              1.7976931348623157e308,
                              -4.0e-301,
                              4503599627370497.5};
    for (const double t : numbers) {
        for (const double v : {t, -t}) {
            const std::vector<SimulationSeries> series{seriesOf("s", {{{t, v}}})};
            char expected[80];
            // The longest number takes 23 characters (sign, 16 digits, point, "e-308"), so the
            // line needs at most 9 + 23 + 1 + 23 + 2 = 58 plus the terminator, within the 80.
            std::snprintf(expected, sizeof expected, "s:\n[0]: (%.16g,%.16g)\n", t, v);
            std::ostringstream stream;
            stream.precision(16);
            stream << "s:\n[0]: (" << t << ',' << v << ")\n";
            EXPECT_EQ(stream.str(), expected);
            for (const bool fixed : {false, true}) {
                std::ostringstream out;
                // With these flags a plain insertion would write 1.0 as "+1.000000", so output
                // that relied on the stream's own format would differ.
                if (fixed)
                    out << std::fixed << std::showpos;
                printTrajectories(series, out);
                EXPECT_EQ(out.str(), expected) << t << ' ' << v << (fixed ? " fixed" : "");
            }
        }
    }
    // And any finite double, drawn bit by bit.
    std::mt19937_64 bits(39);
    // The fixed seed gives the same numbers each time, so a failure can be repeated.
    for (int i = 0; i < 4000; ++i) {
        const double t = std::bit_cast<double>(bits());
        // Scaling by 2^-600 shifts the values towards tiny ones: magnitudes below 2^-422 become
        // subnormal, or zero when under 2^-475.
        const double v = std::ldexp(std::bit_cast<double>(bits()), -600);
        if (!std::isfinite(t) || !std::isfinite(v))
            continue;
        char expected[80];
        std::snprintf(expected, sizeof expected, "s:\n[0]: (%.16g,%.16g)\n", t, v);
        std::ostringstream out;
        printTrajectories({seriesOf("s", {{{t, v}}})}, out);
        ASSERT_EQ(out.str(), expected);
    }
}

TEST(TrajectoryExport, OneDataFilePerTrajectoryAndAScriptThatDrawsThemAll)
{
    Folder folder;
    const std::string base = (folder.path / "base").string();
    writeGnuplotScript({seriesOf("a + b", {{{0, 1}, {2, 3.5}}}), seriesOf("c", {{{0, 0}}})}, base);
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"base-e0.csv", "base-e1.csv", "base.plot"}));
    EXPECT_EQ(contentOf(base + "-e0.csv"), "# time,a + b\n0,1\n2,3.5\n");
    EXPECT_EQ(contentOf(base + ".plot"),
              "set terminal epscairo\nset output '" + base +
                  ".eps'\nset title 'Simulations (1)'\nset key outside center right enhanced Left reverse samplen "
                  "1\nset grid xtics ytics lc rgb '#808080'\nset xlabel 'time'\nset ylabel 'value'\nset style "
                  "data points\nset datafile separator ','\nplot '" +
                  base + "-e0.csv' with lines lc rgb '#" + colourToHex(seriesColour(1, 2, 0, 0)) +
                  "' title 'a+b',\\\n\t'" + base + "-e1.csv' with lines lc rgb '#" +
                  colourToHex(seriesColour(1, 2, 0, 1)) + "' title 'c'\n");
}

TEST(TrajectoryExport, SeveralRunsOfASeriesAreNumberedAndOnlyTheFirstIsTitled)
{
    Folder folder;
    const std::string base = (folder.path / "base").string();
    std::ostringstream plot;
    SeriesExport context{base, plot, 1};
    writeSeriesData(context, seriesOf("v", {{{0, 1}}, {{0, 2}}, {{0, 3}}}));
    EXPECT_EQ(context.seriesNumber, 1u);
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"base-s0-e0.csv", "base-s1-e0.csv", "base-s2-e0.csv"}));
    // The context is still alive here, so the data must have reached the file by the time
    // writeSeriesData returns.
    EXPECT_EQ(contentOf(base + "-s2-e0.csv"), "# time,v\n0,3\n");
    const std::string text = plot.str();
    // Searching backwards from position 0 can match only there, which makes this a test of how the
    // text starts.
    EXPECT_EQ(text.rfind("'" + base + "-s0-e0.csv' with lines", 0), 0u);
    EXPECT_NE(text.find("title 'v',\\\n\t'" + base + "-s1-e0.csv'"), std::string::npos);
    EXPECT_NE(text.find("-s2-e0.csv' with lines lc rgb '#" + colourToHex(seriesColour(3, 1, 2, 0)) + "' notitle"),
              std::string::npos);
    // Nothing to draw: no script.
    writeGnuplotScript({}, base + "-none");
    EXPECT_FALSE(fs::exists(base + "-none.plot"));
}

}  // namespace
