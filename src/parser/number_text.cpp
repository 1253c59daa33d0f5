// Conversion of a run of number characters: std::from_chars, and atof's answers where
// from_chars gives none.
#include "parser/number_text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNumberChar(char c) { return isDigit(c) || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// Whether a decimal constant that from_chars found out of range lies beyond the largest double
// rather than below the smallest: the power of ten of its first non-zero digit is positive.
// Out of range happens only some 300 powers of ten away from 1, so a saturated exponent will do.
bool isOverflow(const char* p, const char* last) {
    if (p < last && *p == '-') {
        ++p;
    }
    long long power = 0;
    bool significant = false;
    for (; p < last && isDigit(*p); ++p) {
        if (significant) {
            ++power;
        } else if (*p != '0') {
            significant = true;
        }
    }
    if (p < last && *p == '.') {
        for (++p; p < last && isDigit(*p); ++p) {
            if (!significant) {
                --power;
                significant = *p != '0';
            }
        }
    }
    long long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < last && *p == '-';
        if (negative) {
            ++p;
        }
        for (; p < last && isDigit(*p); ++p) {
            if (exponent < 1000000000) {
                exponent = exponent * 10 + (*p - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return power + exponent > 0;
}

}  // namespace

double numberTextValue(const char* first, const char* last) {
    // Whole numbers of up to 15 digits, most of a mesh's numbers, are exact in a double: no
    // rounding to match. A run such as "12-3" still stands for its leading digits.
    const char* p = first;
    const bool negative = p < last && *p == '-';
    if (negative) {
        ++p;
    }
    const char* digits = p;
    std::uint64_t whole = 0;
    while (p < last && isDigit(*p) && p - digits < 16) {
        whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    std::ptrdiff_t count = p - digits;
    if (count > 0 && count <= 15 && (p == last || *p == '-')) {
        const double value = static_cast<double>(whole);
        return negative ? -value : value;
    }
    // A point and at most 15 digits in all, with no exponent after them: the digits as a whole
    // number, exact in a double, divided by an exact power of ten gives the correctly rounded
    // value in one rounding, as atof does.
    if (count <= 15 && p < last && *p == '.') {
        const char* fraction = ++p;
        while (p < last && isDigit(*p) && count + (p - fraction) < 16) {
            whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        const std::ptrdiff_t places = p - fraction;
        count += places;
        if (count > 0 && count <= 15 && (p == last || *p == '-' || *p == '.')) {
            static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double value = static_cast<double>(whole) / powers[places];
            return negative ? -value : value;
        }
    }

    double value = 0;
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec == std::errc()) {
        return value;
    }
    if (result.ec == std::errc::invalid_argument) {
        // No leading decimal constant at all ("-", ".", "e5", "--1").
        return 0.0;
    }
    // Out of range, where from_chars leaves the value alone: atof gives infinity above the
    // largest double and zero, with the sign, below the smallest.
    const double magnitude =
        isOverflow(first, result.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

const char* readNumberText(const char* first, const char* last, double& value) {
    // The usual number: an optional '-', at most 15 digits with at most one point among them,
    // and then no further number character, so the run ends where the constant does.
    const char* p = first;
    const bool negative = p < last && *p == '-';
    if (negative) {
        ++p;
    }
    // More than 15 digits wrap around here; such a number is converted the long way below.
    std::uint64_t whole = 0;
    const char* const integer = p;
    while (p < last && isDigit(*p)) {
        whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    std::ptrdiff_t digits = p - integer;
    std::ptrdiff_t places = 0;
    if (p < last && *p == '.') {
        const char* const fraction = ++p;
        while (p < last && isDigit(*p)) {
            whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        places = p - fraction;
        digits += places;
    }
    if (digits > 0 && digits <= 15 && (p == last || !isNumberChar(*p))) {
        static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double magnitude =
            places > 0 ? static_cast<double>(whole) / powers[places] : static_cast<double>(whole);
        value = negative ? -magnitude : magnitude;
        return p;
    }
    while (p < last && isNumberChar(*p)) {
        ++p;
    }
    value = numberTextValue(first, p);
    return p;
}
