#pragma once

// The thumbnail inputs of a cloud similar run: the stored images of the scanned roots, each described by
// the thumbnail file it has in the cache; the feature cache decides which still need an embedding, only
// those (and the files sharing their content hash) go through the thumbnail pipeline, every thumbnail
// that becomes ready is streamed to the flow, and the thumbnail states are written back.

#include <string>

#include "cloudscan/cloud_similar_flow.h"

namespace DP {

// True when the stage completed (also without images); false with "canceled" after a cancel in the
// pipeline (states not written) or when the candidates or states cannot be read or written.
bool PrepareCloudSimilarInputs(const CloudSimilarInputsRequest& request, CloudSimilarInputs* inputs,
                               std::string* error);

}  // namespace DP
