#pragma once

// One listing read page by page with the request of the next page under way while the caller handles
// the current one: a listing then costs about one round trip per page instead of a round trip plus the
// time spent on the entries.

#include <functional>
#include <future>
#include <string>

#include "cloud/cloud_provider.h"

namespace DP {

// One page request: the first page for an empty cursor, else the page the cursor continues to.
using CloudPageFetch =
    std::function<bool(const std::string& cursor, DpCloudListResult* page, std::string* error)>;

class CloudPageAhead {
public:
    explicit CloudPageAhead(CloudPageFetch fetch) : fetch_(std::move(fetch)) {}
    ~CloudPageAhead();
    CloudPageAhead(const CloudPageAhead&) = delete;
    CloudPageAhead& operator=(const CloudPageAhead&) = delete;

    // The page the cursor names: the answer of the request started ahead for it, else a request made now.
    bool Next(const std::string& cursor, DpCloudListResult* page, std::string* error);
    // Starts the request of the page after `page` on a helper thread when the listing has more. The
    // helper uses the caller's cloud cancel flag.
    void RequestAfter(const DpCloudListResult& page);

private:
    struct Answer {
        bool ok = false;
        DpCloudListResult page;
        std::string error;
    };

    CloudPageFetch fetch_;
    std::string aheadCursor_;
    std::future<Answer> ahead_;
};

}  // namespace DP
