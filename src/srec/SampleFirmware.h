#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessaron {

// The firmware file sizes the load accepts: its per-cent step (length / 100 + 110) must lie
// from 500 to 13000.
constexpr std::int64_t kFirmwareMinBytes = 39000;
constexpr std::int64_t kFirmwareMaxBytes = 1289099;

// A sample that loads in a few seconds over the network, well inside the accepted sizes.
constexpr std::int64_t kSampleDefaultBytes = 40000;
// The data of the largest sample still ends below the serial-number area at 0FFFD0.
constexpr std::int64_t kSampleMaxBytes = 2500000;
// An S0 header, one S2 record with one data byte, and the S8 end record.
std::int64_t sampleMinBytes();

// A sound firmware file of exactly `size` bytes: an S0 header, S2 data records of 32 bytes
// from address 000000 (the last one or two shorter, to meet the size), and an S8 end record;
// CR LF line ends. Every S-record line with CR LF is an even number of bytes long, so an odd
// size ends its last line with a CR alone, which the transfer reads as a line end just the
// same. The data is a fixed pseudo-random pattern chosen by `seed`. Sizes outside
// sampleMinBytes()..kSampleMaxBytes give nothing, with the reason in *why.
std::optional<QByteArray> makeSampleFirmware(std::int64_t size = kSampleDefaultBytes,
                                             QString* why = nullptr, std::uint32_t seed = 1);

}  // namespace tessaron
