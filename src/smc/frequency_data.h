#ifndef VASKEL_SMC_FREQUENCY_DATA_H
#define VASKEL_SMC_FREQUENCY_DATA_H

// The summary text of the histogram that a statistical query keeps in its job (the
// FrequencyData record lives with the job, in verifier/statistical_records.h).

#include "verifier/statistical_records.h"

#include <string>

// The comment text of a histogram plot: the parameters (when alpha > 0), the run counts, the
// sample's span or, for at most five values, the values themselves, and (for two values or
// more, when alpha > 0) the Student-t estimate of the mean at confidence 1 - alpha. The
// figures after the run counts carry as many significant digits as the interval's width
// makes meaningful. The histogram must hold a sample.
std::string histogramSummaryText(const FrequencyData& histogram, double alpha, double epsilon);

#endif
