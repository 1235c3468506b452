#pragma once

// Helpers of the home tests: a private application data folder reached through LOCALAPPDATA with the UI
// log open in it, scan requests, generated trees and reading the result database.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <QString>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "scan_request.h"
#include "setting_keys.h"
#include "../services/app_test_support.h"
#include "test_support.h"
#include "ui_log.h"

namespace hometest {

namespace fs = std::filesystem;

// LOCALAPPDATA points at a temporary folder; the data folder is the product folder below it. The UI log
// is opened once per test program and stays open (closing a logger races with the logging thread inside
// the uninstrumented spdlog library under ThreadSanitizer); each folder reads the lines written since it
// was made.
class DataFolder {
public:
    DataFolder() : env_("LOCALAPPDATA", dir_.path().c_str()) {
        DP::ClearAppDataDirOverride();
        dataDir_ = fs::path(DP::ResolveAppDataDir(fs::path("/nonexistent")).string());
        fs::create_directories(dataDir_);
        static dptest::TempDir logDir;
        static const fs::path logPath = logDir.path() / "mainui_test.log";
        static const bool opened = (UiLogInit({logPath, QStringLiteral("debug")}), true);
        (void)opened;
        logPath_ = logPath;
        logStart_ = logText(0).size();
        AppSettings::instance()->resetToDefaults();
    }
    ~DataFolder() { AppSettings::instance()->resetToDefaults(); }
    const fs::path& path() const { return dataDir_; }
    fs::path temp() const { return dir_.path(); }
    // The UI log's lines since this folder was made, once every line queued so far has been written.
    std::string logText() const { return logText(logStart_); }

private:
    std::string logText(size_t from) const {
        if (auto logger = UiLogger())
            logger->flush();
        apptest::DrainLogQueue();
        const std::string text = dptest::ReadFile(logPath_);
        return from < text.size() ? text.substr(from) : std::string();
    }

    dptest::TempDir dir_;
    dptest::ScopedEnv env_;
    fs::path dataDir_;
    fs::path logPath_;
    size_t logStart_ = 0;
};

// Analytics go to the collector at baseUrl.
inline void SendTelemetryTo(const std::string& baseUrl) {
    auto* s = AppSettings::instance();
    s->setString(SettingKeys::TelemetryGa4Endpoint, QString::fromStdString(baseUrl));
    s->setString(SettingKeys::TelemetryGa4MeasurementId, QStringLiteral("G-TEST123"));
    s->setString(SettingKeys::TelemetryGa4ApiSecret, QStringLiteral("secret"));
}

inline int CountOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

inline ScanRequest LocalRequest(const fs::path& root, const QString& dbPath = QString(),
                                const QString& mode = QStringLiteral("duplicate")) {
    ScanRequest r;
    r.mode = mode;
    r.sourceType = QStringLiteral("local");
    r.rootPath = QString::fromStdString(root.string());
    r.dbPath = dbPath;
    r.maxFileSizeMb = 100000;
    r.ignoreSystemHidden = 1;
    r.threshold = 0.85;
    r.topK = 50;
    r.modelName = QStringLiteral("model1.onnx");
    return r;
}

// Three files, two of them identical.
inline void MakeThreeFiles(const fs::path& root) {
    dptest::WriteFile(root / "a.bin", dptest::RandomBytes(4096, 1));
    dptest::WriteFile(root / "sub" / "b.bin", dptest::RandomBytes(4096, 1));
    dptest::WriteFile(root / "c.bin", dptest::RandomBytes(4096, 2));
}

// `count` files of one size (all hash candidates), distinct content.
inline void MakeSameSizeTree(const fs::path& root, int count, size_t size = 1024) {
    std::string bytes = dptest::RandomBytes(size, 7);
    for (int i = 0; i < count; ++i) {
        const fs::path dir = root / ("d" + std::to_string(i / 1000));
        if (i % 1000 == 0)
            fs::create_directories(dir);
        std::memcpy(bytes.data(), &i, sizeof(i));
        dptest::WriteFile(dir / ("f" + std::to_string(i) + ".bin"), bytes);
    }
}

// 50,000 files of one size, made once per test program: hashing them takes long enough to stop a run.
inline fs::path LargeTreeRoot() {
    static dptest::TempDir dir;
    static const bool made = (MakeSameSizeTree(dir.path() / "root", 50000), true);
    (void)made;
    return dir.path() / "root";
}

inline std::vector<std::vector<std::string>> Rows(const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    std::vector<std::vector<std::string>> rows;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        throw std::runtime_error("cannot open " + db.string());
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(handle);
        sqlite3_close(handle);
        throw std::runtime_error(message);
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* text = sqlite3_column_text(st, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sqlite3_close(handle);
    return rows;
}

// Answers the next modal message box, once `when` holds, by clicking the button that `pick` chooses.
inline void AnswerBox(std::function<QAbstractButton*(QMessageBox*)> pick,
                      std::function<bool()> when = [] { return true; }) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, pick, when] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !when())
            return;
        if (QAbstractButton* button = pick(box)) {
            poll->stop();
            poll->deleteLater();
            button->click();
        }
    });
    poll->start();
}

// By the button's text.
inline void AnswerQuestion(const QString& buttonText, std::function<bool()> when = [] { return true; }) {
    AnswerBox(
        [buttonText](QMessageBox* box) -> QAbstractButton* {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == buttonText)
                    return button;
            return nullptr;
        },
        std::move(when));
}

// Engine runs of the tests may take longer than the services tests' default wait.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return apptest::ProcessEventsUntil(condition, timeout);
}

}  // namespace hometest
