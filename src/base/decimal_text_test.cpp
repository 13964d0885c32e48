#include "base/decimal_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string scientific15(double value)
{
    std::string text;
    base::appendScientific15(text, value);
    return text;
}

std::string general16(double value)
{
    std::string text;
    base::appendGeneral16(text, value);
    return text;
}

// What std::to_chars writes, the form every caller wrote before.
std::string library(double value, std::chars_format format, int precision)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, written.ptr);
}

std::string general6(double value)
{
    char buffer[base::decimalTextLimit];
    return std::string(buffer, base::writeGeneral6(buffer, value));
}

void expectLibraryForms(double value)
{
    EXPECT_EQ(scientific15(value), library(value, std::chars_format::scientific, 15)) << std::hexfloat << value;
    EXPECT_EQ(general16(value), library(value, std::chars_format::general, 16)) << std::hexfloat << value;
    EXPECT_EQ(general6(value), library(value, std::chars_format::general, 6)) << std::hexfloat << value;
}

TEST(DecimalText, WritesTheFormsOfPrintf)
{
    struct Case
    {
        double value;
        const char* scientific;
        const char* general;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.5, "5.000000000000000e-01", "0.5"},
        {-0.0, "-0.000000000000000e+00", "-0"},
        {200.0, "2.000000000000000e+02", "200"},
        {1.0 / 3.0, "3.333333333333333e-01", "0.3333333333333333"},
        {1e-5, "1.000000000000000e-05", "1e-05"},
        {1.25e-5, "1.250000000000000e-05", "1.25e-05"},
        {0.0001, "1.000000000000000e-04", "0.0001"},
        {123456789.0, "1.234567890000000e+08", "123456789"},
        {0.1234567890123456789, "1.234567890123457e-01", "0.1234567890123457"},
        {1234.5, "1.234500000000000e+03", "1234.5"},
        {-7.0, "-7.000000000000000e+00", "-7"},
        {1e15, "1.000000000000000e+15", "1000000000000000"},
        {1e16, "1.000000000000000e+16", "1e+16"},
        {1e100, "1.000000000000000e+100", "1e+100"},
        {std::numeric_limits<double>::max(), "1.797693134862316e+308", "1.797693134862316e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.940656458412465e-324", "4.940656458412465e-324"},
        // An exact tie at the 17th digit rounds to the even 16th.
        {1.0000152587890625, "1.000015258789062e+00", "1.000015258789062"},
        {1.0000457763671875, "1.000045776367188e+00", "1.000045776367188"},
        // The largest double below 1: its 17th digit rounds the 16th up.
        {std::nextafter(1.0, 0.0), "9.999999999999999e-01", "0.9999999999999999"},
        {infinity, "inf", "inf"},
        {-infinity, "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scientific15(c.value), c.scientific) << c.scientific;
        EXPECT_EQ(general16(c.value), c.general) << c.general;
        expectLibraryForms(c.value);
    }
    const std::pair<double, const char*> sixDigits[] = {
        {1.0 / 3.0, "0.333333"}, {2.0 / 3.0, "0.666667"}, {1e6, "1e+06"}, {999999.5, "1e+06"},
        {999999.4, "999999"}, {12.5, "12.5"}, {-0.0001, "-0.0001"}, {1.25e-5, "1.25e-05"},
        {0.0000125, "1.25e-05"}, {100.0, "100"}, {1.0000005, "1"}, {1.0000015, "1"}};
    for (const auto& [value, text] : sixDigits) {
        EXPECT_EQ(general6(value), text) << text;
        expectLibraryForms(value);
    }
    std::string text = "x=";
    base::appendScientific15(text, 2.5);
    base::appendGeneral16(text, 2.5);
    EXPECT_EQ(text, "x=2.500000000000000e+002.5");
}

// Every double near the edges of the fast range and of each decade in it, and all 17-digit
// ties of a range of binary fractions, give the library's text.
TEST(DecimalText, AgreesWithTheLibraryAtEveryEdge)
{
    std::vector<double> values;
    for (int decade = -20; decade <= 18; ++decade) {
        const double power = std::pow(10.0, decade);
        double below = power;
        double above = power;
        for (int step = 0; step < 40; ++step) {
            values.push_back(below);
            values.push_back(above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 2 * power);
        }
        values.push_back(power * 9.999999999999999);
        values.push_back(power * 5);
    }
    for (std::uint64_t odd = 1; odd < 4000; odd += 2) {
        // n + odd/2^16 has 16 decimals ending in 5: a tie at 16 significant digits.
        values.push_back(1.0 + static_cast<double>(odd) / 65536.0);
        values.push_back(7.0 + static_cast<double>(odd) / 65536.0);
        values.push_back(static_cast<double>(odd) / 4294967296.0);
        // Ties at six digits: six digits and a half, five digits and three quarters.
        values.push_back(100000.5 + static_cast<double>(odd));
        values.push_back(10000.75 + static_cast<double>(odd));
    }
    for (std::uint64_t bits = 0; bits < 64; ++bits)
        values.push_back(std::bit_cast<double>(bits));
    for (const double value : values) {
        expectLibraryForms(value);
        expectLibraryForms(-value);
    }
}

// Random doubles of every magnitude, random times and values of simulated runs, and integers.
TEST(DecimalText, AgreesWithTheLibraryOnRandomNumbers)
{
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> times(0.0, 10000.0);
    std::uniform_int_distribution<std::int64_t> integers(-100000, 100000);
    for (int i = 0; i < 50000; ++i) {
        double any = std::bit_cast<double>(random());
        if (std::isnan(any))
            any = 1.0;
        expectLibraryForms(any);
        expectLibraryForms(times(random));
        expectLibraryForms(static_cast<double>(integers(random)));
        expectLibraryForms(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 120)));
    }
}

}  // namespace

namespace {

std::string exact(double value)
{
    char buffer[base::decimalTextLimit];
    return std::string(buffer, base::writeScientificExact(buffer, value));
}

// The 15-digit form where it reads back as the same double, one digit more where it does not.
TEST(DecimalText, WritesTheExactFormWithTheFewestDigitsThatReadBack)
{
    const double largest = std::numeric_limits<double>::max();
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "5.000000000000000e-01"},
        {0.0, "0.000000000000000e+00"},
        {-0.0, "-0.000000000000000e+00"},
        {0.1, "1.000000000000000e-01"},
        {1.0 - 1e-9, "9.999999990000000e-01"},
        {std::nextafter(1.0, 0.0), "9.999999999999999e-01"},
        // 16 digits show these as their neighbours.
        {0.1 + 0.2, "3.0000000000000004e-01"},
        {-std::nextafter(1.0, 2.0), "-1.0000000000000002e+00"},
        {std::nextafter(0.4470264230611292, 0.0), "4.4702642306112916e-01"},
        {std::nextafter(1.552973576938871, 2.0), "1.5529735769388713e+00"},
        {std::numeric_limits<double>::denorm_min(), "4.940656458412465e-324"},
        // The largest double keeps the form the protocol reads as it; its neighbour does not.
        {largest, "1.797693134862316e+308"},
        {-largest, "-1.797693134862316e+308"},
        {std::nextafter(largest, 0.0), "1.7976931348623155e+308"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exact(c.value), c.text) << std::hexfloat << c.value;
}

// Every text reads back as the double written (random doubles of every magnitude and times
// of simulated runs), and has 16 digits exactly when those read back.
TEST(DecimalText, TheExactFormReadsBackAsTheSameDouble)
{
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> times(0.0, 10000.0);
    int longer = 0;
    for (int i = 0; i < 50000; ++i) {
        for (double value : {std::bit_cast<double>(random()), times(random)}) {
            if (!std::isfinite(value) || std::fabs(value) == std::numeric_limits<double>::max())
                continue;
            const std::string text = exact(value);
            double back = 0.0;
            const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
            ASSERT_EQ(read.ec, std::errc()) << text;
            EXPECT_EQ(back, value) << text;
            const std::string sixteen = scientific15(value);
            double shorter = 0.0;
            std::from_chars(sixteen.data(), sixteen.data() + sixteen.size(), shorter);
            EXPECT_EQ(text, shorter == value ? sixteen : library(value, std::chars_format::scientific, 16));
            longer += text != sixteen;
        }
    }
    // Some values need the 17th digit (about half of the random ones).
    EXPECT_GT(longer, 0);
}

}  // namespace
