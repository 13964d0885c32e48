#ifndef VASKEL_SMC_PLOT_TEXT_H
#define VASKEL_SMC_PLOT_TEXT_H

// The line-oriented text form of the histogram plots, beside their JSON form.
//
// One plot is one logical record: a plot line P '<title>' '<x label>' '<y label>', one data
// line per series D '<series>' <type> <colour> <k> <x_1> <y_1> ... <x_k> <y_k>, and comment
// lines beginning with C; every line ends with a backslash that continues the record on
// the next line. <type> is b(<w>) for bars of width w, l for a line, pl for the average
// marker and k for a confidence curve; colours are 0x and six upper-case hexadecimal digits.
//
// The plot writers write numbers in general notation with 15 significant digits (the
// comment lines choose their own precision) and leave the stream's precision and format
// flags as they found them. The series writers use the stream's format as it is. Every
// writer reads only the histogram, which must hold a sample; alpha sets the confidence
// level of the bound series and of the comments, epsilon is only printed.

#include "smc/frequency_data.h"

#include <ostream>

void writeDensityPlotText(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon);
void writeProbabilityPlotText(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon);
void writeCumulativePlotText(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon);
void writeFrequencyPlotText(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon);
void writeCumulativeConfidencePlotText(const FrequencyData& histogram, std::ostream& out, double alpha,
                                       double epsilon);
void writeDensityConfidencePlotText(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon);
void writeProbabilityConfidencePlotText(const FrequencyData& histogram, std::ostream& out, double alpha,
                                        double epsilon);

// The comment lines of a plot: parameters, run counts, the sample's span or values and the
// estimate of its mean, as histogramSummaryText gives them. They switch the stream to
// general notation, and the precision chosen for the sample stays set on it.
void writePlotComments(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon);

// The point list of an average marker: "2 mean 0 mean top".
void writeAverageMarker(std::ostream& out, double mean, double top);

// Point lists that no plot uses, each beginning with its point count.
// A band of half-height `offset` around each bucket's probability: two points per bucket,
// (x_i, max(0, c_i/N - offset)) and (x_{i+1}, min(1, c_i/N + offset)).
void writeProbabilityBandText(const FrequencyData& histogram, std::ostream& out, double offset);
// The Wilson score interval with continuity correction of the cumulative curve S_i/N, for
// the normal quantile z, at every bucket edge (n + 1 points).
void writeCumulativeWilsonUpperText(const FrequencyData& histogram, std::ostream& out, double z);
void writeCumulativeWilsonLowerText(const FrequencyData& histogram, std::ostream& out, double z);
// The Wald interval S_i/N +- z sqrt(p (1 - p) / N) of the cumulative curve, kept in [0, 1].
void writeCumulativeWaldUpperText(const FrequencyData& histogram, std::ostream& out, double z);
void writeCumulativeWaldLowerText(const FrequencyData& histogram, std::ostream& out, double z);
// The cumulative curve shifted up by `offset` and cut at 1: the point that first rises
// above 1 is moved back along its segment to where the segment reaches 1, later points lie
// on 1.
void writeCumulativeShiftedUpText(const FrequencyData& histogram, std::ostream& out, double offset);
// The cumulative curve shifted down by `offset` and kept at or above 0: a point below 0 is
// replaced, one edge later, by a point on 0 at its own edge while the curve stays below 0,
// or where the segment crosses 0 when it rises to 0 or above.
void writeCumulativeShiftedDownText(const FrequencyData& histogram, std::ostream& out, double offset);

// "[minimum,maximum] in steps of w".
void writeHistogramRange(const FrequencyData& histogram, std::ostream& out);
// "Values in [minimum,maximum] mean=<mean> steps=<w>:" and each bucket count after a blank,
// then a newline; nothing for a histogram without buckets.
void writeHistogramValues(const FrequencyData& histogram, std::ostream& out);

#endif
