/*
 * Wraps faiss inner-product indexes behind void pointers. IndexCreate builds an HNSW graph index
 * when hnswM is positive and an exact flat index otherwise. Both are handed out as faiss::Index
 * pointers, so every other function casts back to that base. Add and search pass the caller's
 * arrays straight to faiss, converting counts to faiss' label type. Range search copies faiss'
 * result arrays into the caller's vectors.
 */
#include <faiss/IndexFlat.h>
#include <faiss/IndexHNSW.h>
#include <memory>

#include <faiss/impl/AuxIndexStructures.h>

#include "imaging/imaging_functions.h"

// Inner-product vector indexes of faiss for the similar-image grouping. faiss' own exceptions pass
// through to the caller.

namespace DP::imaging {

using Labels = faiss::Index::idx_t;

void* IndexCreate(std::size_t dimension, int hnswM, int efSearch) {
    if (hnswM > 0) {
        auto index = std::make_unique<faiss::IndexHNSWFlat>(static_cast<int>(dimension), hnswM,
                                                           faiss::METRIC_INNER_PRODUCT);
        // efSearch is how many candidates the graph search keeps: larger values search more
        // thoroughly but more slowly.
        index->hnsw.efSearch = efSearch;
        // Converted to the base pointer before becoming void*, so casting back to faiss::Index* is
        // exact.
        return static_cast<faiss::Index*>(index.release());
    }
    return static_cast<faiss::Index*>(new faiss::IndexFlatIP(static_cast<Labels>(dimension)));
}

void IndexDestroy(void* index) {
    delete static_cast<faiss::Index*>(index);
}

void IndexAdd(void* index, std::int64_t n, const float* vectors) {
    static_cast<faiss::Index*>(index)->add(static_cast<Labels>(n), vectors);
}

void IndexSearch(void* index, std::int64_t n, const float* queries, std::int64_t k, float* distances,
                 std::int64_t* labels) {
    // The caller's label array is handed to faiss reinterpreted, which needs identical sizes.
    static_assert(sizeof(Labels) == sizeof(std::int64_t));
    // distances and labels each need room for n × k entries; with inner product, larger scores are
    // closer matches.
    static_cast<faiss::Index*>(index)->search(static_cast<Labels>(n), queries, static_cast<Labels>(k), distances,
                                              reinterpret_cast<Labels*>(labels));
}

void IndexRangeSearch(void* index, std::int64_t n, const float* queries, float radius,
                      std::vector<std::size_t>* lims, std::vector<std::int64_t>* labels,
                      std::vector<float>* distances) {
    // The result owns its arrays and frees them at scope exit, so everything is copied out below.
    faiss::RangeSearchResult result(static_cast<Labels>(n));
    static_cast<faiss::Index*>(index)->range_search(static_cast<Labels>(n), queries, radius, &result);
    // faiss writes n + 1 offsets. For n = 2 and lims {0, 3, 5}, query 0 owns hits 0 to 2 and query
    // 1 owns hits 3 and 4; the last offset is the total.
    lims->assign(result.lims, result.lims + n + 1);
    const std::size_t hits = lims->back();
    labels->assign(result.labels, result.labels + hits);
    distances->assign(result.distances, result.distances + hits);
}

}  // namespace DP::imaging
