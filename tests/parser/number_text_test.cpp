// The conversion of number runs against the C library's atof, the reference it must equal bit
// for bit: boundary values, the runs where std::from_chars alone answers differently, very long
// mantissas and a generated table of random runs.
#include "parser/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/seed.h"

namespace {

std::uint64_t bitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Converts the run both ways; equal bits, so that -0 and 0 count as different.
void expectSameAsAtof(const std::string& run) {
    const double expected = std::atof(run.c_str());
    const double actual = numberTextValue(run.data(), run.data() + run.size());
    EXPECT_EQ(bitsOf(actual), bitsOf(expected))
        << "run \"" << run << "\": " << actual << " instead of " << expected;
    // Reading the run off a text finds its end and the same value.
    const std::string text = run + ", 1";
    double read = 0;
    const char* end = readNumberText(text.data(), text.data() + text.size(), read);
    const size_t runEnd = std::min(run.find_first_not_of("-.0123456789eE"), run.size());
    EXPECT_EQ(end - text.data(), static_cast<std::ptrdiff_t>(runEnd)) << run;
    EXPECT_EQ(bitsOf(read), bitsOf(expected)) << "run \"" << run << "\" read off a text";
}

TEST(NumberTextTest, RunsWhereFromCharsAloneDiffers) {
    const char* runs[] = {
        // no leading decimal constant: 0
        "-", ".", "-.", "e", "e5", "E5", "--1", "-e5", ".e1", "-.e1",
        // an exponent mark without digits ends the constant before it
        "1e", "1e-", "1E-", "2.5e", "2.5e--3", "1e-e", "7.E",
        // beyond the largest double: infinity with the sign
        "1e309", "-1e309", "1.7976931348623159e308", "-1.7976931348623159e308",
        "1e99999999999999999999", "-1e99999999999999999999", "1000e306",
        // below the smallest: what atof returns, with the sign
        "1e-400", "-1e-400", "2.4703282292062327e-324", "-2.4703282292062327e-324",
        "0.0000000000000000000001e-310", "1e-99999999999999999999",
        // runs that stop early
        "12-3", "1.5.5", "1-e", "-0", "0e99999999999999", "00012", "-.5", ".5", "1e0005", "12abc"};
    for (const char* run : runs) {
        SCOPED_TRACE(run);
        expectSameAsAtof(run);
    }
}

TEST(NumberTextTest, BoundaryValues) {
    const char* runs[] = {
        "0",
        "-0",
        "0.0",
        "1",
        "-1",
        "123456789012345",
        "1234567890123456",
        "9007199254740993",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775809",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "-1.7976931348623157e308",
        "2.2250738585072014e-308",
        "2.2250738585072011e-308",
        "4.9406564584124654e-324",
        "2.4703282292062328e-324",
        "5e-324",
        "0.1",
        "0.2",
        "0.3",
        "1e22",
        "1e23",
        "9.999999999e22",
        "0.012706",
        "-0.00104",
        "4.2",
        "1.570796",
        "8.5",
    };
    for (const char* run : runs) {
        SCOPED_TRACE(run);
        expectSameAsAtof(run);
    }
}

TEST(NumberTextTest, VeryLongMantissas) {
    std::vector<std::string> runs;
    for (size_t length : {20, 40, 100, 800, 5000}) {
        runs.push_back(std::string(length, '9'));
        runs.push_back("0." + std::string(length, '0') + "1");
        runs.push_back("1." + std::string(length, '0') + "1");
        runs.push_back(std::string(length, '0') + "7");
        runs.push_back("-" + std::string(length, '3') + "e-" + std::to_string(length + 300));
        // Halfway between two doubles, then a little above: only the far digits decide.
        runs.push_back("9007199254740993" + std::string(length, '0'));
        runs.push_back("9007199254740993" + std::string(length, '0') + "1e-" +
                       std::to_string(length + 1));
        runs.push_back(
            "2.4703282292062327208828439643411068618252990130716238221279284125033775"
            "3635104375932649918180817996189898282347722858865463328355177969898199"
            "387398005390939063150356595155702263922908583924491051844359318028499"
            "365361525003193704576782492193656236698636584807570015857692699037063"
            "119282795585513329278343384093519780155312465972635795746227664652728"
            "272200563740064854999770965994704540208281662262378573934507363390079"
            "677619305775067401763246736009689513405355374585166611342237666786041"
            "621596804619144672918403005300575308490487653917113865916462395249126"
            "236538818796362393732804238910186723484976682350898633885879256283027"
            "559956575244555072551893136908362547791869486679949683240497058210285"
            "131854513962138377228261454376934125320985913276672363281255e-324" +
            std::string(length % 7, '0'));
    }
    for (const std::string& run : runs) {
        SCOPED_TRACE(run.substr(0, 60));
        expectSameAsAtof(run);
    }
}

TEST(NumberTextTest, GeneratedRuns) {
    const std::uint64_t seed = testing_support::testSeed(20261225);
    SCOPED_TRACE(testing_support::seedTrace(seed));
    std::mt19937_64 random(seed);
    // Runs the tokenizer can take: only number characters, weighted toward digits so that
    // most runs hold a real constant, with signs, points and exponent marks anywhere.
    const std::string alphabet = "0123456789012345678901234567890123456789-..eE";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(1, 30);
    std::uniform_int_distribution<int> exponent(-340, 330);
    std::uniform_int_distribution<int> digitCount(1, 25);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 200000; ++i) {
        std::string run;
        if (i % 2 == 0) {
            const int n = length(random);
            for (int k = 0; k < n; ++k) {
                run += alphabet[pick(random)];
            }
        } else {
            // A well-formed constant with a random exponent: every range of the doubles.
            if (i % 3 == 0) {
                run += '-';
            }
            const int n = digitCount(random);
            for (int k = 0; k < n; ++k) {
                run += static_cast<char>('0' + digit(random));
                if (k == 0 && n > 1) {
                    run += '.';
                }
            }
            run += (i % 5 == 0 ? 'E' : 'e') + std::to_string(exponent(random));
        }
        expectSameAsAtof(run);
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
