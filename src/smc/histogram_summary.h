#ifndef VASKEL_SMC_HISTOGRAM_SUMMARY_H
#define VASKEL_SMC_HISTOGRAM_SUMMARY_H

// The summary lines of a histogram, in the two framings in which they are written: the
// comment text of a JSON plot (histogramSummaryText) and the comment lines of the plot text
// form (writePlotComments). One writer serves both so that the figures and their precision
// cannot drift apart.

#include "smc/frequency_data.h"

#include <ostream>
#include <string_view>

struct HistogramSummaryFraming
{
    // Written before every line.
    std::string_view linePrefix;
    // Ends every line but the mean line.
    std::string_view lineEnd;
    // Introduces the estimate of the mean.
    std::string_view meanLabel;
    // Ends the mean line.
    std::string_view meanLineEnd;
};

inline constexpr HistogramSummaryFraming summaryTextFraming{"", "\n", "Mean estimate of displayed sample: ", ""};
inline constexpr HistogramSummaryFraming plotCommentFraming{"C ", " \\\n", "C Mean from displayed sample: ", " \\\n"};

// Writes the summary lines. The parameter and run lines carry 5 significant digits (the
// stream's precision is restored after them); the rest carries the precision that the
// width of the mean's confidence interval makes meaningful, which stays set on the stream.
// Numbers are written in general notation. `absoluteMean` is the magnitude of the sample
// mean from which that precision is derived. The histogram must hold a sample.
void writeHistogramSummary(std::ostream& out, const FrequencyData& histogram, double alpha, double epsilon,
                           double absoluteMean, const HistogramSummaryFraming& framing);

#endif
