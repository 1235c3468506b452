/*
 * Tests the database diagnostics module: connection ids and the handle-to-id registry, escaping
 * and capping of record values, the text layout of open, close, transaction, failure and
 * process-start records, redaction of secret bindings, and suppression of repeated failures within
 * a 60-second window. Many tests install a RecordCapture sink and read each record back as a
 * string. ManualClock replaces the suppression clock so window tests control time, and each clock
 * starts 1000 s past the previous one. Tests that record failures take fresh ids from NextId and
 * flush those connections at the end, so their suppression entries do not reach later tests.
 */
#include "core/db_diagnostics.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db_test_support.h"
#include "test_support.h"

namespace {

namespace Diag = DP::DbDiagnostics;
using dbtest::Contains;
using dbtest::RecordCapture;

// The suppression clock reports nanoseconds, so window steps are written as multiples of this.
constexpr int64_t kSecondNs = 1'000'000'000;

// True when `text` is valid UTF-8 (no split character at either end).
bool IsValidUtf8(const std::string& text) {
    // Walks one whole character per step, so a lead byte near the end whose continuation bytes are
    // missing is caught by the bounds check below.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the character length: 0xxxxxxx is 1 byte, 110xxxxx is 2,
        // 1110xxxx is 3 and 11110xxx is 4. For example, 0xE2 >> 4 is 0xE, giving 3. A continuation
        // byte (10xxxxxx) or any other pattern in lead position yields 0, which means invalid.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // Rejects both a bad lead byte and a character cut off at the end of the text.
        if (len == 0 || i + len > text.size())
            return false;
        // Each following byte of the character must have the form 10xxxxxx.
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// Drives the suppression window: every test starts far beyond the previous one's entries.
class ManualClock {
public:
    // The clock only moves when a test calls Advance, so elapsed times in the window tests are
    // exact.
    ManualClock() {
        // The counter is shared by every ManualClock. Each new clock starts 1000 s after the
        // previous clock's start, far past the 60 s window, so entries left by earlier tests read
        // as expired.
        static std::atomic<int64_t> epoch{0};
        now_ = epoch.fetch_add(1000 * kSecondNs) + 1000 * kSecondNs;
        // The lambda captures this, so the clock must stay alive while anything can still record.
        // The destructor unhooks it.
        Diag::SetSuppressionClock([this] { return now_.load(); });
    }
    ~ManualClock() { Diag::SetSuppressionClock(nullptr); }
    void Advance(int64_t ns) { now_ += ns; }

private:
    // Atomic because the suppression clock may be read from several threads at once, as in the
    // concurrency test.
    std::atomic<int64_t> now_{0};
};

// Builds a failure whose suppression key is made of connectionId, operation and rc. The role and
// sql are fixed.
Diag::FailureRecord Failure(uint64_t connectionId, const std::string& operation, int32_t rc) {
    Diag::FailureRecord f;
    f.connectionId = connectionId;
    f.role = "engine";
    f.operation = operation;
    f.rc = rc;
    f.sql = "INSERT INTO t VALUES(?);";
    return f;
}

// Two consecutive calls on one thread must give ids that differ by exactly one. Zero never appears
// as an id.
TEST(DbDiagnosticsIds, IdsAreUniqueAndIncreaseByOne) {
    const uint64_t a = Diag::NextId();
    const uint64_t b = Diag::NextId();
    EXPECT_GE(a, 1u);
    EXPECT_EQ(b, a + 1);
}

TEST(DbDiagnosticsRegistry, RegisterReplaceLookupAndUnregister) {
    RecordCapture records;
    // A made-up pointer value, not an opened connection. The registry only uses it as a lookup key
    // here.
    sqlite3* handle = reinterpret_cast<sqlite3*>(0x1234);
    // Registering a null handle is ignored, so both lookups below still return 0, the
    // no-connection id.
    Diag::RegisterConnection(nullptr, 7);
    EXPECT_EQ(Diag::ConnectionIdForHandle(nullptr), 0u);
    EXPECT_EQ(Diag::ConnectionIdForHandle(handle), 0u);
    Diag::RegisterConnection(handle, 7);
    // Registering the same handle again replaces the id (7 becomes 9) instead of adding a second
    // entry.
    Diag::RegisterConnection(handle, 9);
    EXPECT_EQ(Diag::ConnectionIdForHandle(handle), 9u);
    EXPECT_TRUE(Diag::UnregisterConnection(handle));
    // The second unregister finds nothing and returns false. That result is what the cleanup
    // record reports.
    const bool removedAgain = Diag::UnregisterConnection(handle);
    EXPECT_FALSE(removedAgain);
    Diag::RecordAssociationCleanup(9, removedAgain);
    ASSERT_EQ(records.Records().size(), 1u);
    EXPECT_EQ(records.Records()[0], "[SQLite] association_cleanup connection_id=9 association_removed=false");
}

TEST(DbDiagnosticsValues, CapKeepsShortValuesAndCutsLongOnesWithMarker) {
    // 2048 bytes is the cap including the marker. A value of exactly that size passes through
    // unchanged.
    const std::string exact(2048, 'a');
    EXPECT_EQ(Diag::TruncateRecordValue(exact), exact);

    const std::string over(2049, 'a');
    const std::string cut = Diag::TruncateRecordValue(over);
    EXPECT_LE(cut.size(), 2048u);
    EXPECT_TRUE(cut.ends_with("...[truncated original_bytes=2049]"));

    const std::string big(5000, 'b');
    const std::string bigCut = Diag::TruncateRecordValue(big);
    // The marker for 5000 is 34 bytes long, leaving 2048 - 34 = 2014 bytes of the value.
    EXPECT_EQ(bigCut, std::string(2014, 'b') + "...[truncated original_bytes=5000]");
}

TEST(DbDiagnosticsValues, CapNeverSplitsAUtf8Character) {
    // 2-, 3- and 4-byte characters at every offset relative to the cut.
    for (const std::string ch : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        // Leading ASCII bytes shift the multi-byte characters, so the cut point falls at each byte
        // position within a character.
        for (int lead = 0; lead < 4; ++lead) {
            std::string value(static_cast<std::size_t>(lead), 'x');
            while (value.size() < 3000)
                value += ch;
            const std::string cut = Diag::TruncateRecordValue(value);
            const std::string marker = "...[truncated original_bytes=" + std::to_string(value.size()) + "]";
            ASSERT_TRUE(cut.ends_with(marker));
            const std::string kept = cut.substr(0, cut.size() - marker.size());
            EXPECT_LE(cut.size(), 2048u);
            // The kept part may drop at most a partial character. Backing off by a whole character
            // or more counts as keeping too little.
            EXPECT_GT(kept.size() + ch.size(), 2048u - marker.size()) << "kept too little";
            EXPECT_TRUE(IsValidUtf8(kept)) << "lead=" << lead << " char bytes=" << ch.size();
            // The kept text must be an exact prefix of the input, with no bytes altered.
            EXPECT_EQ(value.compare(0, kept.size(), kept), 0);
        }
    }
}

TEST(DbDiagnosticsValues, ControlBytesAreEscapedSoNoValueBreaksTheLine) {
    struct Case {
        std::string value;
        std::string written;
    };
    // Backslashes and valid UTF-8 pass through. CR, LF and tab use letter escapes. Other control
    // bytes, including NUL and DEL, become \xHH with uppercase hex.
    const std::vector<Case> cases = {
        {"plain D:\\data\\local.db", "plain D:\\data\\local.db"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"bell\x07 del\x7F esc\x1B", "bell\\x07 del\\x7F esc\\x1B"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Diag::TruncateRecordValue(c.value), c.written);

    // Escapes count against the cap and are never cut in half.
    const std::string newlines(3000, '\n');
    // Each newline grows to 2 bytes. With the 34-byte marker, 2014 bytes remain, which is exactly
    // 1007 whole escapes.
    const std::string cut = Diag::TruncateRecordValue(newlines);
    const std::string marker = "...[truncated original_bytes=3000]";
    ASSERT_TRUE(cut.ends_with(marker));
    const std::string kept = cut.substr(0, cut.size() - marker.size());
    EXPECT_LE(cut.size(), 2048u);
    // An odd kept length would mean an escape was split after its backslash.
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(kept.find_first_not_of("\\n"), std::string::npos);
    // Checks pairs, because find_first_not_of alone would also accept a stray "n\\" order.
    for (std::size_t i = 0; i < kept.size(); i += 2)
        ASSERT_EQ(kept.compare(i, 2, "\\n"), 0);
}

TEST(DbDiagnosticsValues, AFileNameCannotForgeARecord) {
    RecordCapture records;
    Diag::ConnectionOpenRecord open;
    open.connectionId = 1;
    open.role = "engine";
    open.flags = 6;
    // The embedded newline would start a fake second record if it were written raw.
    open.dbPath = "/tmp/x.db\n[SQLite] open connection_id=99 role=engine";
    open.processId = 812;
    open.threadId = 17;
    open.busyTimeoutMs = 5000;
    Diag::RecordOpen(open);

    // A fresh id keeps this failure from being held back by another test's suppression entry.
    Diag::FailureRecord failure = Failure(Diag::NextId(), "op\r\nforged", 1);
    failure.sqliteMessage = "no such table\n";
    failure.bindings = {{"path\n", "/photos/a\rb.jpg"}};
    Diag::RecordFailure(failure);
    // No repeat was held back, so the flush adds no record. That is why exactly two records are
    // expected.
    Diag::FlushFailureSuppression(failure.connectionId);

    const auto all = records.Records();
    ASSERT_EQ(all.size(), 2u);
    for (const std::string& r : all) {
        EXPECT_EQ(r.find('\n'), std::string::npos) << r;
        EXPECT_EQ(r.find('\r'), std::string::npos) << r;
    }
    EXPECT_EQ(
        all[0],
        "[SQLite] open connection_id=1 role=engine flags=6 "
        "db_path=/tmp/x.db\\n[SQLite] open connection_id=99 role=engine pid=812 tid=17 busy_timeout=5000 ");
    EXPECT_TRUE(Contains(all[1], " operation=op\\r\\nforged "));
    // Binding keys are escaped as well as values, both inside the binding.<key>=<value> field.
    EXPECT_TRUE(Contains(all[1], " binding.path\\n=/photos/a\\rb.jpg "));
}

TEST(DbDiagnosticsRecords, CloseOutcomeNames) {
    // A nonzero rc counts as failed whatever the number of statements. With rc 0, any outstanding
    // statement makes the close deferred.
    EXPECT_EQ(Diag::CloseOutcomeName(5, 3), "close_v2_failed");
    EXPECT_EQ(Diag::CloseOutcomeName(0, 3), "close_v2_deferred_statements");
    EXPECT_EQ(Diag::CloseOutcomeName(0, 0), "close_v2_ok");
}

TEST(DbDiagnosticsRecords, OutstandingStatementsOfARealConnection) {
    dptest::TempDir dir;
    dbtest::Connection db(dir / "s.db");
    ASSERT_EQ(db.Exec("CREATE TABLE t(a);"), SQLITE_OK);
    // A null connection gives 0 statements and empty SQL instead of failing.
    EXPECT_EQ(Diag::CountOutstandingStatements(nullptr), 0u);
    EXPECT_EQ(Diag::CaptureOutstandingStatementSql(nullptr), "");
    EXPECT_EQ(Diag::CountOutstandingStatements(db.get()), 0u);

    std::vector<sqlite3_stmt*> statements;
    auto prepare = [&](int i) {
        sqlite3_stmt* s = nullptr;
        const std::string sql = "SELECT a, " + std::to_string(i) + " FROM t;";
        ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr), SQLITE_OK);
        statements.push_back(s);
    };
    prepare(1);
    prepare(2);
    EXPECT_EQ(Diag::CountOutstandingStatements(db.get()), 2u);
    const std::string two = Diag::CaptureOutstandingStatementSql(db.get());
    // The capture order of statements is not fixed, so either order is accepted.
    EXPECT_TRUE(two == "SELECT a, 2 FROM t; | SELECT a, 1 FROM t;" ||
                two == "SELECT a, 1 FROM t; | SELECT a, 2 FROM t;")
        << two;

    Diag::ConnectionCloseRecord close;
    close.connectionId = 4;
    close.role = "engine";
    close.outstandingStatements = 2;
    // rc 0 with 2 open statements selects the deferred outcome shown in the expected text.
    close.outcome = Diag::CloseOutcomeName(0, 2);
    close.statementSql = two;
    // Fields not set on the record appear with defaults: rc 0, extended rc 0 and autocommit true.
    EXPECT_EQ(Diag::FormatCloseRecord(close),
              "[SQLite] close connection_id=4 role=engine rc=0 pre_close_last_extended_rc=0 autocommit=true "
              "outstanding_statements=2 outcome=close_v2_deferred_statements statement_sql=" +
                  two + " ");
    close.statementSql.clear();
    // An empty statementSql drops the whole field, not just its value.
    EXPECT_FALSE(Contains(Diag::FormatCloseRecord(close), "statement_sql"));

    for (int i = 3; i <= 9; ++i)
        prepare(i);
    const std::string nine = Diag::CaptureOutstandingStatementSql(db.get());
    // Nine open statements exceed the capture limit. Only 8 are kept, and a summary with the total
    // and captured counts is appended.
    EXPECT_TRUE(nine.ends_with(" | ...[truncated statements total=9 captured=8]")) << nine;
    std::size_t separators = 0;
    for (std::size_t p = nine.find(" | "); p != std::string::npos; p = nine.find(" | ", p + 1))
        ++separators;
    // Seven separators join the 8 statements, and one more comes before the summary.
    EXPECT_EQ(separators, 8u);
    // Finalizing before the Connection is destroyed lets its close finish instead of deferring on
    // open statements.
    for (sqlite3_stmt* s : statements)
        sqlite3_finalize(s);
}

TEST(DbDiagnosticsRecords, TransactionRecordsShortAndFullForms) {
    RecordCapture records;
    Diag::TransactionRecord commit;
    commit.connectionId = 3;
    commit.transactionId = 4;
    commit.operation = "commit";
    commit.outcome = "commit";
    // 4999 ms is below the slow threshold, so this commit gets the short form, which has no sql or
    // rc fields.
    commit.durationMs = 4999;
    Diag::RecordTransaction(commit);
    // At 5000 ms the commit is slow and gets the full form, with default rc, message and thread
    // ids.
    commit.durationMs = 5000;
    commit.sql = "COMMIT;";
    Diag::RecordTransaction(commit);

    Diag::TransactionRecord rollback;
    rollback.connectionId = 3;
    rollback.transactionId = 5;
    rollback.operation = "rollback";
    rollback.outcome = "rollback";
    // A rollback of only 10 ms still gets the full form, so duration alone does not choose the
    // form.
    rollback.durationMs = 10;
    rollback.sql = "ROLLBACK;";
    rollback.startThreadId = 11;
    rollback.endThreadId = 12;
    Diag::RecordTransaction(rollback);

    const auto all = records.Records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0],
              "[SQLite] transaction connection_id=3 transaction_id=4 operation=commit outcome=commit "
              "duration_ms=4999 ");
    EXPECT_EQ(all[1],
              "[SQLite] transaction connection_id=3 transaction_id=4 operation=commit outcome=commit "
              "duration_ms=5000 autocommit=true sql=COMMIT; rc=0 extended_rc=0 sqlite_message= "
              "start_thread_id=0 end_thread_id=0 ");
    EXPECT_EQ(all[2],
              "[SQLite] transaction connection_id=3 transaction_id=5 operation=rollback outcome=rollback "
              "duration_ms=10 autocommit=true sql=ROLLBACK; rc=0 extended_rc=0 sqlite_message= "
              "start_thread_id=11 end_thread_id=12 ");

    EXPECT_FALSE(Diag::IsSlowTransaction(4999));
    EXPECT_TRUE(Diag::IsSlowTransaction(5000));
    Diag::TransactionRecord noSql = rollback;
    noSql.sql.clear();
    // An empty sql is left out of a transaction record, while a failure record keeps an empty sql=
    // field, as the next check shows.
    EXPECT_FALSE(Contains(Diag::FormatTransactionRecord(noSql), "sql="));
    Diag::FailureRecord failure = Failure(1, "begin", 5);
    failure.sql.clear();
    EXPECT_TRUE(Contains(Diag::FormatFailureRecord(failure), " sqlite_message= sql= "));
}

TEST(DbDiagnosticsRecords, SecretBindingsAreRedactedAndKeysKeptAsPassed) {
    struct Case {
        const char* name;
        bool redacted;
    };
    // Matching ignores case and the separator style. Keys such as account_id and root_path_utf8
    // that contain none of the listed words keep their values.
    const std::vector<Case> cases = {
        {"X-Auth-Token", true},  {"AUTHORIZATION", true},      {"cookie_value", true},
        {"Refresh-Token", true}, {"user_password_hint", true}, {"sentry_key", true},
        {"client_secret", true}, {"Credentials", true},        {"api-key", true},
        {"ApiKey", true},        {"code_verifier", true},      {"refresh", true},
        {"account_id", false},   {"root_path_utf8", false},    {"display_name", false},
    };
    for (const Case& c : cases) {
        Diag::FailureRecord failure = Failure(1, "bind", 1);
        failure.bindings = {{c.name, "VALUE-123"}};
        const std::string text = Diag::FormatFailureRecord(failure);
        const std::string expected =
            std::string(" binding.") + c.name + "=" + (c.redacted ? "<redacted>" : "VALUE-123") + " ";
        EXPECT_TRUE(Contains(text, expected)) << c.name << ": " << text;
        // The value must appear nowhere in the record, not just outside its own field.
        EXPECT_EQ(Contains(text, "VALUE-123"), !c.redacted) << c.name;
    }
}

TEST(DbDiagnosticsRecords, OversizedFailureRecordIsCutAt8192Bytes) {
    Diag::FailureRecord failure = Failure(1, "big", 1);
    // Six values of 1500 bytes plus two 3-byte characters give 1506 bytes each, over 9000 bytes in
    // total, well past the 8192-byte record cap.
    for (int i = 0; i < 6; ++i)
        failure.bindings.emplace_back("value" + std::to_string(i),
                                      std::string(1500, 'x') + "\xE2\x82\xAC\xE2\x82\xAC");
    const std::string text = Diag::FormatFailureRecord(failure);
    EXPECT_LE(text.size(), 8192u);
    EXPECT_TRUE(text.ends_with("...[record truncated]"));
    // The record-level cut, like the value cap, must not split a multi-byte character.
    EXPECT_TRUE(IsValidUtf8(text));

    Diag::FailureRecord small = Failure(1, "small", 1);
    EXPECT_TRUE(Diag::FormatFailureRecord(small).ends_with(" "));
    // A failure record starts with the process id and has no [SQLite] prefix. Unset fields use
    // defaults: transaction id 0, empty db_path and extended rc 0.
    EXPECT_TRUE(Diag::FormatFailureRecord(small).starts_with("process_id=" + std::to_string(::getpid()) +
                                                             " connection_id=1 transaction_id=0 role=engine "
                                                             "operation=small db_path= rc=1 extended_rc=0 "));
}

TEST(DbDiagnosticsSuppression, RepeatsWithinTheWindowAreHeldBackAndCounted) {
    RecordCapture records;
    ManualClock clock;
    const uint64_t conn = Diag::NextId();
    const uint64_t other = Diag::NextId();

    // The first failure for a key is written and opens a 60 s window. The two repeats at 1 s and 2
    // s are held back and counted.
    Diag::RecordFailure(Failure(conn, "begin", 5));
    clock.Advance(kSecondNs);
    Diag::RecordFailure(Failure(conn, "begin", 5));
    clock.Advance(kSecondNs);
    Diag::RecordFailure(Failure(conn, "begin", 5));
    EXPECT_EQ(records.Records().size(), 1u);

    // Another rc or another connection is a key of its own.
    Diag::RecordFailure(Failure(conn, "begin", 6));
    // A different rc or a different connection forms a new key, so each is written at once.
    Diag::RecordFailure(Failure(other, "begin", 5));
    EXPECT_EQ(records.Records().size(), 3u);

    // 61 s after the written one: a notice with the two held back, then the record.
    clock.Advance(59 * kSecondNs);
    records.Clear();
    // This comes 61 s after the written failure, so the window has passed. A notice with the
    // held-back count of 2 comes first, then the record itself.
    Diag::RecordFailure(Failure(conn, "begin", 5));
    const auto all = records.Records();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "[SQLite] failure suppression connection_id=" + std::to_string(conn) +
                          " operation=begin rc=5 suppressed=2");
    EXPECT_TRUE(Contains(all[1], "operation=begin ")) << all[1];

    // Clears the entries so they cannot produce notices in later tests.
    Diag::FlushFailureSuppression(conn);
    Diag::FlushFailureSuppression(other);
}

TEST(DbDiagnosticsSuppression, WindowBoundaryAndReadingsBeforeTheLastWrite) {
    RecordCapture records;
    ManualClock clock;
    const uint64_t conn = Diag::NextId();
    Diag::RecordFailure(Failure(conn, "step", 1));
    // The window treats a negative elapsed time as inside it, so a clock reading before the last
    // write cannot reopen the key.
    clock.Advance(-kSecondNs);  // a reading before the written one is inside the window
    Diag::RecordFailure(Failure(conn, "step", 1));
    clock.Advance(61 * kSecondNs - 1);  // 60 s minus 1 ns after the written one
    // Still inside the window, so this is the second repeat held back.
    Diag::RecordFailure(Failure(conn, "step", 1));
    EXPECT_EQ(records.Records().size(), 1u);
    clock.Advance(1);  // exactly 60 s
    // The window is half-open: at exactly 60 s the failure is written, after a notice for the 2
    // held back.
    Diag::RecordFailure(Failure(conn, "step", 1));
    const auto all = records.Records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[1].ends_with(" suppressed=2"));
    Diag::FlushFailureSuppression(conn);
}

TEST(DbDiagnosticsSuppression, CloseFlushesOnlyTheClosedConnection) {
    RecordCapture records;
    ManualClock clock;
    // Ids chosen so that one is a decimal prefix of the other.
    const uint64_t base = Diag::NextId() + 1000;
    const uint64_t conn = base;
    // The decimal text of conn is a prefix of longer's, so a flush that matched ids as text would
    // also flush longer.
    const uint64_t longer = base * 10 + 2;
    for (int i = 0; i < 3; ++i) {
        Diag::RecordFailure(Failure(conn, "exec", 1));
        Diag::RecordFailure(Failure(longer, "exec", 1));
    }
    records.Clear();
    // A flush notice carries only the connection id and count, without operation or rc.
    Diag::FlushFailureSuppression(conn);
    ASSERT_EQ(records.Records().size(), 1u);
    EXPECT_EQ(records.Records()[0],
              "[SQLite] failure suppression connection_id=" + std::to_string(conn) + " suppressed=2");

    records.Clear();
    // Flushing clears the held-back count, so a second flush writes nothing.
    Diag::FlushFailureSuppression(conn);  // nothing left
    EXPECT_TRUE(records.Records().empty());
    Diag::FlushFailureSuppression(longer);
    ASSERT_EQ(records.Records().size(), 1u);
    EXPECT_TRUE(records.Records()[0].ends_with(" suppressed=2"));
}

TEST(DbDiagnosticsSuppression, FullTableDropsNewKeysUntilIdleEntriesExpire) {
    RecordCapture records;
    ManualClock clock;
    const uint64_t conn = Diag::NextId();
    // 256 distinct keys, each written once, fill the suppression table.
    for (int i = 0; i < 256; ++i)
        Diag::RecordFailure(Failure(conn, "op" + std::to_string(i), 1));
    EXPECT_EQ(records.Records().size(), 256u);
    // With the table full, a new key is dropped entirely. Even its first occurrence is not
    // written.
    Diag::RecordFailure(Failure(conn, "one-more", 1));
    EXPECT_EQ(records.Records().size(), 256u);

    // An over-long key is never written.
    Diag::RecordFailure(Failure(conn, std::string(3000, 'k'), 1));
    EXPECT_EQ(records.Records().size(), 256u);

    // Idle entries without repeats are purged after the window.
    clock.Advance(60 * kSecondNs);
    Diag::RecordFailure(Failure(conn, "one-more", 1));
    EXPECT_EQ(records.Records().size(), 257u);
    Diag::FlushFailureSuppression(conn);
}

TEST(DbDiagnosticsDelivery, AThrowingSinkDropsTheRecordOnly) {
    // The exception must not escape the record call, or this test would fail. Only that record is
    // lost.
    Diag::SetRecordSink([](const std::string&) { throw std::runtime_error("sink"); });
    Diag::RecordAssociationCleanup(1, true);
    Diag::SetRecordSink(nullptr);
    RecordCapture records;
    // After a throwing sink, a new sink still receives records normally.
    Diag::RecordAssociationCleanup(1, true);
    EXPECT_EQ(records.Records().size(), 1u);
}

TEST(DbDiagnosticsDelivery, WithoutSinkRecordsGoToTheEngineLog) {
    dptest::TempDir dir;
    dbtest::LogCapture log(dir.path());
    // A fresh clock means this failure does not fall inside a window left by an earlier test.
    ManualClock clock;
    Diag::RecordAssociationCleanup(77, true);
    Diag::RecordFailure(Failure(Diag::NextId(), "CreateScanSession.prepare", 1));
    const auto lines = log.Lines();
    bool cleanup = false;
    bool failure = false;
    for (const std::string& line : lines) {
        // Without a sink, records go to the engine log. Association cleanup is written at info
        // level.
        cleanup |= Contains(line, "[info]") &&
                   Contains(line, "[SQLite] association_cleanup connection_id=77 association_removed=true");
        // Failures are written at error level, with the "SQLite failure: " prefix before the
        // record text.
        failure |= Contains(line, "[error]") && Contains(line, "SQLite failure: process_id=") &&
                   Contains(line, "operation=CreateScanSession.prepare");
    }
    EXPECT_TRUE(cleanup);
    EXPECT_TRUE(failure);
}

TEST(DbDiagnosticsConcurrency, ThreadsShareIdsRegistryAndSuppression) {
    RecordCapture records;
    ManualClock clock;
    constexpr int kThreads = 4;
    constexpr int kRepeats = 50;
    std::vector<uint64_t> connections(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread uses its own handle and id but shares the id counter, the registry and the
        // suppression table with the others.
        threads.emplace_back([&, t] {
            const uint64_t id = Diag::NextId();
            connections[static_cast<std::size_t>(t)] = id;
            auto* handle = reinterpret_cast<sqlite3*>(0x1000 + t);
            Diag::RegisterConnection(handle, id);
            for (int i = 0; i < kRepeats; ++i) {
                // Looks the id up through the registry on every call, so lookups overlap with the
                // other threads' registrations.
                Diag::RecordFailure(Failure(Diag::ConnectionIdForHandle(handle), "step", 5));
                (void)Diag::ProcessInstanceId();
            }
            // Each thread wrote one failure and held back 49 repeats, so the flush must report 49.
            Diag::FlushFailureSuppression(id);
            Diag::RecordAssociationCleanup(id, Diag::UnregisterConnection(handle));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const uint64_t id : connections) {
        // The surrounding spaces keep one id from matching inside a longer one.
        const std::string idText = "connection_id=" + std::to_string(id) + " ";
        int failures = 0;
        int flushes = 0;
        for (const std::string& r : records.Records()) {
            failures += r.starts_with("process_id=") && Contains(r, " " + idText);
            flushes += r == "[SQLite] failure suppression connection_id=" + std::to_string(id) +
                                " suppressed=" + std::to_string(kRepeats - 1);
        }
        EXPECT_EQ(failures, 1) << id;
        EXPECT_EQ(flushes, 1) << id;
    }
    // Every thread's unregister happened once, so there is one cleanup record per thread.
    EXPECT_EQ(records.RecordsStartingWith("[SQLite] association_cleanup").size(),
              static_cast<std::size_t>(kThreads));
}

TEST(DbDiagnosticsProcess, IdentityIsStableAndFromTheProcessStartTime) {
    const std::string& id = Diag::ProcessInstanceId();
    const std::string prefix = std::to_string(::getpid()) + "-";
    ASSERT_TRUE(id.starts_with(prefix)) << id;
    EXPECT_FALSE(Contains(id, "fallback"));
    // The same reference on every call shows the id is built once and kept for the process
    // lifetime.
    EXPECT_EQ(&id, &Diag::ProcessInstanceId());

    const int64_t start = Diag::ProcessStartTimeUnixMillis();
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    EXPECT_LE(start, now + 1000);
    // The start time must not lie in the future beyond a 1 s allowance and must be within the last
    // hour.
    EXPECT_GT(start, now - 3600 * 1000) << "test process started within the hour";
    // The id carries the creation time in 100 ns units since 1601.
    const uint64_t creation = std::stoull(id.substr(prefix.size()));
    // After subtracting the fixed offset, dividing 100 ns units by 10000 gives milliseconds, which
    // must equal the reported start time.
    EXPECT_EQ(static_cast<int64_t>((creation - 116444736000000000ULL) / 10000), start);

    Diag::ProcessStartDetails details{812, "812-1", "2026-01-02T03:04:05.678Z", "/opt/app/bin/app"};
    // The fields are written in the order pid, instance_id, start_time, exe, each followed by a
    // space.
    EXPECT_EQ(Diag::FormatProcessStart(details),
              "[Process] start pid=812 instance_id=812-1 start_time=2026-01-02T03:04:05.678Z "
              "exe=/opt/app/bin/app ");
}

}  // namespace
