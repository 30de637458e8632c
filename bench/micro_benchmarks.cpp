// Micro-benchmarks of the functions that the program runs, stage by stage,
// and of its whole run over files in memory, on generated gazetteers of
// BENCH_FEATURES records.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_run.h"
#include "feature_ordering.h"
#include "gazetteer.h"
#include "line_numbers.h"
#include "make_gazetteer.h"
#include "piece_source.h"
#include "program_run.h"
#include "reference_gazetteer.h"
#include "rendered_records.h"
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

// The records of `source` (split and cleaned by the tests' exact road, not
// timed), viewing a copy of its bytes that lives as long as the program.
reference::RecordTable load(const std::string& source) {
    static std::deque<std::vector<char>> kept_sources;  // its elements never move
    kept_sources.emplace_back(source.begin(), source.end());
    reference::RecordTable table;
    reference::load_records(kept_sources.back(), table);
    return table;
}

const reference::RecordTable& realistic_table() {
    static const reference::RecordTable table = load(realistic_source());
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

// The feature line of each realistic record, as loading writes it.
void write_feature_line_realistic(benchmark::State& state) {
    const auto& records = realistic_table().records;
    std::vector<char> out(records.size() * FEATURE_LINE_CAPACITY);
    for (auto _ : state) {
        std::size_t used = 0;
        for (const std::string_view record : records) {
            FeatureLine line;
            used += write_feature_line(out.data() + used, record, true, false, line);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(write_feature_line_realistic)->Unit(benchmark::kMicrosecond);

// The exact path of the three numbers of each realistic record, which the
// program takes for the fields that neither fast tier decides.
void write_exact_numbers_realistic(benchmark::State& state) {
    const auto& records = realistic_table().records;
    std::vector<char> out(records.size() * 3 * LINE_NUMBER_CAPACITY);
    for (auto _ : state) {
        std::size_t used = 0;
        for (const std::string_view record : records) {
            used += write_exact_number(record, FeatureNumber::longitude, out.data() + used);
            used += write_exact_number(record, FeatureNumber::latitude, out.data() + used);
            used += write_exact_number(record, FeatureNumber::crater_tag, out.data() + used);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 3 * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(write_exact_numbers_realistic)->Unit(benchmark::kMicrosecond);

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

// The records of `source` as loading leaves them, read from memory.
RenderedRecords& loaded(const std::string& source) {
    static std::deque<RenderedRecords> kept;  // its elements never move
    RenderedRecords& records = kept.emplace_back();
    testing::PieceSource pieces{source, SOURCE_PIECE_SIZE};
    load_rendered_records(testing::piece_reader(pieces), records);
    return records;
}

// Loading alone: the source taken in pieces, each record rendered.
void load_rendered_records_realistic(benchmark::State& state) {
    RenderedRecords records;
    for (auto _ : state) {
        testing::PieceSource pieces{realistic_source(), SOURCE_PIECE_SIZE};
        load_rendered_records(testing::piece_reader(pieces), records);
        benchmark::DoNotOptimize(records.count());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(realistic_source().size()));
}
BENCHMARK(load_rendered_records_realistic)->Unit(benchmark::kMicrosecond);

void sort_rendered_records_of(benchmark::State& state, const std::string& source) {
    const RenderedRecords& records = loaded(source);
    std::vector<std::uint32_t> order(records.count());
    for (auto _ : state) {
        sort_rendered_records(records, order);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.count()));
}

void sort_rendered_records_realistic(benchmark::State& state) { sort_rendered_records_of(state, realistic_source()); }
BENCHMARK(sort_rendered_records_realistic)->Unit(benchmark::kMicrosecond);

void sort_rendered_records_worst_case(benchmark::State& state) { sort_rendered_records_of(state, worst_case_source()); }
BENCHMARK(sort_rendered_records_worst_case)->Unit(benchmark::kMillisecond);

void sort_rendered_records_wide_sizes(benchmark::State& state) { sort_rendered_records_of(state, wide_sizes_source()); }
BENCHMARK(sort_rendered_records_wide_sizes)->Unit(benchmark::kMicrosecond);

// The writer alone, on the realistic records in sorted order, into a string
// that keeps its room from round to round.
void write_rendered_gazetteer_realistic(benchmark::State& state) {
    const RenderedRecords& records = loaded(realistic_source());
    std::vector<std::uint32_t> order(records.count());
    sort_rendered_records(records, order);
    std::string target;
    for (auto _ : state) {
        target.clear();
        write_rendered_gazetteer(records, order, [&](const char* bytes, std::size_t size) {
            target.append(bytes, size);
            return true;
        });
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.count()));
}
BENCHMARK(write_rendered_gazetteer_realistic)->Unit(benchmark::kMicrosecond);

// The whole run, run_conversion, over files in memory.
void time_run_in_memory(benchmark::State& state, const std::string& source) {
    for (auto _ : state) benchmark::DoNotOptimize(testing::run_over(source));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}

void run_conversion_realistic(benchmark::State& state) { time_run_in_memory(state, realistic_source()); }
BENCHMARK(run_conversion_realistic)->Unit(benchmark::kMicrosecond);

void run_conversion_worst_case(benchmark::State& state) { time_run_in_memory(state, worst_case_source()); }
BENCHMARK(run_conversion_worst_case)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
