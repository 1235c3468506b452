/*
 * Prefetches the next listing page on a helper thread. RequestAfter starts the fetch for a page's
 * cursor, and Next hands that answer over when asked for the same cursor.
 */
#include "cloud/cloud_page_ahead.h"

#include "cloud/cloud_http.h"

namespace DP {

// The helper calls fetch_ through the captured this, so destruction waits for it to finish.
CloudPageAhead::~CloudPageAhead() {
    if (ahead_.valid())
        ahead_.wait();
}

bool CloudPageAhead::Next(const std::string& cursor, DpCloudListResult* page, std::string* error) {
    if (ahead_.valid()) {
        Answer answer = ahead_.get();
        // get() consumes the future. An answer for a different cursor is dropped and the page is
        // fetched now.
        if (aheadCursor_ == cursor) {
            *page = std::move(answer.page);
            if (error)
                *error = std::move(answer.error);
            return answer.ok;
        }
    }
    return fetch_(cursor, page, error);
}

void CloudPageAhead::RequestAfter(const DpCloudListResult& page) {
    if (ahead_.valid())
        ahead_.wait();
    if (!page.has_more || page.cursor.empty()) {
        ahead_ = {};
        return;
    }
    aheadCursor_ = page.cursor;
    ahead_ = std::async(std::launch::async, [this, cursor = page.cursor, cancel = CloudThreadCancelFlag()] {
        SetCloudThreadCancelFlag(cancel);
        Answer answer;
        answer.ok = fetch_(cursor, &answer.page, &answer.error);
        SetCloudThreadCancelFlag(nullptr);
        return answer;
    });
}

}  // namespace DP
