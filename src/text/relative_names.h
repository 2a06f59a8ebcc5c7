// Relative names as a host gives them, resolved by their text alone, the same way for a
// folder and for an archive.
#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace zelfs {

// The name as the system is to see it, relative to the root: its empty and "." components
// dropped and each ".." taken with the component before it, by the text alone ('/'
// separates, and so does '\\' where the system takes it as a separator; the separators kept
// are the name's own). kOutsideRoot when a ".." climbs above the root. Where the system
// reserves them (Windows), kBadName for a component that names a device or holds a ':', and
// each component is as the system takes it, without the dots and spaces that end it.
Failure ResolveName(std::string_view name, std::string& resolved);

// Whether a component names one of Windows' devices in any folder: CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, CONIN$, CONOUT$, in any case, with any extension, with spaces before it.
bool IsWindowsDeviceName(std::string_view component);

} // namespace zelfs
