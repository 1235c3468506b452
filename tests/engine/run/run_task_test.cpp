/*
 * Runs the engine end to end on real temporary trees and checks its result record, progress
 * notifications, console output, HTML report and the SQLite rows it saves. RunTaskTest fills one
 * DeruravadRunOptions record from string members and runs it through the public entry points, or
 * through RunEngineTask with replaced flows to force failures. Every notification goes through
 * TaskRecorder, whose optional hook lets a test act at a chosen moment, for example to cancel
 * during hashing or to start a second run while the first one holds the run lock. Saved groups are
 * read back by the read-only Database helper and compared with TaskReferenceGroups, which groups
 * files by their full contents. The tests cover statuses, messages and session states for success,
 * cancellation, exceptions, flow, save and report failures, invalid options and serialised
 * parallel runs.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/database_manager.h"
#include "core/dp_log_manager.h"
#include "deruravad/run_interface.h"
#include "run/run_logs.h"
#include "run/run_option_conversion.h"
#include "run/run_task.h"
#include "run/scan_source.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// One copied notification; the message pointer is turned into a string so it stays valid after the
// callback returns.
struct Event {
    std::string phase;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    int percent = 0;
    double exact = 0;
    std::string message;
};

// Records every notification; an optional hook runs inside the callback.
struct TaskRecorder {
    std::mutex mutex;
    std::vector<Event> events;
    std::function<void(const DP::DeruravadProgressInfo&)> hook;

    // Matches the engine's callback signature, with user being the TaskRecorder passed alongside
    // it. The hook runs after the lock is released, so a hook that blocks (as in the cancel test)
    // never holds the recorder's mutex.
    static void Callback(const DP::DeruravadProgressInfo* info, void* user) {
        auto* self = static_cast<TaskRecorder*>(user);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->events.push_back({info->phase, info->done, info->total, info->percent, info->percent_exact,
                                    info->message ? info->message : ""});
        }
        if (self->hook)
            self->hook(*info);
    }

    // Returns a copy taken under the lock, so the caller can iterate it while more notifications
    // arrive.
    std::vector<Event> Snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

using GroupSet = std::set<std::set<std::string>>;

// The files of the tree grouped by byte comparison: every content held by two or more files.
GroupSet TaskReferenceGroups(const fs::path& root) {
    // Keys are whole file contents, so every file is read into memory; this suits only the small
    // test trees.
    std::map<std::string, std::set<std::string>> byContent;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            byContent[dptest::ReadFile(entry.path())].insert(entry.path().string());
    }
    GroupSet groups;
    for (auto& [content, paths] : byContent) {
        // Content held by a single file is not a duplicate and is left out.
        if (paths.size() >= 2)
            groups.insert(paths);
    }
    return groups;
}

// A read-only connection to the result database; opening throws if the file cannot be opened, and
// the connection is closed when the object is destroyed.
class Database {
public:
    explicit Database(const fs::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string());
    }
    ~Database() { sqlite3_close(db_); }

    // A prepare failure throws with SQLite's message. The parameter is bound to the first
    // placeholder only when it is zero or more, so -1 means the statement has no placeholder. NULL
    // columns come back as empty strings.
    std::vector<std::vector<std::string>> Rows(const std::string& sql, std::int64_t parameter = -1) {
        sqlite3_stmt* statement = nullptr;
        std::vector<std::vector<std::string>> rows;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        if (parameter >= 0)
            sqlite3_bind_int64(statement, 1, parameter);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = sqlite3_column_text(statement, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return rows;
    }

    std::vector<std::vector<std::string>> Sessions() {
        return Rows("SELECT session_id, status, mode FROM scan_sessions ORDER BY session_id;");
    }

    // Collects the paths of each group id of one session; since the result is a set of path sets,
    // group ids and item order do not affect the comparison with TaskReferenceGroups.
    GroupSet Groups(std::int64_t sessionId) {
        std::map<std::string, std::set<std::string>> byGroup;
        for (const auto& row : Rows("SELECT i.group_id, f.path FROM result_group_items i JOIN files f ON "
                                    "f.id = i.entity_file_id WHERE i.session_id = ? ORDER BY i.group_id, "
                                    "i.item_index;",
                                    sessionId))
            byGroup[row[0]].insert(row[1]);
        GroupSet groups;
        for (auto& [id, paths] : byGroup)
            groups.insert(paths);
        return groups;
    }

private:
    sqlite3* db_ = nullptr;
};

class RunTaskTest : public ::testing::Test {
protected:
    // The option record stores only const char pointers, so each string it points to is a fixture
    // member that lives as long as options_. Two hash threads are requested.
    void SetUp() override {
        root_ = dir_ / "root";
        dbPath_ = (dir_ / "result.db").string();
        reportPath_ = (dir_ / "report.html").string();
        logDir_ = (dir_ / "logdir").string();
        rootText_ = root_.string();
        DP::DeruravadInitRunOptions(&options_);
        options_.mode = "duplicate";
        options_.root = rootText_.c_str();
        options_.db_path = dbPath_.c_str();
        options_.report_path = reportPath_.c_str();
        options_.log_dir = logDir_.c_str();
        options_.hash_threads = 2;
    }

    // True when a log file under the log folder holds the text (the shared logger is flushed first).
    bool LogsMention(const std::string& text) const {
        // The shared logger may not exist yet, in which case there is nothing to flush.
        if (auto* log = DP::DPLogManager::logger())
            log->flush();
        std::error_code ec;
        // The error code keeps a missing log folder from throwing; the loop then simply finds no
        // file.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(logDir_, ec))
            if (entry.is_regular_file() && dptest::ReadFile(entry.path()).find(text) != std::string::npos)
                return true;
        return false;
    }

    // Duplicates of several sizes, large files that differ only in the middle, unique files.
    void WriteMixedTree() {
        // The three copies of this content form one group of 3 files of 3000 bytes each.
        const std::string small = dptest::RandomBytes(3000, 1);
        dptest::WriteFile(root_ / "a/small.bin", small);
        dptest::WriteFile(root_ / "b/small copy.bin", small);
        dptest::WriteFile(root_ / "c/deep/small.bin", small);
        const std::string big = dptest::RandomBytes(300 * 1024, 2);
        std::string bigChanged = big;
        // Flipping one byte in the middle of 300 KB gives a file of the same size that differs
        // only inside; the test expects it to stay out of the "big" group.
        bigChanged[150 * 1024] ^= 0x5A;
        dptest::WriteFile(root_ / "a/big.dat", big);
        dptest::WriteFile(root_ / "b/big.dat", big);
        dptest::WriteFile(root_ / "c/big-changed.dat", bigChanged);
        const std::string text = "same text body\n";
        dptest::WriteFile(root_ / "notes.txt", text);
        dptest::WriteFile(root_ / "c/notes.txt", text);
        // Together with the 8 files above this gives 14 files and 3 groups (3 + 2 + 2 = 7 matched
        // files), the numbers the tests expect.
        for (int i = 0; i < 6; ++i)
            dptest::WriteFile(root_ / ("unique" + std::to_string(i) + ".bin"),
                              dptest::RandomBytes(3000, 100 + i));
    }

    std::int32_t Run(DP::DeruravadContext* context = nullptr) {
        // A null context is passed through as is; the public tests use it as the context-free
        // case.
        return DP::DeruravadRunWithContext(context, &options_, &result_, &TaskRecorder::Callback, &recorder_);
    }
    // A run whose similar or cloud flow is replaced.
    std::int32_t RunWith(DP::RunFlowFunction similar, DP::RunFlowFunction cloud = nullptr) {
        // The similar flow is replaced only when one is given, but the cloud flow is always set,
        // to null when none is passed.
        DP::RunFlows flows = DP::DefaultRunFlows();
        if (similar)
            flows.similar = similar;
        flows.cloudScan = cloud;
        return DP::RunEngineTask(nullptr, &options_, &result_, &TaskRecorder::Callback, &recorder_, flows);
    }

    dptest::TempDir dir_;
    fs::path root_;
    std::string dbPath_, reportPath_, logDir_, rootText_;
    DP::DeruravadRunOptions options_{};
    DP::DeruravadRunResult result_{};
    TaskRecorder recorder_;
};

bool IsSummary(const std::string& phase) {
    // The length check keeps a phase named exactly "_summary" from counting as a summary.
    return phase.size() > 8 && phase.ends_with("_summary");
}

TEST_F(RunTaskTest, DuplicateScanEndToEnd) {
    WriteMixedTree();
    const GroupSet reference = TaskReferenceGroups(root_);
    // Small, big and notes give exactly 3 reference groups, a precondition for the expectations
    // that follow.
    ASSERT_EQ(reference.size(), 3u);

    DP::DeruravadContext* context = DP::DeruravadCreateContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Run(context), 0) << result_.message;
    DP::DeruravadDestroyContext(context);

    EXPECT_EQ(result_.status, 0);
    EXPECT_STREQ(result_.message, "");
    EXPECT_GT(result_.session_id, 0);
    // 14 scanned files, of which the 7 in groups are counted as processed.
    EXPECT_EQ(result_.scanned_files, 14);
    EXPECT_EQ(result_.result_groups, 3);
    EXPECT_EQ(result_.processed_files, 7);
    EXPECT_GT(result_.scan_tick, 0);
    EXPECT_EQ(fs::path(result_.report_path), fs::absolute(reportPath_));
    EXPECT_TRUE(fs::is_regular_file(reportPath_));
    const std::string page = dptest::ReadFile(reportPath_);
    EXPECT_NE(page.find("Group #3 ("), std::string::npos);
    EXPECT_TRUE(page.ends_with("</body></html>"));
    EXPECT_NE(std::string(result_.run_log_path).find("engine_run_"), std::string::npos);

    // Phases arrive in run order and the overall percentage never goes back.
    const std::vector<Event> events = recorder_.Snapshot();
    std::vector<std::string> order;
    int last = -1;
    for (const Event& event : events) {
        if (IsSummary(event.phase))
            continue;
        if (order.empty() || order.back() != event.phase)
            order.push_back(event.phase);
        // Notifications with a negative percent are excluded from the ordering check and do not
        // raise the running maximum.
        if (event.percent < 0)
            continue;
        EXPECT_GE(event.percent, last)
            << event.phase << " " << event.message << " " << event.done << "/" << event.total;
        last = std::max(last, event.percent);
    }
    // Returns order.size() for a phase that never arrived, which the ASSERT_LT below turns into a
    // failure that names that phase.
    auto position = [&order](const std::string& phase) {
        return std::find(order.begin(), order.end(), phase) - order.begin();
    };
    const std::vector<std::string> expected = {"scan",       "hash",   "save_files", "save_groups",
                                               "save_items", "report", "completed"};
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
        ASSERT_LT(position(expected[i]), static_cast<long>(order.size())) << expected[i];
        EXPECT_LT(position(expected[i]), position(expected[i + 1])) << expected[i];
    }
    EXPECT_EQ(events.back().percent, 100);
    const bool sawResultSummary =
        std::any_of(events.begin(), events.end(), [](const Event& e) { return e.phase == "result_summary"; });
    EXPECT_TRUE(sawResultSummary);

    Database db(dbPath_);
    const auto sessions = db.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0][0], std::to_string(result_.session_id));
    EXPECT_EQ(sessions[0][1], "completed");
    // The saved groups must match the byte-by-byte reference exactly, with no group missing or
    // extra.
    EXPECT_EQ(db.Groups(result_.session_id), reference);

    // A second run of the same roots replaces the older session.
    recorder_.events.clear();
    ASSERT_EQ(Run(), 0) << result_.message;
    const auto after = db.Sessions();
    // Still one session after the second run: the older session of the same root is not kept
    // beside the new one.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0][0], std::to_string(result_.session_id));
}

// The rows a duplicate run saves for a fixed tree of 100 files (copies across folders, upper-case and
// missing extensions, empty files, large files that differ only in the middle, names with spaces and
// non-ASCII letters), with the root written as "<root>": the digest pins them, the text shows them.
TEST_F(RunTaskTest, SavedRowsOfAFixedTreeStayTheSame) {
    const char* extensions[] = {".bin", ".JPG", ".txt", "", ".Mp3", ".pdf", ".jpeg"};
    std::vector<std::string> contents;
    for (int i = 0; i < 100; ++i) {
        // Every file lies in one of five "sub N" folders, and every third file is one level deeper
        // in a folder with a non-ASCII name.
        const fs::path folder = root_ / ("sub " + std::to_string(i % 5)) / (i % 3 == 0 ? "tief ä" : "");
        const fs::path path = folder / ("file" + std::to_string(i) + extensions[i % 7]);
        std::string bytes;
        // Roughly every fourth file copies an earlier content, chosen by (i * 7) % count; file 1
        // already has content 0 to copy, because file 0 always creates new content.
        if (i % 4 == 1 && !contents.empty()) {
            bytes = contents[(i * 7) % contents.size()];
        } else if (i % 9 == 2 && !contents.empty()) {
            // Some files take an earlier content and flip its middle byte, giving a near-copy of
            // the same size; an empty content stays empty and so becomes another copy.
            bytes = contents[(i * 5) % contents.size()];
            if (!bytes.empty())
                bytes[bytes.size() / 2] ^= 0x21;
        } else {
            // New contents cycle through sizes 0, 7, 4096, 131072, 131073 and 200000 bytes, with a
            // seed per file so the tree is the same on every run.
            const std::size_t sizes[] = {0, 7, 4096, 131072, 131073, 200000};
            bytes = dptest::RandomBytes(sizes[i % 6], 500 + static_cast<std::uint64_t>(i));
            contents.push_back(bytes);
        }
        dptest::WriteFile(path, bytes);
        // Fixed modification times make the saved mtime column reproducible.
        fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1700000000 + i)));
    }
    ASSERT_EQ(Run(), 0) << result_.message;

    Database db(dbPath_);
    std::string dump;
    const auto add = [&](const std::string& sql) {
        for (const auto& row : db.Rows(sql)) {
            for (const std::string& value : row) {
                std::string text = value;
                // Each occurrence of the temporary root is replaced, so the dump does not depend
                // on where the temporary folder was created.
                for (std::size_t at; (at = text.find(rootText_)) != std::string::npos;)
                    text.replace(at, rootText_.size(), "<root>");
                dump += text + "|";
            }
            dump += "\n";
        }
    };
    add("SELECT path, folder, file_name, file_ext, size, mtime, hash, status, flagtype, image_width, "
        "image_height FROM files ORDER BY path;");
    add("SELECT g.group_type, g.group_id, g.category, g.item_count, g.total_size_bytes, f.path, "
        "g.cover_path_utf8, g.cover_title, g.group_state, g.selected_count, g.selected_bytes, g.is_ignored "
        "FROM result_groups g LEFT JOIN files f ON f.id = g.cover_file_id ORDER BY g.group_id;");
    add("SELECT i.group_id, i.item_index, i.item_kind, i.source_type, f.path, i.total_size_bytes, "
        "i.folder_name_utf8, i.score, i.is_ignored, i.is_selected_for_delete, i.is_representative FROM "
        "result_group_items i LEFT JOIN files f ON f.id = i.entity_file_id ORDER BY i.group_id, "
        "i.item_index;");
    add("SELECT mode, source_type, root_path, status, result_group_count, matched_file_count, "
        "matched_total_bytes, current_selected_files, current_selected_bytes, scanned_file_count FROM "
        "scan_sessions;");
    // The four queries together yield 92 rows; a change in the row count shows up here before the
    // digest check.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 92) << dump;
    // Any change to a saved value, to the column or row order, or to how the root is replaced
    // changes the digest; the dump printed on failure shows the rows as they are now saved.
    EXPECT_EQ(XXH3_64bits(dump.data(), dump.size()), 5966034793919317341ull) << dump;
}

TEST_F(RunTaskTest, ConsoleShowsProgressLineAndSummary) {
    WriteMixedTree();
    options_.console_output = 1;
    ::testing::internal::CaptureStdout();
    // The plain entry point with no callback; console output is the only progress the test sees.
    const std::int32_t status = DP::DeruravadRun(&options_, &result_, nullptr, nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << result_.message;
    // Checked as a prefix: nothing may be printed before this line.
    EXPECT_EQ(out.rfind("Program started...\n", 0), 0u) << out;
    // Progress lines start with a carriage return, so each one overwrites the previous one in
    // place.
    EXPECT_NE(out.find("\rScanning files: "), std::string::npos) << out;
    EXPECT_NE(out.find("\rHash Progress: 100% (1/3)"), std::string::npos) << out;
    EXPECT_NE(out.find("\rReport Progress: 0% (3/3)"), std::string::npos) << out;
    const std::string summary =
        "\nCompleted\nMode: Duplicate\nScanned: 14 files\nProcessed: 7 images\nGroups: 3\n"
        "Matched Files: 7\nMatched Size: ";
    const std::size_t at = out.find(summary);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string tail = out.substr(at + summary.size());
    // "00:00:0" allows any elapsed time under ten seconds.
    EXPECT_EQ(tail.rfind("608.82 KB\nElapsed: 00:00:0", 0), 0u) << tail;
    EXPECT_NE(tail.find(" img/s\nReport: " + fs::absolute(reportPath_).string() + "\n"), std::string::npos)
        << tail;
    // Duplicate runs print no compute backend line.
    EXPECT_EQ(out.find("Compute Backend"), std::string::npos);
}

TEST_F(RunTaskTest, CancelDuringHashingSavesCappedPartialGroups) {
    // 1500 pairs of equal size: all are hashing candidates.
    for (int i = 0; i < 1500; ++i) {
        const std::string content = dptest::RandomBytes(64, 5000 + i);
        // Spreading the pairs over ten p and ten q folders gives 3000 files in 20 directories.
        dptest::WriteFile(root_ / ("p" + std::to_string(i % 10)) / ("a" + std::to_string(i)), content);
        dptest::WriteFile(root_ / ("q" + std::to_string(i % 10)) / ("b" + std::to_string(i)), content);
    }
    DP::DeruravadContext* context = DP::DeruravadCreateContext();
    std::mutex mutex;
    std::condition_variable wake;
    bool requested = false;
    bool canceled = false;
    // The canceller waits until the hook asks for a cancel, requests it, and then wakes the hook;
    // the callback thread is blocked meanwhile, so the cancel lands at a known point in hashing.
    std::thread canceller([&] {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return requested; });
        DP::DeruravadRequestCancel(context);
        canceled = true;
        wake.notify_all();
    });
    recorder_.hook = [&](const DP::DeruravadProgressInfo& info) {
        // The hook acts once, at the first hash report with at least 2600 files done; every later
        // report returns at the requested check.
        if (std::string(info.phase) != "hash" || info.done < 2600)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        if (requested)
            return;
        requested = true;
        wake.notify_all();
        // The engine's callback stays blocked until the cancel request has been made, so hashing
        // cannot finish first.
        wake.wait(lock, [&] { return canceled; });
    };
    const std::int32_t status = Run(context);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Wakes the canceller even when the hook never fired, so join cannot hang if hashing
        // stopped before 2600.
        requested = true;
        wake.notify_all();
    }
    canceller.join();
    DP::DeruravadDestroyContext(context);

    // 11 is the canceled status these tests expect.
    ASSERT_EQ(status, 11) << result_.message;
    EXPECT_STREQ(result_.message, "canceled");
    EXPECT_GT(result_.session_id, 0);
    EXPECT_EQ(result_.scanned_files, 3000);
    // Far more pairs were hashed when the cancel arrived, but exactly 1000 groups are expected in
    // the result and in the database.
    EXPECT_EQ(result_.result_groups, 1000);

    Database db(dbPath_);
    const auto sessions = db.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0][1], "canceled");
    const GroupSet saved = db.Groups(result_.session_id);
    EXPECT_EQ(saved.size(), 1000u);
    const GroupSet reference = TaskReferenceGroups(root_);
    // Each saved partial group must be a real duplicate group, even though most groups are left
    // out.
    for (const auto& group : saved)
        EXPECT_TRUE(reference.count(group)) << *group.begin();
}

TEST_F(RunTaskTest, AlreadyCanceledContextCreatesNoSession) {
    WriteMixedTree();
    DP::DeruravadContext* context = DP::DeruravadCreateContext();
    // Cancel is requested before the run starts, so the test expects the run to stop before any
    // session is created.
    DP::DeruravadRequestCancel(context);
    EXPECT_EQ(Run(context), 11);
    DP::DeruravadDestroyContext(context);
    EXPECT_STREQ(result_.message, "canceled");
    EXPECT_EQ(result_.session_id, 0);
    EXPECT_TRUE(Database(dbPath_).Sessions().empty());
}

std::int32_t ThrowingSimilarFlow(DP::RunTaskContext&, DP::ProgressBridge*, DP::RunFlowOutput&) {
    // 1000 two-byte characters: the message must be cut between characters.
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "\xC3\xA9";
    throw std::runtime_error(text);
}

std::int32_t UnknownThrowingSimilarFlow(DP::RunTaskContext&, DP::ProgressBridge*, DP::RunFlowOutput&) {
    throw 42;
}

TEST_F(RunTaskTest, ExceptionsFinishTheSessionAsInterrupted) {
    WriteMixedTree();
    const std::string model = (dir_ / "model1.onnx").string();
    dptest::WriteFile(model, "not a real model");
    options_.mode = "similar";
    options_.model_path = model.c_str();

    // A thrown std::exception is expected to give status 9, and its message is cut to 1022 bytes:
    // 511 whole characters.
    EXPECT_EQ(RunWith(&ThrowingSimilarFlow), 9);
    EXPECT_EQ(result_.status, 9);
    EXPECT_EQ(std::strlen(result_.message), 1022u);
    EXPECT_EQ(std::string(result_.message), std::string(result_.message).substr(0, 1022));
    // The last kept byte is the second byte of a character, so the message ends on a character
    // boundary.
    EXPECT_EQ(static_cast<unsigned char>(result_.message[1021]), 0xA9);

    // An exception of a type not derived from std::exception gives status 10 and a fixed message.
    EXPECT_EQ(RunWith(&UnknownThrowingSimilarFlow), 10);
    EXPECT_STREQ(result_.message, "unknown exception");

    const auto sessions = Database(dbPath_).Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    // Both runs reached the flow, so each opened a session, and the exception closed each of them
    // as interrupted.
    for (const auto& session : sessions)
        EXPECT_EQ(session[1], "interrupted");
}

// A flow that stores its own long message the way the flows do (cut by bytes).
std::int32_t LongMessageSimilarFlow(DP::RunTaskContext& context, DP::ProgressBridge*, DP::RunFlowOutput&) {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "\xC3\xA9";
    DP::SetRunResultStatus(context.result, 9, text);
    return 9;
}

TEST_F(RunTaskTest, FlowMessagesEndOnACharacterBoundary) {
    WriteMixedTree();
    const std::string model = (dir_ / "model1.onnx").string();
    dptest::WriteFile(model, "not a real model");
    options_.mode = "similar";
    options_.model_path = model.c_str();
    EXPECT_EQ(RunWith(&LongMessageSimilarFlow), 9);
    // 511 whole characters; the half character that a cut at byte 1023 leaves is dropped.
    EXPECT_EQ(std::strlen(result_.message), 1022u);
    EXPECT_EQ(static_cast<unsigned char>(result_.message[1021]), 0xA9);
    EXPECT_EQ(Database(dbPath_).Sessions().at(0)[1], "interrupted");
}

std::int32_t FailingCloudFlow(DP::RunTaskContext& context, DP::ProgressBridge*, DP::RunFlowOutput&) {
    // The flow writes its own status and message, which the run is expected to keep unchanged.
    DP::SetRunResultStatus(context.result, 9, "provider listing failed");
    return 9;
}

std::int32_t SilentFailingCloudFlow(DP::RunTaskContext&, DP::ProgressBridge*, DP::RunFlowOutput&) {
    return 9;
}

TEST_F(RunTaskTest, CloudFlowFailureFinishesItsSession) {
    options_.source_type = "cloud";
    options_.cloud_provider = "dropbox";
    options_.cloud_account = "me@example.com";
    options_.cloud_root_id = "id-photos";
    options_.cloud_root_path = "/Photos";
    // A null similar flow keeps the default, so only the cloud flow is replaced.
    EXPECT_EQ(RunWith(nullptr, &FailingCloudFlow), 9);
    EXPECT_STREQ(result_.message, "provider listing failed");
    EXPECT_GT(result_.session_id, 0);
    Database db(dbPath_);
    const auto rows = db.Rows("SELECT status, source_type, root_path FROM scan_sessions;");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"interrupted", "cloud", "cloud://dropbox/me@example.com/Photos"}));

    // A flow that fails without writing the result still reports a status and a message.
    EXPECT_EQ(RunWith(nullptr, &SilentFailingCloudFlow), 9);
    EXPECT_EQ(result_.status, 9);
    // When a flow returns a failure without setting a message, a generic message that names the
    // status is filled in.
    EXPECT_STREQ(result_.message, "scan flow failed with status 9");
}

TEST_F(RunTaskTest, FolderOnlyRunNeedsNoModel) {
    const std::string body = dptest::RandomBytes(5000, 9);
    // Two album folders hold the same two files, which gives the run something to group.
    for (const char* folder : {"x/album", "y/album"}) {
        dptest::WriteFile(root_ / folder / "1.jpg", body);
        dptest::WriteFile(root_ / folder / "2.txt", "two");
    }
    options_.mode = "similar";
    options_.model_path = "";
    // With this filter, similar mode runs without a model path and still completes.
    options_.file_type_filter = 32;
    ASSERT_EQ(Run(), 0) << result_.message;
    EXPECT_GT(result_.session_id, 0);
    EXPECT_GE(result_.result_groups, 1);
    EXPECT_EQ(Database(dbPath_).Sessions().at(0)[1], "completed");
}

TEST_F(RunTaskTest, ReportFailureKeepsTheSavedSession) {
    WriteMixedTree();
    const std::string reportDir = (dir_ / "report-is-a-folder").string();
    fs::create_directories(reportDir);
    options_.report_path = reportDir.c_str();
    // A folder at the report path makes the report step fail with status 7, after the results are
    // already saved.
    EXPECT_EQ(Run(), 7);
    EXPECT_STREQ(result_.message, "Failed to write HTML report: report path is not a file");
    EXPECT_GT(result_.session_id, 0);
    EXPECT_EQ(result_.result_groups, 3);
    EXPECT_EQ(result_.scanned_files, 14);
    Database db(dbPath_);
    const auto sessions = db.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // The session stays completed and its groups stay saved; only the report is missing.
    EXPECT_EQ(sessions[0][1], "completed");
    EXPECT_EQ(db.Groups(result_.session_id), TaskReferenceGroups(root_));
}

TEST_F(RunTaskTest, SaveFailureMarksTheSessionInterrupted) {
    WriteMixedTree();
    {
        DP::DPDatabaseManager manager;
        ASSERT_TRUE(manager.open(dbPath_));
        // The trigger aborts every insert into result_groups, so saving fails at the groups step
        // with the message "refused".
        ASSERT_EQ(sqlite3_exec(manager.connectionHandle(),
                               "CREATE TRIGGER refuse_groups BEFORE INSERT ON result_groups "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        manager.close();
    }
    // An earlier page is put at the report path to check that a failed save leaves it untouched.
    std::ofstream(reportPath_) << "earlier page";
    // 12 is the save-failure status.
    EXPECT_EQ(Run(), 12);
    EXPECT_STREQ(result_.message, "Failed to save scan results: refused");
    const auto sessions = Database(dbPath_).Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0][1], "interrupted");
    // The page written during the save is dropped: the earlier report stays and no side file is left.
    EXPECT_EQ(dptest::ReadFile(reportPath_), "earlier page");
    // The page is written beside the target as a side file whose name contains ".partial"; none
    // may remain after the failed save.
    for (const auto& entry : fs::directory_iterator(fs::path(reportPath_).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

TEST_F(RunTaskTest, EarlyFailuresLeaveNoSession) {
    WriteMixedTree();
    const std::string missingModel = (dir_ / "missing-model.onnx").string();
    const std::string badDb = (dir_ / "db-is-a-folder").string();
    fs::create_directories(badDb);
    struct Row {
        const char* name;
        std::function<void(DP::DeruravadRunOptions&)> change;
        std::int32_t status;
        std::string message;
    };
    // Each row changes one option of a valid duplicate run and gives the status and message
    // expected; an empty message means only that some message is set.
    const Row rows[] = {
        {"missing root", [](DP::DeruravadRunOptions& o) { o.root = ""; }, 2,
         "Missing required path option: --root"},
        {"missing report with console",
         [](DP::DeruravadRunOptions& o) {
             // With console output on, an empty report path is rejected as a missing option, while
             // the EmptyReportPathSkipsTheReport test shows that an empty path is accepted without
             // console output.
             o.report_path = "";
             o.console_output = 1;
         },
         2, "Missing required path option: --report"},
        {"db does not open", [&](DP::DeruravadRunOptions& o) { o.db_path = badDb.c_str(); }, 3,
         "Failed to open db: " + badDb + " (unable to open database file)"},
        {"model missing",
         [&](DP::DeruravadRunOptions& o) {
             o.mode = "similar";
             o.model_path = missingModel.c_str();
         },
         4, ""},
        {"invalid mode", [](DP::DeruravadRunOptions& o) { o.mode = "Duplicate"; }, 5,
         "Invalid --mode: Duplicate"},
        {"empty mode", [](DP::DeruravadRunOptions& o) { o.mode = ""; }, 5, "Invalid --mode: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the fixture's valid options, so only one option differs at a time.
        DP::DeruravadRunOptions options = options_;
        row.change(options);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        // Stdout and stderr are captured only to keep the console quiet; their contents are not
        // checked.
        const std::int32_t status = DP::DeruravadRun(&options, &result_, &TaskRecorder::Callback, &recorder_);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(result_.status, row.status);
        if (!row.message.empty())
            EXPECT_EQ(std::string(result_.message), row.message);
        else
            EXPECT_STRNE(result_.message, "");
        EXPECT_EQ(result_.session_id, 0);
    }
    // The run that points at a folder for its database never creates this file, and where another
    // row did create it, no session may be in it.
    if (fs::exists(dbPath_)) {
        EXPECT_TRUE(Database(dbPath_).Sessions().empty());
    }
}

TEST_F(RunTaskTest, NullOptionsAndNullResultAreAccepted) {
    // Null options run exactly like a record fresh from the defaults (which lack a root).
    DP::DeruravadRunOptions defaults;
    DP::DeruravadInitRunOptions(&defaults);
    DP::DeruravadRunResult fromDefaults{};
    // Defaults have no root, so this run fails; its status and message are the reference for the
    // null calls.
    const std::int32_t expected = DP::DeruravadRun(&defaults, &fromDefaults, nullptr, nullptr);
    EXPECT_NE(expected, 0);
    EXPECT_EQ(DP::DeruravadRun(nullptr, &result_, nullptr, nullptr), expected);
    EXPECT_STREQ(result_.message, fromDefaults.message);
    // A null result record is accepted, and the status is still returned.
    EXPECT_EQ(DP::DeruravadRun(nullptr, nullptr, nullptr, nullptr), expected);
    WriteMixedTree();
    // A valid run with a null result still returns 0, since the status alone reports the outcome.
    EXPECT_EQ(DP::DeruravadRun(&options_, nullptr, nullptr, nullptr), 0);
}

TEST_F(RunTaskTest, ParallelRunsAreSerialised) {
    WriteMixedTree();
    const std::string secondDb = (dir_ / "second.db").string();
    DP::DeruravadRunOptions second = options_;
    second.db_path = secondDb.c_str();

    // The first run starts the second from inside its first report and keeps running a while, so the
    // second one has to wait; no report of the second may arrive before the first has finished.
    std::atomic<bool> firstDone{false};
    std::atomic<int> secondEarlyReports{0};
    DP::DeruravadRunResult secondResult{};
    std::thread secondThread;
    TaskRecorder secondRecorder;
    // Counts every report of the second run that arrives before the first run has returned.
    secondRecorder.hook = [&](const DP::DeruravadProgressInfo&) {
        if (!firstDone.load())
            secondEarlyReports.fetch_add(1);
    };
    recorder_.hook = [&](const DP::DeruravadProgressInfo&) {
        // Only the first notification starts the second run; joinable stays true until the join
        // after Run.
        if (secondThread.joinable())
            return;
        secondThread = std::thread(
            [&] { DP::DeruravadRun(&second, &secondResult, &TaskRecorder::Callback, &secondRecorder); });
        // Go on only once the second run is waiting for this one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!LogsMention("[RunTask] another engine run is in progress") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    EXPECT_EQ(Run(), 0) << result_.message;
    // Set only after Run returns, so any report of the second run before this point counts as
    // early.
    firstDone = true;
    ASSERT_TRUE(secondThread.joinable());
    secondThread.join();
    EXPECT_EQ(secondResult.status, 0) << secondResult.message;
    // No report of the second run arrived while the first was still running.
    EXPECT_EQ(secondEarlyReports.load(), 0);

    // The logger is shut down before the run log file is read.
    DP::DPLogManager::shutdown();
    const std::string log = dptest::ReadFile(result_.run_log_path);
    EXPECT_NE(log.find("[RunTask] another engine run is in progress, waiting for it to finish"),
              std::string::npos);
}

TEST_F(RunTaskTest, WaitingRunCanBeCanceled) {
    WriteMixedTree();
    DP::DeruravadContext* context = DP::DeruravadCreateContext();
    // The context is already canceled, so the run started inside the hook is expected to leave
    // without waiting for the run lock.
    DP::DeruravadRequestCancel(context);
    DP::DeruravadRunResult waiting{};
    std::int32_t waitingStatus = -1;
    bool joinedInside = false;
    // The second run starts while the first holds the run lock and leaves on its cancel request.
    recorder_.hook = [&](const DP::DeruravadProgressInfo&) {
        if (joinedInside)
            return;
        joinedInside = true;
        // The thread is joined inside the first run's callback, while that run holds the run lock;
        // the waiting run must honor the cancel request and return, or this join never ends.
        std::thread([&] {
            // No callback is given, so this run adds nothing to the recorder.
            waitingStatus = DP::DeruravadRunWithContext(context, &options_, &waiting, nullptr, nullptr);
        }).join();
    };
    EXPECT_EQ(Run(), 0) << result_.message;
    DP::DeruravadDestroyContext(context);
    EXPECT_TRUE(joinedInside);
    // The waiting run is expected to return status 11 with the message "canceled", while the first
    // run completes with 0.
    EXPECT_EQ(waitingStatus, 11);
    EXPECT_STREQ(waiting.message, "canceled");
}

TEST_F(RunTaskTest, EmptyReportPathSkipsTheReport) {
    WriteMixedTree();
    options_.report_path = "";
    ASSERT_EQ(Run(), 0) << result_.message;
    // With no report, the result's report path is empty and no report-phase notification is sent.
    EXPECT_STREQ(result_.report_path, "");
    EXPECT_FALSE(fs::exists(reportPath_));
    for (const Event& event : recorder_.Snapshot())
        EXPECT_NE(event.phase, "report");
}

}  // namespace
