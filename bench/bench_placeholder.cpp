/*
 * Times free_form_text on a one-element list of text, with DoNotOptimize keeping its result alive.
 */
#include <benchmark/benchmark.h>

#include "text/text_output.h"

static void BM_free_form(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(varandel::free_form_text({"programm cancled"}));
}
BENCHMARK(BM_free_form);
