// The process-wide variables of the entry point and the option scanner of the batch command line.
#pragma once

class RayTracer;

/// The one render engine, created by the entry point in either mode.
extern RayTracer* theEngine;
extern const char* programName;
extern int optionIndex;
extern int lastOptionIndex;
extern const char* optionValue;
extern int imageWidth;
extern int imageHeight;
extern bool showTiming;

/// One scanning step: 0 when no arguments are left, 1 for a non-option argument, -1 for a
/// bad option, otherwise the option character; value receives the option's value or null.
int scanOption(int argc, char** argv, const char* options, const char*& value);
/// The next option character, or -1 when the options are over; leaves the value in
/// optionValue.
int nextOption(int argc, char** argv, const char* options);
