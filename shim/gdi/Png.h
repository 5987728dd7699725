// PNG snapshots of surfaces and bitmaps, through libpng.
#pragma once

#include <filesystem>
#include <optional>

#include "shim/gdi/GdiTypes.h"
#include "shim/gdi/Surface.h"

namespace shim::gdi {

// Writes the rectangle (clipped to the surface) as an 8-bit RGB PNG with no
// time or text chunks, so equal pixels give equal files. False when the
// rectangle is empty after clipping or the file cannot be written (no file is
// left behind then).
bool writePng(const Surface& surface, const RECT& rect, const std::filesystem::path& file);
// The same for a bitmap handle (FALSE with ERROR_INVALID_HANDLE for others).
bool writePng(HBITMAP bitmap, const RECT& rect, const std::filesystem::path& file);

// Reads a PNG of any colour type as a top-down 32-bit surface (alpha dropped,
// X 0); none for a missing, damaged or larger than 16384 x 16384 file.
std::optional<Surface> readPng(const std::filesystem::path& file);

}  // namespace shim::gdi
