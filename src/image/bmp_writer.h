// Writing an image buffer as an uncompressed 24-bit BMP file.
#pragma once

#include <cstddef>

/// Writes width x height RGB pixels (bottom row first, rows without gaps) to the named file.
/// A regular or new file is written beside its target and renamed into place, so a failed
/// write never leaves a truncated picture or destroys an existing one. Returns 0 on success
/// and a non-zero value when the file could not be written completely.
int writeBmpFile(const char* filename, int width, int height, const unsigned char* data);

/// Bytes of one row of pixels in the file: three per pixel, padded to a multiple of four.
std::size_t bmpRowSize(int width);

/// Lays out width RGB pixels as one row of the file: blue, green, red per pixel, then zero fill
/// up to bmpRowSize(width). Rows may be laid out by several threads at once.
void layOutBmpRow(const unsigned char* rgb, int width, unsigned char* row);

/// writeBmpFile for pixel rows already laid out by layOutBmpRow, bottom row first, each
/// bmpRowSize(width) bytes: the same file, the same replacement and the same result.
int writeBmpRows(const char* filename, int width, int height, const unsigned char* rows);
