/*
 * Tests two cloud-session helpers: building the text of an authentication stage failure, and
 * finding a stored account for a provider from a hint that may be an e-mail or an account id.
 */
#include "cloud/cloud_session.h"

#include <gtest/gtest.h>

namespace {

TEST(CloudSessionTest, StageFailureText) {
    // The stage and ": " are put before the detail unless the detail is empty, equals the stage or
    // already starts with "stage: "; a detail that only begins with the stage name, as
    // account_info_failedX does, still gets the prefix.
    const struct {
        std::string stage, detail, expected;
    } cases[] = {
        {"token_exchange_failed", "Token exchange failed", "token_exchange_failed: Token exchange failed"},
        {"token_exchange_failed", "token_exchange_failed: x", "token_exchange_failed: x"},
        {"token_exchange_failed", "token_exchange_failed", "token_exchange_failed"},
        {"token_exchange_failed", "", "token_exchange_failed"},
        {"account_info_failed", "account_info_failedX", "account_info_failed: account_info_failedX"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DP::BuildCloudAuthStageFailure(c.stage, c.detail), c.expected) << c.detail;
        std::string error = c.detail;
        // The in-place form rewrites the string to the same text the builder returns.
        DP::ApplyCloudAuthStageFailure(c.stage, &error);
        EXPECT_EQ(error, c.expected);
    }
    // A null error pointer is ignored.
    DP::ApplyCloudAuthStageFailure("x", nullptr);
}

TEST(CloudSessionTest, StoredAccountMatch) {
    auto account = [](std::string provider, std::string id, std::string email) {
        DP::CloudAccountRecord a;
        a.provider = std::move(provider);
        a.account_id = std::move(id);
        a.email = std::move(email);
        return a;
    };
    const std::vector<DP::CloudAccountRecord> accounts = {
        account("dropbox", "id-1", "Ann@Example.com"),  account("dropbox", "ann@example.com", ""),
        account("onedrive", "id-3", "bob@example.com"), account("dropbox", "id-4", ""),
        account("dropbox", "", "x@example.com"),
    };
    const struct {
        const char* hint;
        const char* provider;
        const char* expectedId;  // null: no match
    } cases[] = {
        {"ann@EXAMPLE.com", "dropbox", "id-1"},  // e-mail in any case, before an id that equals the hint
        {"id-4", "dropbox", "id-4"},
        {"ID-4", "dropbox", nullptr},  // ids match exactly
        {"bob@example.com", "dropbox", nullptr},
        {"bob@example.com", "Onedrive", nullptr},  // provider keys match exactly
        {"", "dropbox", ""},                       // an empty hint finds only an empty id
    };
    for (const auto& c : cases) {
        DP::CloudAccountRecord out;
        // Preset so a miss can be seen to leave the output record unwritten.
        out.account_id = "untouched";
        const bool found = DP::FindStoredCloudAccount(c.hint, c.provider, accounts, &out);
        EXPECT_EQ(found, c.expectedId != nullptr) << c.hint;
        EXPECT_EQ(out.account_id, c.expectedId ? c.expectedId : "untouched") << c.hint;
    }
}

}  // namespace
