/*
 * Exercises CloudPageAhead, which wraps a page-fetch callback. Next(cursor) hands back the page
 * for a cursor, and RequestAfter(page) starts fetching that page's cursor ahead, so the following
 * Next can take the answer already under way. A failed ahead request is returned by Next as that
 * cursor's answer, while an ahead answer for a different cursor is dropped and the asked cursor is
 * fetched then. The callback sees the caller's cloud cancel flag, and a request under way still
 * reaches the server when the helper is destroyed. Each test records every cursor the callback
 * receives and checks that exact sequence.
 */
#include "cloud/cloud_page_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/cloud_http.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

using DP::CloudPageAhead;
using DP::DpCloudListResult;

// Pages "", "c1", "c2" of one entry each; the last has no more.
bool ThreePages(const std::string& cursor, DpCloudListResult* page, std::string*) {
    // Cursor "" stands for page 0 and "cN" for page N, read from the single digit after 'c'; "c2"
    // gives at = 2.
    const int at = cursor.empty() ? 0 : cursor[1] - '0';
    page->entries = {"{\"n\":" + std::to_string(at) + "}"};
    // Pages 0 and 1 report more, with cursors "c1" and "c2"; page 2 ends the listing with an empty
    // cursor.
    page->has_more = at < 2;
    page->cursor = page->has_more ? "c" + std::to_string(at + 1) : std::string();
    return true;
}

TEST(CloudPageAheadTest, NextPageIsRequestedWhileTheCurrentOneIsHandled) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> requested;
    std::atomic<int> wrongThreadFlag{0};
    std::atomic<bool> cancel{false};
    // The flag is installed on this thread; the fetch lambda counts every call, ahead requests
    // included, that sees a different flag.
    DP::SetCloudThreadCancelFlag(&cancel);
    {
        CloudPageAhead pages([&](const std::string& cursor, DpCloudListResult* page, std::string* error) {
            if (DP::CloudThreadCancelFlag() != &cancel)
                ++wrongThreadFlag;
            {
                std::lock_guard lock(mutex);
                requested.push_back(cursor);
            }
            changed.notify_all();
            return ThreePages(cursor, page, error);
        });
        std::string cursor;
        std::vector<std::string> seen;
        for (;;) {
            DpCloudListResult page;
            std::string error;
            // After the first page, Next must take its answer from the request RequestAfter
            // already started, since requested ends up holding each cursor once.
            ASSERT_TRUE(pages.Next(cursor, &page, &error)) << error;
            // Also called on the last page, where has_more is false, and there it must request
            // nothing.
            pages.RequestAfter(page);
            const std::size_t handled = seen.size();
            seen.push_back(page.entries.at(0));
            if (!page.has_more)
                break;
            // The request of the next page starts before this page is done with.
            std::unique_lock lock(mutex);
            // handled + 1 is the number of requests made up to this page; one more means the next
            // cursor was asked for while this page was still being handled. For page 0, handled is
            // 0, so "" and "c1" must both be recorded.
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5),
                                         [&] { return requested.size() > handled + 1; }))
                << "no request ahead of page " << handled;
            cursor = page.cursor;
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"{\"n\":0}", "{\"n\":1}", "{\"n\":2}"}));
    }
    // Cleared only after the helper's scope has ended, so the flag outlives every fetch the helper
    // made.
    DP::SetCloudThreadCancelFlag(nullptr);
    // Read without the mutex because the helper has been destroyed and its ahead request has
    // ended.
    EXPECT_EQ(requested, (std::vector<std::string>{"", "c1", "c2"}));  // nothing after the last page
    EXPECT_EQ(wrongThreadFlag, 0);
}

TEST(CloudPageAheadTest, FailureAndOtherCursorAnswerAsARequestMadeThen) {
    std::vector<std::string> requested;
    std::mutex mutex;
    CloudPageAhead pages([&](const std::string& cursor, DpCloudListResult* page, std::string* error) {
        {
            std::lock_guard lock(mutex);
            requested.push_back(cursor);
        }
        if (cursor == "c1") {
            *error = "Dropbox list_folder failed http_status=409";
            return false;
        }
        return ThreePages(cursor, page, error);
    });
    DpCloudListResult page;
    std::string error;
    ASSERT_TRUE(pages.Next("", &page, &error));
    pages.RequestAfter(page);  // asks for "c1", which fails
    DpCloudListResult failed;
    // The failure of the ahead request is what Next hands back for the same cursor, with the
    // callback's own error text.
    EXPECT_FALSE(pages.Next("c1", &failed, &error));
    EXPECT_EQ(error, "Dropbox list_folder failed http_status=409");

    // An answer requested ahead for another cursor is dropped; the asked page is requested then.
    pages.RequestAfter(page);
    DpCloudListResult other;
    ASSERT_TRUE(pages.Next("c2", &other, &error));
    EXPECT_EQ(other.entries, std::vector<std::string>{"{\"n\":2}"});
    // The second "c1" is the ahead request that was dropped; "c2" was fetched on its own.
    EXPECT_EQ(requested, (std::vector<std::string>{"", "c1", "c1", "c2"}));
}

TEST(CloudPageAheadTest, ListsAFakeDropboxFolderAndStopsEarlyWithoutLosingTheRequestUnderWay) {
    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope(server);
    // 250 files at 100 per page give pages of 100, 100 and 50: one list_folder call and two
    // list_folder_continue calls.
    server.SetPageSize(100);
    std::vector<std::string> names;
    for (int i = 0; i < 250; ++i) {
        names.push_back("f" + std::to_string(i) + ".jpg");
        server.Scenario().AddFile("root", names.back(), "bytes" + std::to_string(i));
    }
    auto dropbox = DP::CreateCloudProvider("dropbox", false, nullptr);
    // An empty cursor starts a listing of the root; any other cursor continues it.
    const auto fetch = [&](const std::string& cursor, DpCloudListResult* page, std::string* error) {
        return cursor.empty() ? dropbox->ListFolder(dptest::kFakeAccessToken, "/", page, error)
                              : dropbox->ListFolderContinue(dptest::kFakeAccessToken, cursor, page, error);
    };
    {
        CloudPageAhead pages(fetch);
        std::vector<std::string> listed;
        std::string cursor;
        for (;;) {
            DpCloudListResult page;
            std::string error;
            ASSERT_TRUE(pages.Next(cursor, &page, &error)) << error;
            pages.RequestAfter(page);
            for (const auto& entry : page.entries)
                listed.push_back(dropbox->ParseEntry("dropbox", "a", "root", 1, 0, "/", "", entry).file_name);
            if (!page.has_more)
                break;
            cursor = page.cursor;
        }
        EXPECT_EQ(listed, names);
    }
    EXPECT_EQ(server.Http().CountRequests("dropbox.list_folder"), 1u);
    EXPECT_EQ(server.Http().CountRequests("dropbox.list_folder_continue"), 2u);

    // The caller leaves after the first page: the request started ahead ends before the helper goes.
    server.Http().ClearLog();
    // The added latency keeps the ahead continue request in flight when the helper's scope ends.
    server.SetLatencyMs(50);
    {
        CloudPageAhead pages(fetch);
        DpCloudListResult page;
        std::string error;
        ASSERT_TRUE(pages.Next("", &page, &error)) << error;
        pages.RequestAfter(page);
    }
    // The continue request started ahead still reached the server once, so destruction did not
    // drop it.
    EXPECT_EQ(server.Http().CountRequests("dropbox.list_folder_continue"), 1u);
}

}  // namespace
