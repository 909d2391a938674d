// What a Modbus RTU request says about itself before libmodbus sees it: how
// long it is, whether its check value holds, and which requests must get an
// exception instead of an answer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vdev {

inline constexpr std::size_t kMaxFrame = 256;  // the largest RTU frame
inline constexpr std::uint8_t kBroadcast = 0;

// The length of the whole request (address to check value) once `size`
// bytes of it tell; 0 while more are needed to tell; kUntilSilence for a
// function the device does not serve, whose frame only the line's silence
// ends.
inline constexpr std::size_t kUntilSilence = SIZE_MAX;
std::size_t RequestLength(const std::uint8_t* frame, std::size_t size);

// True when the last two bytes are the CRC-16/MODBUS of the rest.
bool CheckValueHolds(const std::uint8_t* frame, std::size_t size);

// Exception codes the device answers with itself.
inline constexpr std::uint8_t kIllegalFunction = 0x01;
inline constexpr std::uint8_t kIllegalValue = 0x03;

// For a whole request with a good check value: 0 when libmodbus may answer
// it, else the exception it must get (a function not served, a count out of
// range or not matching its byte count). Addresses are libmodbus's to check.
std::uint8_t RequestException(const std::uint8_t* frame, std::size_t size);

}  // namespace vdev
