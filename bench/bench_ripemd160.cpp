/*
 * Measures RIPEMD-160 throughput on buffers from 64 bytes to 1 MiB, running init, update and final
 * on a fresh context in each iteration and keeping the digest alive.
 */
#include "util/ripemd160.h"

#include <benchmark/benchmark.h>
#include <vector>

static void BM_Ripemd160(benchmark::State &state)
{
    std::vector<unsigned char> data((size_t)state.range(0), 0x5a);
    for (auto _ : state) {
        Ripemd160Ctx ctx;
        ripemd160_init(&ctx);
        ripemd160_update(&ctx, data.data(), data.size());
        ripemd160_final(&ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_Ripemd160)->Arg(64)->Arg(4096)->Arg(1 << 20);
