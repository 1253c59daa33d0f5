// Writing an image buffer as an uncompressed 24-bit BMP file.
#pragma once

/// Writes width x height RGB pixels (bottom row first, rows without gaps) to the named file.
/// A regular or new file is written beside its target and renamed into place, so a failed
/// write never leaves a truncated picture or destroys an existing one. Returns 0 on success
/// and a non-zero value when the file could not be written completely.
int writeBmpFile(const char* filename, int width, int height, const unsigned char* data);
