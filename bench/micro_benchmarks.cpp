// Micro-benchmarks of the hot paths of a conversion, on generated gazetteers
// of BENCH_FEATURES records.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_run.h"
#include "feature_ordering.h"
#include "gazetteer.h"
#include "make_gazetteer.h"
#include "source_gazetteer.h"
#include "target_gazetteer.h"

namespace {

using namespace gazconv;
using namespace gazconv::bench;

const std::string& realistic_source() {
    static const std::string source = make_realistic_gazetteer(BENCH_FEATURES, 1);
    return source;
}

const std::string& worst_case_source() {
    static const std::string source = make_worst_case_gazetteer(BENCH_FEATURES);
    return source;
}

// The realistic records with one size far beyond the others: too wide a
// spread for a rank per integer, so the sort ranks them densely.
const std::string& wide_sizes_source() {
    static const std::string source = [] {
        std::string text = make_realistic_gazetteer(BENCH_FEATURES, 1);
        text.replace(SIZE_COLUMN, 7, "9999999");
        return text;
    }();
    return source;
}

// The records of `source`, viewing a copy of its bytes that lives as long as
// the program.
RecordTable load(const std::string& source) {
    static std::deque<std::string> kept_sources;  // its elements never move
    kept_sources.push_back(source);
    RecordTable table;
    load_feature_records(kept_sources.back(), table);
    return table;
}

const RecordTable& realistic_table() {
    static const RecordTable table = load(realistic_source());
    return table;
}

void read_real_field_of_every_column(benchmark::State& state) {
    const auto& records = realistic_table().records;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string_view record = records[i];
        benchmark::DoNotOptimize(read_real_field(record, LATITUDE_COLUMN));
        benchmark::DoNotOptimize(read_real_field(record, LONGITUDE_COLUMN));
        benchmark::DoNotOptimize(read_real_field(record, SIZE_COLUMN));
        if (++i == records.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(read_real_field_of_every_column);

void read_plain_field_of_every_column(benchmark::State& state) {
    const auto& records = realistic_table().records;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string_view record = records[i];
        PlainNumber number;
        benchmark::DoNotOptimize(read_plain_field(record, LATITUDE_COLUMN, number));
        benchmark::DoNotOptimize(number);
        benchmark::DoNotOptimize(read_plain_field(record, LONGITUDE_COLUMN, number));
        benchmark::DoNotOptimize(number);
        benchmark::DoNotOptimize(read_plain_field(record, SIZE_COLUMN, number));
        benchmark::DoNotOptimize(number);
        if (++i == records.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(read_plain_field_of_every_column);

// The three numbers of a record in one pass (where the build has SSE2; else
// it declines at once).
void read_usual_record_numbers_of_every_record(benchmark::State& state) {
    const auto& records = realistic_table().records;
    std::size_t i = 0;
    for (auto _ : state) {
        RecordNumbers numbers;
        benchmark::DoNotOptimize(read_usual_record_numbers(records[i], numbers));
        benchmark::DoNotOptimize(numbers);
        if (++i == records.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(read_usual_record_numbers_of_every_record);

// The three numbers of each realistic record's line, written by `write` (a
// lambda, so that the call is taken in as the writer takes it in).
template <typename Write>
void write_line_numbers_of_realistic_records(benchmark::State& state, Write write) {
    const auto& records = realistic_table().records;
    std::vector<char> out(records.size() * 3 * LINE_NUMBER_CAPACITY);
    for (auto _ : state) {
        std::size_t used = 0;
        for (const std::string_view record : records) {
            used += write(record, LONGITUDE_COLUMN, LineNumber::longitude, out.data() + used);
            used += write(record, LATITUDE_COLUMN, LineNumber::latitude, out.data() + used);
            used += write(record, SIZE_COLUMN, LineNumber::crater_tag, out.data() + used);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 3 * static_cast<std::int64_t>(records.size()));
}

// As the writer writes them: shortcut, exact path behind it.
void write_line_numbers_realistic(benchmark::State& state) {
    write_line_numbers_of_realistic_records(state, [](auto... arguments) { return write_line_number(arguments...); });
}
BENCHMARK(write_line_numbers_realistic)->Unit(benchmark::kMicrosecond);

// The same through the exact path alone.
void write_line_numbers_exact_realistic(benchmark::State& state) {
    write_line_numbers_of_realistic_records(state,
                                            [](auto... arguments) { return write_line_number_from_double(arguments...); });
}
BENCHMARK(write_line_numbers_exact_realistic)->Unit(benchmark::kMicrosecond);

std::vector<double> realistic_coordinates() {
    std::vector<double> values;
    for (const std::string_view record : realistic_table().records) {
        values.push_back(convert_longitude(read_real_field(record, LONGITUDE_COLUMN)));
        values.push_back(read_real_field(record, LATITUDE_COLUMN));
    }
    return values;
}

void write_fixed_coordinate(benchmark::State& state) {
    const std::vector<double> values = realistic_coordinates();
    char text[FIXED_TEXT_CAPACITY];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(write_fixed(values[i], 2, text));
        benchmark::ClobberMemory();
        if (++i == values.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(write_fixed_coordinate);

void append_fixed_coordinate(benchmark::State& state) {
    const std::vector<double> values = realistic_coordinates();
    std::string out;
    out.reserve(values.size() * 8);
    std::size_t i = 0;
    for (auto _ : state) {
        append_fixed(out, values[i], 2, 6);
        if (++i == values.size()) {
            i = 0;
            out.clear();
        }
    }
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(append_fixed_coordinate);

// The writer alone, on the realistic records in sorted order, into a string
// that keeps its room from round to round.
void write_target_gazetteer_realistic(benchmark::State& state) {
    std::vector<std::string_view> records = realistic_table().records;
    sort_feature_records(records);
    std::string target;
    for (auto _ : state) {
        target.clear();
        write_target_gazetteer(records, string_sink(target));
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(write_target_gazetteer_realistic)->Unit(benchmark::kMicrosecond);

void compare_features_of_neighbours(benchmark::State& state) {
    const auto& records = realistic_table().records;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compare_features(records[i], records[i + 1]));
        if (++i == records.size() - 1) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(compare_features_of_neighbours);

// Each round sorts a fresh copy of the views in source order; the copy is timed too.
void sort_records_of(benchmark::State& state, const std::string& source) {
    const RecordTable table = load(source);
    std::vector<std::string_view> records;
    for (auto _ : state) {
        records = table.records;
        sort_feature_records(records);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.records.size()));
}

void sort_feature_records_realistic(benchmark::State& state) { sort_records_of(state, realistic_source()); }
BENCHMARK(sort_feature_records_realistic)->Unit(benchmark::kMicrosecond);

void sort_feature_records_worst_case(benchmark::State& state) { sort_records_of(state, worst_case_source()); }
BENCHMARK(sort_feature_records_worst_case)->Unit(benchmark::kMillisecond);

void sort_feature_records_wide_sizes(benchmark::State& state) { sort_records_of(state, wide_sizes_source()); }
BENCHMARK(sort_feature_records_wide_sizes)->Unit(benchmark::kMicrosecond);

void time_conversion_in_memory(benchmark::State& state, const std::string& source) {
    std::string target;
    for (auto _ : state) {
        target.clear();
        convert_in_memory(source, target);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}

void convert_in_memory_realistic(benchmark::State& state) { time_conversion_in_memory(state, realistic_source()); }
BENCHMARK(convert_in_memory_realistic)->Unit(benchmark::kMicrosecond);

void convert_in_memory_worst_case(benchmark::State& state) {
    time_conversion_in_memory(state, worst_case_source());
}
BENCHMARK(convert_in_memory_worst_case)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
