/*
 * Renders a histogram's summary as a string: it passes a local stream and the sample mean's
 * magnitude, which scales the digits shown, to writeHistogramSummary.
 */
#include "smc/frequency_data.h"

#include "smc/histogram_summary.h"

#include <cmath>
#include <sstream>

std::string histogramSummaryText(const FrequencyData& histogram, double alpha, double epsilon)
{
    std::ostringstream text;
    const double absoluteMean = std::fabs(sampleSum(histogram.samples) / static_cast<double>(histogram.samples.size()));
    writeHistogramSummary(text, histogram, alpha, epsilon, absoluteMean, summaryTextFraming);
    return text.str();
}
