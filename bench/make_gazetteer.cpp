// The generator of benchmark gazetteers: realistic ones, and the fixed
// sort's worst case.
#include "make_gazetteer.h"

#include <array>
#include <random>
#include <string_view>

#include "gazetteer.h"
#include "record_builder.h"
#include "source_gazetteer.h"

namespace gazconv::bench {

namespace {

struct TypeShare {
    std::string_view text;
    std::uint32_t per_mille;
    std::uint32_t smallest_size;  // hundredths
    std::uint32_t largest_size;
};

// Roughly the mix of a lunar gazetteer: nine features in ten are craters.
constexpr std::array<TypeShare, 26> TYPE_SHARES = {{
    {"Crater", 880, 100, 30000},      {"crater", 5, 100, 5000},        {"CRATER", 2, 100, 5000},
    {"Mons", 12, 500, 15000},         {"Montes", 6, 5000, 60000},      {"Rima", 25, 1000, 30000},
    {"Rimae", 10, 2000, 40000},       {"Dorsum", 10, 2000, 30000},     {"Dorsa", 5, 5000, 40000},
    {"Catena", 6, 2000, 50000},       {"Vallis", 4, 5000, 50000},      {"Mare", 5, 20000, 120000},
    {"Lacus", 5, 2000, 50000},        {"Sinus", 4, 5000, 40000},       {"Palus", 1, 10000, 30000},
    {"Oceanus", 1, 200000, 260000},   {"Promon", 2, 1000, 10000},      {"Rupes", 2, 2000, 50000},
    {"Fossa", 1, 1000, 20000},        {"Landing", 3, 0, 0},            {"LANDING SITE", 3, 0, 0},
    {"Impact", 1, 0, 100},            {"Ejecta", 1, 1000, 10000},      {"", 3, 0, 50000},
    {"Albedo", 2, 1000, 30000},       {"Planitia", 1, 10000, 50000},
}};

constexpr std::array<std::string_view, 24> SYLLABLES = {
    "al", "ar", "ber", "cas", "da", "el", "fra", "gal", "her", "is", "ke", "lan",
    "mo", "nor", "ot", "pla", "ri", "sa", "te", "ur", "ve", "wol", "xe", "zu"};

class Draw {
public:
    explicit Draw(std::uint32_t seed) : random_(seed) {}
    // Uniform in [low, high]; mt19937 and this arithmetic give the same numbers everywhere.
    std::uint32_t between(std::uint32_t low, std::uint32_t high) {
        return low + static_cast<std::uint32_t>(random_() % (std::uint64_t{high} - low + 1));
    }

private:
    std::mt19937 random_;
};

// `value` / 10^decimals with that many decimals, blanks in front up to `width`.
void append_decimal(std::string& out, std::int64_t value, int decimals, std::size_t width) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string text = std::to_string(magnitude);
    const std::size_t places = static_cast<std::size_t>(decimals);
    if (places > 0) {
        if (text.size() <= places) text.insert(0, places + 1 - text.size(), '0');
        text.insert(text.size() - places, 1, '.');
    }
    if (value < 0) text.insert(0, 1, '-');
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

std::string made_up_name(Draw& draw) {
    std::string name;
    const std::uint32_t syllables = draw.between(2, 4);
    for (std::uint32_t i = 0; i < syllables; ++i) name += SYLLABLES[draw.between(0, SYLLABLES.size() - 1)];
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// One source line with its fields at their columns, and CR LF.
void append_line(std::string& out, std::string_view name, std::string_view latitude, std::string_view longitude,
                 std::string_view size, std::string_view type) {
    out += testing::make_line(name, latitude, longitude, size, type);
    out += "\r\n";
}

std::string coordinate(Draw& draw, std::uint32_t limit_degrees) {
    std::string text;
    const std::int64_t thousandths =
        static_cast<std::int64_t>(draw.between(0, 2 * limit_degrees * 1000)) - std::int64_t{limit_degrees} * 1000;
    if (draw.between(0, 3) == 0) {
        append_decimal(text, thousandths / 10, 2, 8);
    } else {
        append_decimal(text, thousandths, 3, 8);
    }
    return text;
}

// A coordinate as the published lists print it: four decimals, right-aligned in `width`.
std::string published_coordinate(Draw& draw, std::uint32_t limit_degrees, std::size_t width) {
    std::string text;
    const std::int64_t units =
        static_cast<std::int64_t>(draw.between(0, 2 * limit_degrees * 10000)) - std::int64_t{limit_degrees} * 10000;
    append_decimal(text, units, 4, width);
    return text;
}

// One source line in the published layout: the name in its 36 columns and a
// blank, every number at the end of its field, the type text straight
// after the size, and CR LF.
void append_published_line(std::string& out, std::string_view name, std::string_view latitude,
                           std::string_view longitude, std::string_view size, std::string_view type) {
    std::string line(name.substr(0, NAME_WIDTH));
    line.resize(LATITUDE_COLUMN, ' ');
    line += latitude;
    line += longitude;
    line += size;
    line += type;
    out += line;
    out += "\r\n";
}

}  // namespace

std::string make_realistic_gazetteer(std::size_t count, std::uint32_t seed, Layout layout) {
    Draw draw(seed);
    std::string out;
    out.reserve(count * 80);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t pick = draw.between(0, 999);
        std::size_t type = 0;
        while (pick >= TYPE_SHARES[type].per_mille) pick -= TYPE_SHARES[type].per_mille, ++type;
        const TypeShare& share = TYPE_SHARES[type];

        std::string name;
        if (type == 0 || type == 1 || type == 2) {
            name = made_up_name(draw);
            if (draw.between(0, 2) != 0) {
                name += ' ';
                name += static_cast<char>('A' + draw.between(0, 25));
            }
        } else {
            name = std::string(share.text.empty() ? "Region" : share.text) + ' ' + made_up_name(draw);
        }

        // Most features are small: sizes spread over the lower tenth of the range twice as often.
        std::uint32_t largest = share.largest_size;
        if (draw.between(0, 2) != 0) largest = share.smallest_size + (largest - share.smallest_size) / 10;
        std::string size;
        if (layout == Layout::published) {
            append_decimal(size, draw.between(share.smallest_size, largest), 2, TYPE_COLUMN - SIZE_COLUMN);
            const std::string latitude = published_coordinate(draw, 90, LONGITUDE_COLUMN - LATITUDE_COLUMN);
            append_published_line(out, name, latitude, published_coordinate(draw, 180, SIZE_COLUMN - LONGITUDE_COLUMN),
                                  size, share.text);
            continue;
        }
        append_decimal(size, draw.between(share.smallest_size, largest), 2, 7);

        append_line(out, name, coordinate(draw, 90), coordinate(draw, 180), size, share.text);
    }
    return out;
}

std::string make_worst_case_gazetteer(std::size_t count) {
    const std::vector<std::size_t> value = adversary_values(count);
    const std::int64_t big = static_cast<std::int64_t>(count) + 10;  // every size above 9.9
    Draw draw(7);
    std::string out;
    out.reserve(count * 80);
    for (std::size_t i = 0; i < count; ++i) {
        std::string size;
        append_decimal(size, big - static_cast<std::int64_t>(value[i]), 0, 7);
        append_line(out, made_up_name(draw), coordinate(draw, 90), coordinate(draw, 180), size, "Crater");
    }
    return out;
}

std::uint64_t count_sort_comparisons(std::string source) {
    reference::RecordTable table;
    reference::load_records(source, table);
    std::uint64_t comparisons = 0;
    reference::sort_entries(table.records.data(), table.records.size(), [&](std::string_view a, std::string_view b) {
        ++comparisons;
        return reference::compare_features(a, b);
    });
    return comparisons;
}

}  // namespace gazconv::bench
