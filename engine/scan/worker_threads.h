#pragma once

// Starting and joining the plain worker threads of one call.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace DP {

// The threads one call started; joined (in start order) on destruction at the latest.
class WorkerThreads {
public:
    WorkerThreads() = default;
    ~WorkerThreads() { JoinAll(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // False when the system refused the thread (nothing was started then).
    bool Start(std::function<void()> body);
    void JoinAll();
    std::size_t size() const { return threads_.size(); }

private:
    std::vector<std::thread> threads_;
};

// Runs body(i) for every i below `count`, `block` indices at a time, on the calling thread and up to
// `threads` - 1 more (fewer when the system refuses one). The first exception a body throws stops the
// others from taking more and is rethrown here once every thread is done.
void RunInBlocks(std::size_t count, int threads, std::size_t block,
                 const std::function<void(std::size_t)>& body);

// Threads of the sorts of a long file list.
constexpr int kSortThreads = 4;

// Sorts `items` by `less` as std::sort does, on up to `threads` threads for a long list: parts are sorted
// side by side, then merged in pairs, the pairs of one round side by side. A merge borrows a buffer of the
// shorter half only. With a strict total order the result equals std::sort's.
template <typename T, typename Less>
void SortOnThreads(std::vector<T>& items, int threads, Less less) {
    constexpr std::size_t kMinPart = std::size_t{1} << 15;
    std::size_t parts = 1;
    while (parts * 2 <= static_cast<std::size_t>(std::max(threads, 1)) &&
           items.size() / (parts * 2) >= kMinPart)
        parts *= 2;
    if (parts == 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    const auto at = [&items](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
    std::vector<std::size_t> bounds(parts + 1);
    for (std::size_t p = 0; p <= parts; ++p)
        bounds[p] = items.size() * p / parts;
    RunInBlocks(parts, static_cast<int>(parts), 1,
                [&](std::size_t p) { std::sort(at(bounds[p]), at(bounds[p + 1]), less); });
    for (std::size_t width = 1; width < parts; width *= 2) {
        const std::size_t pairs = parts / (width * 2);
        RunInBlocks(pairs, static_cast<int>(pairs), 1, [&](std::size_t pair) {
            std::inplace_merge(at(bounds[pair * width * 2]), at(bounds[pair * width * 2 + width]),
                               at(bounds[(pair + 1) * width * 2]), less);
        });
    }
}

namespace testing {
// Makes every thread start after the first `count` fail, as when the system refuses a thread;
// a negative count turns this off.
void FailWorkerStartsAfter(int count);
}  // namespace testing

}  // namespace DP
