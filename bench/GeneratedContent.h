// Content that compresses like program files, for the benchmarks that decode
// or unpack payloads: text of installer-like words, fixed records with small
// counters (like tables in machine code), noise (like compressed resources)
// and zero runs, drawn from a seeded generator so that every run makes the
// same bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace bench {

inline std::vector<std::uint8_t> generateProgramContent(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"Install", "Feature", "Program", "Registry", "Value",
                                       "Folder",  "<File ",  "Name=\"", "Size=\"",  "\"/>\r\n"};
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    const std::uint32_t kind = random() % 8;
    const std::size_t length = 64 + random() % 1024;
    if (kind < 3) {  // text: `length` words
      for (std::size_t i = 0; i < length && bytes.size() < size; ++i) {
        const char* word = kWords[random() % std::size(kWords)];
        for (const char* p = word; *p != 0 && bytes.size() < size; ++p) bytes.push_back(*p);
        if (random() % 4 == 0) bytes.push_back(static_cast<std::uint8_t>('0' + random() % 10));
      }
    } else if (kind < 6) {  // fixed records with small counters
      for (std::size_t i = 0; i < length / 16 && bytes.size() + 16 <= size; ++i) {
        const std::uint32_t value = static_cast<std::uint32_t>(i * 4 + (random() % 4));
        const std::uint8_t record[16] = {0x2D,
                                         0xE9,
                                         0xF0,
                                         0x41,
                                         static_cast<std::uint8_t>(value),
                                         static_cast<std::uint8_t>(value >> 8),
                                         0,
                                         0,
                                         0x01,
                                         0x20,
                                         static_cast<std::uint8_t>(random() % 16),
                                         0xE3,
                                         0,
                                         0,
                                         0xA0,
                                         0xE1};
        bytes.insert(bytes.end(), record, record + 16);
      }
    } else if (kind == 6) {  // noise
      for (std::size_t i = 0; i < length / 4 && bytes.size() < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(random()));
    } else {  // zero runs
      bytes.insert(bytes.end(), std::min<std::size_t>(length, size - bytes.size()), 0);
    }
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace bench
