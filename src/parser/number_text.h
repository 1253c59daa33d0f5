// Conversion of a run of number characters to the double the C library's atof gives for it.
#pragma once

/// The value of the longest leading decimal constant of [first, last), or 0 when there is none:
/// what atof returns for the same characters followed by a terminator. The run holds only the
/// number characters "-.0123456789eE", so no sign other than '-', no hexadecimal and no
/// infinity or not-a-number can occur.
double numberTextValue(const char* first, const char* last);

/// Takes the run of number characters that starts at first (it ends at last or at the first
/// other character), stores numberTextValue of it in value and returns the end of the run. One
/// pass over the characters for the usual numbers.
const char* readNumberText(const char* first, const char* last, double& value);
