// The COM names the port list may hold: those the start-up scan tries.
#pragma once

inline constexpr unsigned kFirstPort = 1, kLastPort = 32;
