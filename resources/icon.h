// The program's icon, an .ico file built into the binary.
#pragma once

#include <cstdint>
#include <span>

std::span<const std::uint8_t> ApplicationIcon();
