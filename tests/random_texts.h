// Random digit texts for the differential tests, weighted toward the
// decimals where a rounding breaks.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace gazconv::testing {

// A random number below `limit`, as a size on every platform.
inline std::size_t below(std::mt19937_64& random, std::size_t limit) {
    return static_cast<std::size_t>(random() % limit);
}

inline std::string random_digits(std::mt19937_64& random, std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + below(random, 10));
    return digits;
}

// Decimals that end at or next to a halfway point of one or two shown
// decimals: ...5, ...50000, ...49999, ...50001.
inline std::string halfway_decimals(std::mt19937_64& random) {
    std::string decimals = random_digits(random, 1 + below(random, 2));
    switch (below(random, 4)) {
        case 0: decimals += '5'; break;
        case 1: decimals.append(1, '5').append(below(random, 7), '0'); break;
        case 2: decimals.append(1, '4').append(1 + below(random, 7), '9'); break;
        default: decimals.append(1, '5').append(below(random, 6), '0').append(1, '1'); break;
    }
    return decimals;
}

}  // namespace gazconv::testing
