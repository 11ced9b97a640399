#include "core/json.h"

#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

// One array of small objects, like the tasks of a backup or the changes of a sync reply.
QByteArray arrayOfObjects(int n) {
    QByteArray text("[");
    for (int i = 0; i < n; ++i) {
        if (i)
            text += ',';
        text += "{\"id\":\"task-" + QByteArray::number(i) + "\",\"title\":\"Task " + QByteArray::number(i) +
                "\",\"priority\":" + QByteArray::number(i % 4 + 1) + ",\"done\":false}";
    }
    text += ']';
    return text;
}

// One object with many members, like a settings map.
QByteArray objectOfMembers(int n) {
    QByteArray text("{");
    for (int i = 0; i < n; ++i) {
        if (i)
            text += ',';
        text += "\"key." + QByteArray::number(i) + "\":\"value " + QByteArray::number(i) + "\"";
    }
    text += '}';
    return text;
}

void BM_ParseArrayOfObjects(benchmark::State& state) {
    const QByteArray text = arrayOfObjects(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJsonUtf8(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseArrayOfObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The library's own parser without a depth guard, for scale.
void BM_LibraryParseArrayOfObjects(benchmark::State& state) {
    const QByteArray text = arrayOfObjects(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text.constData(), text.constData() + text.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LibraryParseArrayOfObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParseObjectOfMembers(benchmark::State& state) {
    const QByteArray text = objectOfMembers(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJsonUtf8(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseObjectOfMembers)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
